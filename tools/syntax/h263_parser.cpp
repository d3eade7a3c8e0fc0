// ITU-T H.263 elementary streams: each picture from its start code, parsed to
// its last macroblock and checked to end at the next start code.
#include <string>
#include <utility>

#include "syntax/h263_syntax.h"
#include "syntax/parsers.h"

namespace inspect {

namespace {

using namespace h263;

void picture(BitSource &bs, Picture &pic, PlusState &plus, FrameReport &f, StreamReport &report,
             Sink *sink)
{
    pictureHeader(bs, pic, plus);
    f.type = pic.type;
    f.quant = pic.quant;
    if (report.width == 0) {
        report.width = pic.width;
        report.height = pic.height;
    } else if (report.width != pic.width || report.height != pic.height) {
        fail("picture size changes within the stream");
    }
    std::string annexes;
    for (const auto &[on, name] : {std::pair{pic.umv || pic.umvPlus, "D"},
                                   {pic.ap, "F"},
                                   {pic.aic, "I"},
                                   {pic.df, "J"},
                                   {pic.ss, "K"},
                                   {pic.mq, "T"}}) {
        if (on)
            annexes += std::string(annexes.empty() ? "" : ", ") + name;
    }
    if (pic.plus)
        report.format = "H.263+";
    if (!annexes.empty())
        report.profile = "annexes " + annexes;
    if (sink)
        sink->picture(pic);
    pictureMacroblocks(bs, pic, f, sink);
    if (sink)
        sink->pictureEnd();
    f.parsed = true;
}

// Moves to the next byte-aligned picture start code; false at the end.
bool seekPicture(BitSource &bs)
{
    if (!bs.byteAligned())
        Mp4Bytealign(bs.reader());
    while (bs.bitsLeft() >= 32) {
        if (bs.show(22) == kPsc)
            return true;
        bs.flush(8);
    }
    return false;
}

}  // namespace

struct H263Parser::State {
    Picture pic;
    PlusState plus;
};

H263Parser::H263Parser()
    : state_(std::make_unique<State>())
{
}
H263Parser::~H263Parser() = default;

void H263Parser::parse(std::span<const uint8_t> data, int64_t bitBase, RingFeed &feed,
                       const TraceTarget &trace, StreamReport &report, SyntaxSink &sink)
{
    if (report.format.empty())
        report.format = "H.263";
    BitSource bs(feed, data, bitBase, trace);
    // Each pass consumes at least a picture start code.
    while (seekPicture(bs)) {
        FrameReport f;
        f.index = static_cast<int>(report.frames.size());
        f.startBit = bitBase + bs.pos();
        try {
            picture(bs, state_->pic, state_->plus, f, report, sink.h263);
            f.bits = bitBase + pictureEnd(bs) - f.startBit;
            f.exactEnd = true;
        } catch (const ParseError &e) {
            report.error(f.index, bitBase + bs.pos(), frameError(bs, e));
            bs.flush(1);
            seekPicture(bs);
            f.bits = bitBase + bs.pos() - f.startBit;
        }
        report.frames.push_back(f);
        if (bs.bitsLeft() >= 22 && bs.show(22) == kEos)
            break;
    }
}

void parseH263(std::span<const uint8_t> data, RingFeed &feed, StreamReport &report,
               SyntaxSink &sink, const TraceTarget &trace)
{
    H263Parser parser;
    parser.parse(data, 0, feed, trace, report, sink);
}

}  // namespace inspect
