// SPDX-License-Identifier: BSD-2-Clause
// Codec dispatch, done once: the format parsers behind StreamParser, with
// what every format shares (a dropped frame, a packet the file's end cut).
#include "syntax/parser.h"

#include <string>

#include "syntax/bit_source.h"
#include "syntax/parsers.h"

namespace inspect {

namespace {

class FormatParser : public StreamParser {
public:
    FormatParser(const input::StreamInfo &stream, const ParserOptions &options,
                 StreamReport &report, SyntaxSink &sink)
        : stream_(stream)
        , report_(report)
        , sink_(sink)
        , feed_(options.ringBytes)
        , trace_(options.trace)
    {
        if (!stream.container.empty()) {
            report.width = stream.width;
            report.height = stream.height;
            report.format = std::string(input::codecName(stream.codec)) + " in " + stream.container;
        }
        if (stream.codec == input::Codec::MsMpeg4v3) {
            if (stream.width <= 0 || stream.height <= 0 || stream.width > 4096 ||
                stream.height > 4096) {
                report.error(-1, 0,
                             "picture size " + std::to_string(stream.width) + "x" +
                                 std::to_string(stream.height) + " out of range");
                refused_ = true;
                return;
            }
            msmpeg4_ = std::make_unique<MsMpeg4v3Parser>(stream.width, stream.height);
        }
        if (stream.codec == input::Codec::Mpeg4Visual && !stream.extradata.empty())
            parseExtradata();
    }

    void parse(const input::Piece &piece) override
    {
        if (refused_)
            return;
        const int64_t bit = piece.bitBase;
        const bool ms = stream_.codec == input::Codec::MsMpeg4v3;
        try {
            if (piece.data.empty() && (!ms || !piece.cut)) {
                FrameReport r;  // a dropped frame: the previous picture repeats
                r.index = static_cast<int>(report_.frames.size());
                r.startBit = bit;
                r.type = 'N';
                r.parsed = r.exactEnd = true;
                report_.frames.push_back(r);
                if (ms && sink_.msmpeg4)
                    sink_.msmpeg4->droppedFrame(r.index);
            } else if (ms) {
                msmpeg4_->parse(piece.data, bit, piece.cut, feed_, trace_, report_, sink_);
            } else if (stream_.codec == input::Codec::Mpeg4Visual) {
                mpeg4_.parse(piece.data, bit, feed_, trace_, report_, sink_);
            } else {
                h263_.parse(piece.data, bit, feed_, trace_, report_, sink_);
            }
        } catch (const ParseError &e) {
            report_.error(static_cast<int>(report_.frames.size()), bit, e.what());
        }
        if (piece.cut && !ms)
            report_.error(static_cast<int>(report_.frames.size()) - 1,
                          bit + static_cast<int64_t>(piece.data.size()) * 8,
                          "the file ends inside this frame's packet");
    }

    void finish(int64_t endBit) override
    {
        if (refused_)
            return;
        const bool container = !stream_.container.empty();
        if (container) {
            // The parsers name the codec's variant and profile; the container
            // and its FOURCC go with them.
            if (report_.format.find(" in ") == std::string::npos)
                report_.format += " in " + stream_.container;
            if (!stream_.fourcc.empty())
                report_.profile +=
                    (report_.profile.empty() ? "FOURCC " : ", FOURCC ") + stream_.fourcc;
        }
        if (stream_.codec == input::Codec::Mpeg4Visual && !mpeg4_.sawLayer() &&
            report_.errorCount == 0)
            report_.error(-1, endBit,
                          container
                              ? "no video object layer header in the frames or the codec header "
                                "data"
                              : "no video object layer header");
    }

    bool refused() const override { return refused_; }

private:
    // The codec header data of MPEG-4 Visual (an MP4 esds
    // DecoderSpecificInfo, Matroska CodecPrivate, the tail of AVI's
    // BITMAPINFOHEADER): the visual object sequence, object and layer
    // headers that the frames then lack.
    void parseExtradata()
    {
        StreamReport header;
        header.profile = report_.profile;
        mpeg4_.parse(stream_.extradata, 0, feed_, trace_, header, sink_);
        if (report_.profile.empty())
            report_.profile = header.profile;
        if (report_.width == 0) {
            report_.width = header.width;
            report_.height = header.height;
        }
        for (const ErrorReport &e : header.errors)
            report_.error(e.frame, e.bit,
                          "in the codec header data (extradata), bit " + std::to_string(e.bit) +
                              ": " + e.message);
        for (const FrameReport &f : header.frames) {
            FrameReport copy = f;
            copy.index = static_cast<int>(report_.frames.size());
            report_.frames.push_back(copy);
        }
    }

    input::StreamInfo stream_;
    StreamReport &report_;
    SyntaxSink &sink_;
    RingFeed feed_;
    TraceTarget trace_;
    Mpeg4VisualParser mpeg4_;
    H263Parser h263_;
    std::unique_ptr<MsMpeg4v3Parser> msmpeg4_;
    bool refused_ = false;
};

}  // namespace

SyntaxSink &nullSink()
{
    static SyntaxSink sink;
    return sink;
}

std::unique_ptr<StreamParser> makeParser(const input::StreamInfo &stream,
                                         const ParserOptions &options, StreamReport &report,
                                         SyntaxSink &sink)
{
    return std::make_unique<FormatParser>(stream, options, report, sink);
}

}  // namespace inspect
