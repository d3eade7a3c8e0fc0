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
                 StreamObserver &observer, SyntaxSink &consumer)
        : stream_(stream)
        , out_(observer, consumer, options.strict)
        , feed_(options.ringBytes)
        , trace_(options.trace)
    {
        out_.resync = options.resync;
        out_.vops = options.vops;
    }

    // Makes the format's parser; false when the stream is refused (why:
    // take()).
    bool open()
    {
        StreamFacts &facts = out_.facts;
        if (!stream_.container.empty()) {
            facts.width = stream_.width;
            facts.height = stream_.height;
            facts.format =
                std::string(input::codecName(stream_.codec)) + " in " + stream_.container;
            out_.factsChanged();
        }
        if (stream_.codec == input::Codec::MsMpeg4v3) {
            if (stream_.width <= 0 || stream_.height <= 0 || stream_.width > 4096 ||
                stream_.height > 4096) {
                out_.error(-1, 0,
                           "picture size " + std::to_string(stream_.width) + "x" +
                               std::to_string(stream_.height) + " out of range",
                           false);
                return false;
            }
            msmpeg4_ = std::make_unique<MsMpeg4v3Parser>(stream_.width, stream_.height);
        }
        if (stream_.codec == input::Codec::Mpeg4Visual && !stream_.extradata.empty())
            parseExtradata();
        return true;
    }

    ParseResult take() { return out_.take(); }

    ParseResult parse(const input::Piece &piece) override
    {
        const int64_t bit = piece.bitBase;
        const bool ms = stream_.codec == input::Codec::MsMpeg4v3;
        try {
            if (piece.data.empty() && (!ms || !piece.cut)) {
                FrameRecord r;  // a dropped frame: the previous picture repeats
                r.index = out_.frames();
                r.startBit = bit;
                r.type = 'N';
                r.parsed = r.exactEnd = true;
                r.pts = piece.pts;
                out_.frame(r);
                if (ms)
                    out_.msmpeg4.droppedFrame(r.index);
            } else if (ms) {
                msmpeg4_->parse(piece.data, bit, piece.pts, piece.cut, feed_, trace_, out_);
            } else if (stream_.codec == input::Codec::Mpeg4Visual) {
                mpeg4_.parse(piece.data, bit, piece.pts, feed_, trace_, out_);
            } else {
                h263_.parse(piece.data, bit, piece.pts, feed_, trace_, out_);
            }
        } catch (const ParseError &e) {
            out_.error(out_.frames(), bit, e.what());
        }
        if (piece.cut && !ms)
            out_.error(out_.frames() - 1, bit + static_cast<int64_t>(piece.data.size()) * 8,
                       "the file ends inside this frame's packet");
        return out_.take();
    }

    ParseResult finish(int64_t endBit) override
    {
        const bool container = !stream_.container.empty();
        if (container) {
            // The parsers name the codec's variant and profile; the container
            // and its FOURCC go with them.
            StreamFacts &facts = out_.facts;
            if (facts.format.find(" in ") == std::string::npos)
                facts.format += " in " + stream_.container;
            if (!stream_.fourcc.empty())
                facts.profile += (facts.profile.empty() ? "FOURCC " : ", FOURCC ") + stream_.fourcc;
            out_.factsChanged();
        }
        if (stream_.codec == input::Codec::Mpeg4Visual && !mpeg4_.sawLayer() && out_.errors() == 0)
            out_.error(-1, endBit,
                       container ? "no video object layer header in the frames or the codec "
                                   "header data"
                                 : "no video object layer header");
        return out_.take();
    }

    int frames() const override { return out_.frames(); }

private:
    // The codec header data of MPEG-4 Visual (an MP4 esds
    // DecoderSpecificInfo, Matroska CodecPrivate, the tail of AVI's
    // BITMAPINFOHEADER): the visual object sequence, object and layer
    // headers that the frames then lack. Its picture size gives way to the
    // container's; its faults are told apart from the frames'.
    void parseExtradata()
    {
        StreamFacts &facts = out_.facts;
        const int width = facts.width, height = facts.height;
        mpeg4_.parse(stream_.extradata, 0, input::kNoTime, feed_, trace_, out_);
        if (width != 0) {
            facts.width = width;
            facts.height = height;
        }
        out_.factsChanged();
        ParseResult header = out_.take();
        for (SyntaxError &e : header.errors)
            out_.error(e.frame, e.bit,
                       "in the codec header data (extradata), bit " + std::to_string(e.bit) + ": " +
                           e.message);
    }

    input::StreamInfo stream_;
    ParseOutput out_;
    RingFeed feed_;
    TraceTarget trace_;
    Mpeg4VisualParser mpeg4_;
    H263Parser h263_;
    std::unique_ptr<MsMpeg4v3Parser> msmpeg4_;
};

}  // namespace

SyntaxSink &nullSink()
{
    static SyntaxSink sink;
    return sink;
}

MadeParser makeParser(const input::StreamInfo &stream, const ParserOptions &options,
                      StreamObserver &observer, SyntaxSink &consumer)
{
    auto parser = std::make_unique<FormatParser>(stream, options, observer, consumer);
    MadeParser made;
    const bool opened = parser->open();
    made.result = parser->take();
    if (opened)
        made.parser = std::move(parser);
    return made;
}

}  // namespace inspect
