// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual (ISO/IEC 14496-2) elementary streams: the start codes of
// the visual object sequence, and every VOP parsed to its last bit and
// checked to end at the next start code. Rectangular, progressive or interlaced, 8-bit
// I-, P-, B- and S(GMC)-VOPs, plain or data-partitioned: what the simple
// and advanced simple profiles' encoders write.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "syntax/mpeg4_detached.h"
#include "syntax/mpeg4_syntax.h"
#include "syntax/parsers.h"

namespace inspect {

namespace {

using namespace mpeg4;

constexpr uint32_t kVosStart = 0xB0, kVosEnd = 0xB1, kUserData = 0xB2, kGov = 0xB3,
                   kVisualObject = 0xB5, kVop = 0xB6;

int64_t frameEnd(BitSource &bs)
{
    int32_t stuffing = 0;
    // The bits after the stuffing first; then the stuffing itself.
    const uint32_t next = Mp4NextbitsBytealigned(bs.peekReader(), 24, 1, &stuffing);
    if (stuffing == 0)
        fail("no stuffing after the last macroblock");
    if (!Mp4CheckStuffingcode(bs.peekReader(), stuffing))
        fail("invalid stuffing after the last macroblock");
    const int64_t end = bs.pos() + stuffing;
    if (end > bs.endBits())
        fail("data ends inside the stuffing after the last macroblock");
    if (end != bs.endBits() && next != 1) {
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      "frame goes on past its last macroblock (0x%06x after the stuffing)", next);
        fail(buf);
    }
    // Valid stuffing is exactly what the start-code skip passes over.
    const int64_t at = bs.pos();
    Mp4NextStartCode(bs.reader());
    bs.trace(at, "stuffing", (1u << (stuffing - 1)) - 1, stuffing);
    if (bs.pos() != end)
        fail("start-code skip and stuffing length disagree");
    return end;
}

// Whether a start code prefix begins at data[from] or after it.
bool startCodeFrom(std::span<const uint8_t> data, std::size_t from)
{
    static constexpr uint8_t kPrefix[] = {0, 0, 1};
    return from < data.size() &&
           std::search(data.begin() + static_cast<std::ptrdiff_t>(from), data.end(),
                       std::begin(kPrefix), std::end(kPrefix)) != data.end();
}

// The faults inside a VOP's macroblocks, reported as the frame's errors.
class FrameFaults : public FaultReport {
public:
    FrameFaults(ParseOutput &out, const BitSource &bs, int frame, int64_t bitBase)
        : out_(out)
        , bs_(bs)
        , frame_(frame)
        , bitBase_(bitBase)
    {
    }
    void fault(const ParseError &e) override
    {
        out_.error(frame_, bitBase_ + bs_.pos(), frameError(bs_, e));
    }

private:
    ParseOutput &out_;
    const BitSource &bs_;
    int frame_;
    int64_t bitBase_;
};

// Where a VOP that began at bit at ends: at the next start code after
// valid stuffing when its parse was whole, else (its faults reported) at the
// next start code, the data before it not read.
void vopEnd(BitSource &bs, bool whole, FrameRecord &f, int64_t at)
{
    if (whole) {
        const int64_t end = frameEnd(bs);
        f.bits = end - at;
        f.exactEnd = true;
    } else {
        bs.seekStartCode();
        f.bits = bs.pos() - at;
    }
}

}  // namespace

struct Mpeg4VisualParser::State {
    Vol vol;
    bool layerRefused = false;  // the last layer header was refused: its VOPs are not read
    bool fieldOrderShown = false;
    int objectVerid = 1;
    // The last I- or P-VOP's skipped macroblocks (a VOP's own vector: a
    // B-VOP handed off reads it while the next reference is parsed).
    std::shared_ptr<std::vector<uint8_t>> skipped = std::make_shared<std::vector<uint8_t>>();
};

Mpeg4VisualParser::Mpeg4VisualParser()
    : state_(std::make_unique<State>())
{
}
Mpeg4VisualParser::~Mpeg4VisualParser() = default;

bool Mpeg4VisualParser::sawLayer() const { return state_->vol.seen; }

