// SPDX-License-Identifier: BSD-2-Clause
// Run-level events of MPEG-4 Visual and H.263 blocks, escapes resolved.
#include "syntax/coefficients.h"

#include <algorithm>
#include <bit>
#include <string>

#include "syntax/tool_tables.h"
#include "syntax/vlc.h"

namespace inspect {

namespace {

constexpr TcoefTable tableFor(BlockCoding coding)
{
    switch (coding) {
    case BlockCoding::Mpeg4Intra:
        return TcoefTable::B16Intra;
    case BlockCoding::H263Advanced:
        return TcoefTable::I2AdvancedIntra;
    default:
        return TcoefTable::B17Inter;
    }
}

// The escape continuation of MPEG-4 Visual (not short video header).
Tcoef mpeg4Escape(BitSource &bs, BlockCoding coding, int (&escapes)[3])
{
    const bool intra = coding == BlockCoding::Mpeg4Intra;
    const TcoefTable table = tableFor(coding);
    if (bs.get1("escape mode") == 0) {
        Tcoef t = decodeSignedTcoef(bs, table);
        if (t.escape)
            fail("escape inside an escape (mode 1)");
        t.level += intra ? intraLmax(t.last, t.run) : Mp4VldTableB20(t.last, t.run);
        ++escapes[0];
        return t;
    }
    if (bs.get1("escape mode") == 0) {
        Tcoef t = decodeSignedTcoef(bs, table);
        if (t.escape)
            fail("escape inside an escape (mode 2)");
        t.run += (intra ? intraRmax(t.last, t.level) : Mp4VldTableB22(t.last, t.level)) + 1;
        ++escapes[1];
        return t;
    }
    Tcoef t{};
    t.last = static_cast<int>(bs.get1("last"));
    t.run = static_cast<int>(bs.get(6, "run"));
    bs.marker("marker_bit");
    const int64_t levelAt = bs.pos();
    const int level = static_cast<int>(bs.get(12, "level"));
    bs.marker("marker_bit");
    if (level == 0)
        fail("escape LEVEL 0 is forbidden");
    // 2048 is forbidden too, but FFmpeg's encoder writes it for -2048 (MPEG
    // quantisation with small matrices) and decoders take it so.
    if (level == 2048)
        bs.depart(DepartureKind::Mpeg4EscapeLevel2048, levelAt);
    t.negative = level >= 2048;
    t.level = t.negative ? 4096 - level : level;
    ++escapes[2];
    return t;
}

// H.263's fixed-length escape: LAST, RUN, LEVEL (8 bits), and with Annex T
// an extended level after LEVEL = -128: 11 bits, two's complement, its 5
// least significant bits first and then the 6 most significant.
Tcoef h263Escape(BitSource &bs, bool modifiedQuant, int (&escapes)[3])
{
    Tcoef t{};
    t.last = static_cast<int>(bs.get1("escape LAST"));
    t.run = static_cast<int>(bs.get(6, "escape RUN"));
    const int level = static_cast<int>(bs.get(8, "escape LEVEL"));
    if (level == 0)
        fail("escape LEVEL 0 is forbidden");
    if (level == 128) {
        if (!modifiedQuant)
            fail("escape LEVEL -128 is forbidden without modified quantization");
        const int low = static_cast<int>(bs.get(5, "extended escape LEVEL low bits"));
        const int high = static_cast<int>(bs.get(6, "extended escape LEVEL high bits"));
        const int ext = ((high & 31) << 5 | low) - (high & 32 ? 1024 : 0);
        if (ext == 0)
            fail("extended escape LEVEL 0 is forbidden");
        t.negative = ext < 0;
        t.level = t.negative ? -ext : ext;
    } else {
        t.negative = level > 128;
        t.level = t.negative ? 256 - level : level;
    }
    ++escapes[2];
    return t;
}

// An event's index past the block's end: the one fault that a trial read
// of Annex S tells from the others.
class PastBlockEnd : public ParseError {
public:
    using ParseError::ParseError;
};

// An event read from an escape's code on, whole from one look-ahead.
struct Escaped {
    int run = 0;
    int level = 0;  // signed
    bool last = false;
    int mode = 0;  // escapes[] index: 0, 1 or 2 (H.263's fixed length as 2)
    int bits = 0;  // the bits it takes, the escape code's included
};

// The event an escape codes, from x, the look-ahead from the escape code's
// first bit, with room bits left before the data's bound: false where it
// does not lie wholly inside both, or is faulty, or is a departure, all of
// which the checked reading reports.
template <BlockCoding coding>
bool escapeFromWord(uint32_t x, int64_t room, const PackedTcoef &packed, int escapeBits,
                    Escaped &out)
{
    constexpr bool intra = coding == BlockCoding::Mpeg4Intra;
    constexpr bool mpeg4 = intra || coding == BlockCoding::Mpeg4Inter;
    x <<= escapeBits;
    if constexpr (!mpeg4) {
        // LAST, RUN (6 bits), LEVEL (8 bits); LEVEL 0 and -128 go the checked way.
        const int level = static_cast<int>((x >> 17) & 255);
        out.bits = escapeBits + 15;
        if (level == 0 || level == 128 || out.bits > room)
            return false;
        out.last = x >> 31;
        out.run = static_cast<int>((x >> 25) & 63);
        out.level = level > 128 ? level - 256 : level;
        out.mode = 2;
        return true;
    } else {
        if ((x >> 30) == 3) {
            // '11', LAST, RUN (6 bits), marker, LEVEL (12 bits), marker.
            x <<= 2;
            const int level = static_cast<int>((x >> 12) & 4095);
            const bool markers = ((x >> 24) & 1) && ((x >> 11) & 1);
            out.bits = escapeBits + 23;
            if (!markers || level == 0 || level == 2048 || out.bits > room)
                return false;
            out.last = x >> 31;
            out.run = static_cast<int>((x >> 25) & 63);
            out.level = level > 2048 ? level - 4096 : level;
            out.mode = 2;
            return true;
        }
        // '0' (level offset) or '10' (run offset), then a table code and its sign.
        const bool levelMode = (x >> 31) == 0;
        const int modeBits = levelMode ? 1 : 2;
        x <<= modeBits;
        const uint32_t w = packed.at(x >> 20);
        const int n = PackedTcoef::bits(w);
        if (n == 0)
            return false;
        out.bits = escapeBits + modeBits + n;
        if (out.bits > room)
            return false;
        out.last = PackedTcoef::last(w);
        out.run = PackedTcoef::run(w);
        int level = PackedTcoef::level(w);
        const int last = out.last ? 1 : 0;
        if (levelMode) {
            level += intra ? intraLmax(last, out.run) : Mp4VldTableB20(last, out.run);
            out.mode = 0;
        } else {
            out.run += (intra ? intraRmax(last, level) : Mp4VldTableB22(last, level)) + 1;
            out.mode = 1;
        }
        out.level = (x >> (32 - n)) & 1 ? -level : level;
        return true;
    }
}

// Consumes the used bits of the block reader's peek and throws PastBlockEnd
// for index. Out of line, for the reader's state to stay in registers.
[[noreturn, gnu::noinline, gnu::cold]] void pastBlockEnd(BitSource &bs, int used, int index)
{
    if (used > 0)
        bs.flush(used);
    throw PastBlockEnd("coefficient index " + std::to_string(index) + " is past the block's end");
}

// Reads a block's events, handing each to put(scan index, signed level).
// Untraced, the events are decoded from 32-bit look-aheads (one peek each)
// with the family's signed words, as many as one holds whole inside the
// data, and their bits consumed by one flush when the next peek is due or
// the block ends. The escape, a look-ahead that begins no code, an event
// that would reach past the data's end and every event of a traced read
// are read element by element (TcoefReader: the library's lookups, each
// element checked and traced), which reports a fault where and as a reader
// of the elements meets it.
// Inlined into each caller, where what put writes to is a local that
// the compiler may keep in a register. The plain events run in an inner
// loop without calls, so that its state stays in registers; the caller
// counts the events (put sees each once).
template <BlockCoding coding, class Put>
[[gnu::always_inline]] inline void blockEvents(BitSource &bs, int first, bool modifiedQuant,
                                               int (&escapes)[3], Put put)
{
    constexpr TcoefTable table = tableFor(coding);
    constexpr bool mpeg4 = coding == BlockCoding::Mpeg4Intra || coding == BlockCoding::Mpeg4Inter;
    static const PackedTcoef &packedTable = packedTcoef(table);
    static const SignedTcoef &wordsTable = signedTcoef(table);
    // Locals, which the compiler keeps in registers across the calls.
    const PackedTcoef &packed = packedTable;
    const SignedTcoef &words = wordsTable;
    const bool batched = !bs.tracing();
    uint32_t bits = 0;  // the look-ahead's bits not read yet, the first one most significant
    // Of them, the ones an event may use: inside the look-ahead and before
    // the source's bound. An event is read from them when its code and sign
    // fit: the look-up's bits past them are zeros, and a code that fits is
    // one that its bits begin (the codes are prefix-free), whatever
    // follows. One that does not fit is read from a fresh look-ahead, or
    // near the bound element by element.
    int budget = 0;
    // budget when the look-ahead was taken: start - budget bits of it were
    // read, not consumed yet.
    int start = 0;
    bool peeked = false;  // whether there is a look-ahead
    const auto settle = [&]() __attribute__((always_inline))
    {
        if (start != budget) {
            bs.flush(start - budget);
            start = budget;
        }
    };
    const auto peek = [&]() __attribute__((always_inline))
    {
        settle();
        bits = bs.show(32);
        budget = static_cast<int>(std::min<int64_t>(bs.bitsLeft(), 32));
        start = budget;
        peeked = true;
    };
    // The index of the last event; each advances it by at least 1, and one
    // past 63 ends the read: 64 events at most.
    int index = first - 1;
    for (;;) {
        // Codes with their signs, while the look-ahead holds them.
        for (;;) {
            const uint32_t s = words.at(bits >> 20);
            const int n = SignedTcoef::bits(s);
            if (n > budget)
                break;
            bits <<= n;
            budget -= n;
            index += SignedTcoef::step(s);
            // Past 63: the last event (its step kLastStep more), or past
            // the block's end.
            if (index > 63) {
                if (SignedTcoef::step(s) > SignedTcoef::kLastStep) {
                    index -= SignedTcoef::kLastStep;
                    if (index <= 63) {
                        put(index, SignedTcoef::level(s));
                        settle();
                        return;
                    }
                }
                pastBlockEnd(bs, start - budget, index);
            }
            put(index, SignedTcoef::level(s));
        }
        const uint32_t w = packed.at(bits >> 20);
        const int n = PackedTcoef::bits(w);
        int run, level;
        bool last;
        if (n != 0 && n <= budget) {
            // A 12-bit code: its sign is the look-ahead's bit after the 12.
            const bool negative = (bits >> (32 - n)) & 1;
            bits <<= n;
            budget -= n;
            run = PackedTcoef::run(w);
            level = negative ? -PackedTcoef::level(w) : PackedTcoef::level(w);
            last = PackedTcoef::last(w);
        } else {
            // A fresh look-ahead, unless this one is fresh (the code runs
            // past the bound, or is none) or holds an escape code.
            const bool escape = PackedTcoef::escape(w) && PackedTcoef::escapeBits(w) <= budget;
            if (batched && !escape && (start != budget || !peeked)) {
                peek();
                continue;
            }
            // The escape, a fault, the data's end, or a traced read.
            Escaped esc;
            bool read = false;
            if (batched && escape) {
                // From a look-ahead that starts at the escape, with the bits
                // to the source's bound from there.
                if (start != budget)
                    peek();
                const int room =
                    static_cast<int>(std::min<int64_t>(bs.bitsLeft(), int64_t{1} << 30));
                read = escapeFromWord<coding>(bits, room, packed, PackedTcoef::escapeBits(w), esc);
            }
            if (read) {
                bits = esc.bits < 32 ? bits << esc.bits : 0;
                budget -= esc.bits;
                ++escapes[esc.mode];
                run = esc.run;
                level = esc.level;
                last = esc.last;
            } else {
                settle();
                budget = start = 0;
                peeked = false;
                Tcoef t = decodeSignedTcoef(bs, table);
                if (t.escape)
                    t = mpeg4 ? mpeg4Escape(bs, coding, escapes)
                              : h263Escape(bs, modifiedQuant, escapes);
                run = t.run;
                level = t.negative ? -t.level : t.level;
                last = t.last != 0;
            }
        }
        index += run + 1;
        if (index > 63)
            pastBlockEnd(bs, start - budget, index);
        put(index, static_cast<int16_t>(level));
        if (last) {
            settle();
            return;
        }
    }
}

template <class Put>
[[gnu::always_inline]] inline void blockEvents(BitSource &bs, BlockCoding coding, int first,
                                               bool modifiedQuant, int (&escapes)[3], Put put)
{
    switch (coding) {
    case BlockCoding::Mpeg4Intra:
        return blockEvents<BlockCoding::Mpeg4Intra>(bs, first, modifiedQuant, escapes, put);
    case BlockCoding::Mpeg4Inter:
        return blockEvents<BlockCoding::Mpeg4Inter>(bs, first, modifiedQuant, escapes, put);
    case BlockCoding::H263:
        return blockEvents<BlockCoding::H263>(bs, first, modifiedQuant, escapes, put);
    case BlockCoding::H263Advanced:
        return blockEvents<BlockCoding::H263Advanced>(bs, first, modifiedQuant, escapes, put);
    }
}

}  // namespace

int decodeBlockEvents(BitSource &bs, BlockCoding coding, int first, bool modifiedQuant,
                      int (&escapes)[3], int16_t *scan)
{
    int n = 0;
    blockEvents(bs, coding, first, modifiedQuant, escapes, [scan, &n](int index, int16_t level) {
        if (scan)
            scan[index] = level;
        ++n;
    });
    return n;
}

int decodeBlockEvents(BitSource &bs, BlockCoding coding, int first, bool modifiedQuant,
                      int (&escapes)[3], int16_t *scan, uint64_t &coded)
{
    // A local mask, which the compiler may keep in a register: coded might
    // alias scan.
    uint64_t mask = 0;
    blockEvents(bs, coding, first, modifiedQuant, escapes, [scan, &mask](int index, int16_t level) {
        scan[index] = level;
        mask |= uint64_t{1} << index;
    });
    coded = mask;
    // One event at each index the mask holds. Counted from a copy that the
    // compiler must keep in a general register: counting the mask itself,
    // GCC kept it in a vector register (where AArch64 counts bits) and
    // moved every event's bit there.
    uint64_t copy = mask;
    asm("" : "+r"(copy));
    return std::popcount(copy);
}

bool interEventsOverrun(const BitSource &bs, bool modifiedQuant)
{
    Lookahead ahead(bs);
    int escapes[3] = {};
    try {
        blockEvents<BlockCoding::H263>(ahead.bits(), 0, modifiedQuant, escapes,
                                       [](int, int16_t) {});
    } catch (const PastBlockEnd &) {
        return true;
    } catch (const ParseError &) {
        // Read again with the inter table, the fault is the block's.
    }
    return false;
}

void decodeBlockEvents(BitSource &bs, BlockCoding coding, int first, bool modifiedQuant,
                       int (&escapes)[3], BlockLevels &levels)
{
    int n = 0;
    levels.count = 0;
    blockEvents(bs, coding, first, modifiedQuant, escapes, [&](int index, int16_t level) {
        levels.index[n] = static_cast<uint8_t>(index);
        levels.level[n] = level;
        ++n;
    });
    levels.count = n;
}

}  // namespace inspect
