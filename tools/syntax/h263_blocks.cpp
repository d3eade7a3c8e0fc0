// SPDX-License-Identifier: BSD-2-Clause
// An H.263 block's coefficient events: the plain ones and the fixed-length
// escapes from 32-bit look-aheads through a table that holds each code with
// its sign, the rest read as decodeBlockEvents reads them.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "syntax/coefficients.h"
#include "syntax/h263_syntax.h"
#include "syntax/look_ahead.h"
#include "syntax/vlc.h"

namespace inspect::h263 {

namespace {

// Each 13-bit look-ahead's event with its sign, from a family's packed
// words: its bits (with the sign; kNone where it begins no plain event),
// run, last and signed level; or the escape code, whose length the run's
// field holds then.
class SignedTcoef {
public:
    static constexpr uint32_t kNone = 63;

    explicit SignedTcoef(TcoefTable table)
    {
        const PackedTcoef &packed = packedTcoef(table);
        for (uint32_t look = 0; look < 8192; ++look) {
            const uint32_t w = packed.at(look >> 1);
            const int n = PackedTcoef::bits(w);
            uint32_t e = kNone;
            if (n > 0) {
                const bool negative = (look >> (13 - n)) & 1;
                const int level = negative ? -PackedTcoef::level(w) : PackedTcoef::level(w);
                e = static_cast<uint32_t>(n) | static_cast<uint32_t>(PackedTcoef::run(w)) << 6 |
                    uint32_t{PackedTcoef::last(w)} << 12 | static_cast<uint32_t>(level) << 16;
            } else if (PackedTcoef::escape(w)) {
                e = kNone | static_cast<uint32_t>(PackedTcoef::escapeBits(w)) << 6 | kEscape;
            }
            entries_[look] = e;
        }
    }
    uint32_t at(uint32_t look) const { return entries_[look]; }
    static int bits(uint32_t e) { return static_cast<int>(e & 63); }
    static int run(uint32_t e) { return static_cast<int>((e >> 6) & 63); }
    static bool last(uint32_t e) { return (e >> 12) & 1; }
    static int level(uint32_t e) { return static_cast<int32_t>(e) >> 16; }
    static bool escape(uint32_t e) { return e & kEscape; }

private:
    static constexpr uint32_t kEscape = 1u << 13;
    uint32_t entries_[8192];
};

const SignedTcoef kTcoef(TcoefTable::B17Inter);
const SignedTcoef kAdvancedIntra(TcoefTable::I2AdvancedIntra);

}  // namespace

int blockEvents(BitSource &bs, bool advanced, int first, bool modifiedQuant, int (&escapes)[3],
                int16_t *levels, uint64_t &coded)
{
    const BlockCoding coding = advanced ? BlockCoding::H263Advanced : BlockCoding::H263;
    int index = first;
    uint64_t mask = 0;
    int escaped = 0;  // added to escapes once: a store in the loop costs
    if (!bs.tracing()) {
        const SignedTcoef &t = advanced ? kAdvancedIntra : kTcoef;
        for (;;) {
            uint32_t bits = bs.show(32);
            // The bits an event may use: inside the look-ahead and the data.
            const int room = lookAheadRoom(bs, false);
            int budget = room;
            for (;;) {
                const uint32_t e = t.at(bits >> 19);
                int n = SignedTcoef::bits(e);
                int run, level;
                bool last;
                if (n <= budget) [[likely]] {
                    run = SignedTcoef::run(e);
                    level = SignedTcoef::level(e);
                    last = SignedTcoef::last(e);
                } else {
                    // LAST, RUN (6 bits), LEVEL (8 bits) after the escape
                    // code; LEVEL 0 and -128 go the checked way.
                    if (!SignedTcoef::escape(e))
                        break;
                    const int escapeBits = SignedTcoef::run(e);
                    n = escapeBits + 15;
                    const uint32_t x = bits << escapeBits;
                    const int l = static_cast<int>((x >> 17) & 255);
                    if (n > budget || l == 0 || l == 128)
                        break;
                    last = x >> 31;
                    run = static_cast<int>((x >> 25) & 63);
                    level = l > 128 ? l - 256 : l;
                    escaped += index + run <= 63;
                }
                const int at = index + run;
                // Past the block's end: read again the checked way, which
                // reports it.
                if (at > 63)
                    break;
                levels[at] = static_cast<int16_t>(level);
                mask |= uint64_t{1} << at;
                index = at + 1;
                bits <<= n;
                budget -= n;
                if (last) {
                    bs.flush(room - budget);
                    escapes[2] += escaped;
                    coded = mask;
                    return std::popcount(mask);
                }
            }
            if (budget == room)
                break;
            bs.flush(room - budget);
        }
    }
    // An event the look-ahead does not hold whole, a fault, or the trace.
    escapes[2] += escaped;
    uint64_t rest = 0;
    decodeBlockEvents(bs, coding, index, modifiedQuant, escapes, levels, rest);
    coded = mask | rest;
    return std::popcount(coded);
}

}  // namespace inspect::h263