namespace {

// Whether data holds a visual object sequence start code: its last byte
// found by memchr (a pass over the whole piece, in words), then the prefix
// before it compared.
bool holdsSequenceStart(std::span<const uint8_t> data)
{
    const uint8_t *p = data.data();
    const uint8_t *end = p + data.size();
    for (const uint8_t *q = p + std::min<std::size_t>(3, data.size()); q < end; ++q) {
        q = static_cast<const uint8_t *>(
            std::memchr(q, kVosStart, static_cast<std::size_t>(end - q)));
        if (!q)
            return false;
        if (q[-3] == 0 && q[-2] == 0 && q[-1] == 1)
            return true;
    }
    return false;
}

}  // namespace

void Mpeg4VisualParser::parse(std::span<const uint8_t> data, int64_t bitBase, int64_t pts,
                              RingFeed &feed, const TraceTarget &trace, ParseOutput &out)
{
    Fanout &sink = out.mpeg4;
    Vol &vol = state_->vol;
    sink.chunk(holdsSequenceStart(data));
    BitSource bs(feed, data, bitBase, trace);
    bs.recordDepartures(&out);
    // A copy of data, made for the first B-VOP handed off.
    std::shared_ptr<const std::vector<uint8_t>> piece;
    if (!bs.seekStartCode()) {
        out.error(out.frames(), bitBase, "no start code in the data");
        return;
    }
    // Every pass consumes at least the 32 bits of a start code.
    while (bs.bitsLeft() >= 32) {
        const int64_t at = bs.pos();
        bs.skip(24, "start_code_prefix");
        const uint32_t code = bs.get(8, "start_code");
        if (code == kVop) {
            FrameRecord f;
            f.index = out.frames();
            f.startBit = bitBase + at;
            f.pts = pts;
            if (!vol.seen && state_->layerRefused) {
                // Its layer's refusal was the error; the VOPs add none.
                bs.seekStartCode();
                f.bits = bs.pos() - at;
                out.frame(f);
                if (!bs.seekStartCode())
                    break;
                continue;
            }
            try {
                if (!vol.seen)
                    fail("VOP before any video object layer header");
                FrameFaults faults(out, bs, f.index, bitBase);
                Vop vop;
                bool whole = true;
                const bool coded = vopHeader(bs, vol, vop, f, sink);
                // A VOP is handed off when nothing follows it in the piece:
                // its parse decides where the stream's goes on (a fault
                // found inside the next start code's zeros passes over it),
                // and it ends at the piece's end. The field order is shown
                // once the VOP is read: such a VOP is read here.
                const bool reference = vop.type != 'B';
                if (coded && vop.type != 'S' && out.vops && !trace.trace &&
                    (!vol.interlaced || state_->fieldOrderShown) &&
                    !startCodeFrom(data, static_cast<std::size_t>(bs.pos() / 8))) {
                    if (!piece)
                        piece =
                            std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());
                    DetachedVop d{piece,
                                  static_cast<std::size_t>(at / 8),
                                  bitBase,
                                  bs.pos() - at,
                                  vol,
                                  vop,
                                  f,
                                  reference ? std::make_shared<std::vector<uint8_t>>()
                                            : state_->skipped,
                                  out.untaken()};
                    std::shared_ptr<std::vector<uint8_t>> skipped = d.skipped;
                    if (out.vops->take(d)) {
                        if (reference)
                            state_->skipped = std::move(skipped);
                        // No start code follows in the piece: nothing of
                        // it is left to read here.
                        out.frameElsewhere();
                        break;
                    }
                }
                if (coded && out.vops)
                    out.vops->readHere();
                // A reference's own vector: a B-VOP handed off earlier may
                // hold the last one.
                if (coded && reference)
                    state_->skipped = std::make_shared<std::vector<uint8_t>>();
                if (coded)
                    whole = vopMacroblocks(bs, vol, vop, *state_->skipped, f, sink,
                                           out.resync ? &faults : nullptr);
                f.parsed = true;
                if (vol.interlaced && !state_->fieldOrderShown && f.type != 'N') {
                    state_->fieldOrderShown = true;
                    out.facts.profile +=
                        vop.topFieldFirst ? ", top field first" : ", bottom field first";
                    out.factsChanged();
                }
                vopEnd(bs, whole, f, at);
            } catch (const ParseError &e) {
                out.error(f.index, bitBase + bs.pos(), frameError(bs, e));
                bs.seekStartCode();
                f.bits = bs.pos() - at;
            }
            out.frame(f);
            if (!bs.seekStartCode())
                break;
            continue;
        }
        try {
            if (code >= 0x20 && code <= 0x2F) {
                // Until a layer is read, its VOPs are not.
                vol.seen = false;
                state_->layerRefused = true;
                parseVol(bs, state_->objectVerid, vol, out.facts, sink);
                state_->layerRefused = false;
                state_->fieldOrderShown = false;
                out.factsChanged();
            } else if (code == kVisualObject) {
                state_->objectVerid = 1;
                if (bs.get1("is_visual_object_identifier")) {
                    state_->objectVerid = static_cast<int>(bs.get(4, "visual_object_verid"));
                    bs.skip(3, "visual_object_priority");
                }
            } else if (code == kVosStart) {
                const uint32_t pl = bs.get(8, "profile_and_level_indication");
                char buf[48];
                std::snprintf(buf, sizeof buf, "profile_and_level 0x%02x", pl);
                if (out.facts.profile.empty()) {
                    out.facts.profile = buf;
                    out.factsChanged();
                }
            } else if (code == kUserData) {
                // Bytes up to the next start code; the first 256 are kept.
                std::string text;
                while (bs.bitsLeft() >= 8 && !(bs.bitsLeft() >= 24 && bs.show(24) == 1)) {
                    const uint32_t byte = bs.get(8, "user_data");
                    if (text.size() < 256)
                        text.push_back(static_cast<char>(byte));
                }
                sink.userData(text);
            } else if (code == kGov) {
                GovHeader gov;
                gov.hours = static_cast<int>(bs.get(5, "time_code_hours"));
                gov.minutes = static_cast<int>(bs.get(6, "time_code_minutes"));
                bs.marker("marker_bit");
                gov.seconds = static_cast<int>(bs.get(6, "time_code_seconds"));
                gov.closed = bs.get1("closed_gov") != 0;
                gov.brokenLink = bs.get1("broken_link") != 0;
                sink.groupOfVop(gov);
            } else if (code == kVosEnd || code <= 0x1F) {
                // Nothing in them changes how the VOPs parse.
            } else {
                char buf[64];
                std::snprintf(buf, sizeof buf, "unexpected start code 0x%02x", code);
                fail(buf);
            }
        } catch (const ParseError &e) {
            const int next = out.frames();
            char buf[64];
            std::snprintf(buf, sizeof buf, "header 0x%02x before frame %d: ", code, next);
            out.error(next, bitBase + bs.pos(), buf + std::string(e.what()));
        }
        if (!bs.seekStartCode())
            break;
    }
}

