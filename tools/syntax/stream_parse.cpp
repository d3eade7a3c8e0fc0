// SPDX-License-Identifier: BSD-2-Clause
#include "syntax/stream_parse.h"

#include <memory>

#include "syntax/parser.h"

namespace inspect {

void noteInput(StreamReport &report, const input::Event &event)
{
    switch (event.kind) {
    case input::Event::Kind::Format:
        if (!event.format.empty())
            report.format = event.format;
        if (event.width > 0) {
            report.width = event.width;
            report.height = event.height;
        }
        break;
    case input::Event::Kind::Notice: {
        const input::Notice &n = event.notice;
        const int frames = static_cast<int>(report.frames.size());
        const int frame = n.frame == input::Notice::Frame::Next   ? frames
                          : n.frame == input::Notice::Frame::Last ? frames - 1
                                                                  : -1;
        report.error(frame, n.bit, n.message);
        if (n.unreadable)
            report.unreadable = true;
        break;
    }
    case input::Event::Kind::Stream:
    case input::Event::Kind::Piece:
        break;
    }
}

bool drive(input::Demuxer &in, StreamReport &report, StreamConsumer &consumer)
{
    bool started = false;
    int64_t endBit = 0;
    input::Event event;
    while (in.next(event)) {
        noteInput(report, event);
        if (event.kind == input::Event::Kind::Stream) {
            started = consumer.start(event.stream);
            if (!started)
                return true;
        } else if (event.kind == input::Event::Kind::Piece && started) {
            endBit = event.piece.bitBase + static_cast<int64_t>(event.piece.data.size()) * 8;
            if (!consumer.piece(event.piece))
                return false;
        }
    }
    if (started)
        consumer.end(endBit);
    if (report.errorCount == 0 && report.frames.empty())
        report.error(-1, 0, "no frames found");
    return true;
}

namespace {

class Parse : public StreamConsumer {
public:
    Parse(const InputOptions &options, StreamReport &report, SyntaxSink &sink)
        : report_(report)
        , sink_(sink)
    {
        options_.ringBytes = options.ringBytes;
    }
    bool start(const input::StreamInfo &stream) override
    {
        parser_ = makeParser(stream, options_, report_, sink_);
        return !parser_->refused();
    }
    bool piece(const input::Piece &piece) override
    {
        parser_->parse(piece);
        return true;
    }
    void end(int64_t endBit) override { parser_->finish(endBit); }

private:
    ParserOptions options_;
    StreamReport &report_;
    SyntaxSink &sink_;
    std::unique_ptr<StreamParser> parser_;
};

}  // namespace

void parseAll(input::Demuxer &in, const InputOptions &options, StreamReport &report,
              SyntaxSink &sink)
{
    Parse parse(options, report, sink);
    drive(in, report, parse);
}

bool parseFile(const std::string &path, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink)
{
    report.file = path;
    input::Options inputOptions;
    inputOptions.stream = options.stream;
    const std::unique_ptr<input::Demuxer> in = input::openFile(path, inputOptions);
    parseAll(*in, options, report, sink);
    return !report.unreadable;
}

void parseData(std::span<const uint8_t> data, const InputOptions &options, StreamReport &report,
               SyntaxSink &sink)
{
    input::Options inputOptions;
    inputOptions.stream = options.stream;
    const std::unique_ptr<input::Demuxer> in = input::openMemory(data, inputOptions);
    parseAll(*in, options, report, sink);
}

}  // namespace inspect