namespace mpeg4 {

ParseResult parseDetached(const DetachedVop &d, RingFeed &feed, bool strict,
                          StreamObserver &observer, Sink &consumer)
{
    SyntaxSink values;
    values.mpeg4 = &consumer;
    ParseOutput out(observer, values, strict);
    out.resync = true;
    out.numberFrom(d.frame.index);
    const std::span<const uint8_t> data = std::span(*d.piece).subspan(d.start);
    const int64_t base = d.bitBase + static_cast<int64_t>(d.start) * 8;
    BitSource bs(feed, data, base);
    bs.recordDepartures(&out);
    FrameRecord f = d.frame;
    Vop vop = d.vop;
    std::vector<uint8_t> &skipped = *d.skipped;
    try {
        for (int64_t left = d.headerBits; left > 0; left -= 32)
            bs.skip(static_cast<int>(std::min<int64_t>(left, 32)), "vop_header");
        FrameFaults faults(out, bs, f.index, base);
        const bool whole = vopMacroblocks(bs, d.vol, vop, skipped, f, out.mpeg4, &faults);
        f.parsed = true;
        vopEnd(bs, whole, f, 0);
    } catch (const ParseError &e) {
        out.error(f.index, base + bs.pos(), frameError(bs, e));
        bs.seekStartCode();
        f.bits = bs.pos();
    }
    out.frame(f);
    return out.take();
}

}  // namespace mpeg4

}  // namespace inspect
