// SPDX-License-Identifier: BSD-2-Clause
// Variable-length code decoding on top of the bit source: the tool's own
// short code lists, the library's three-range tables and its multi-level
// index tables.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "syntax/bit_source.h"
#include "zrmpeg4base.h"

namespace inspect {

struct CodeWord {
    const char *bits;  // first stream bit on the left
    int value;
};

// A short prefix code held as a list; decoding compares the look-ahead with
// each code in turn. The list is checked to be prefix-free when built.
class CodeTable {
public:
    CodeTable(const char *name, std::initializer_list<CodeWord> codes);
    // The value of the next code, consumed; a ParseError if none matches.
    int decode(BitSource &bs) const;
    // The code that look (the next 32 bits, the first most significant)
    // begins, consuming nothing: its value and length; length 0 if none does.
    struct Match {
        int value;
        int len;
    };
    Match match(uint32_t look) const
    {
        const uint32_t top = look >> (32 - maxLen_);
        if (const int i = fast_[top >> (maxLen_ - fastBits_)]) {
            const Entry &e = entries_[static_cast<std::size_t>(i - 1)];
            return {e.value, e.len};
        }
        return matchLong(top);
    }
    int maxLength() const { return maxLen_; }

private:
    struct Entry {
        uint32_t code;
        int len;
        int value;
    };
    // match() of a code longer than the first level, top the next maxLen_ bits.
    Match matchLong(uint32_t top) const;
    const char *name_;
    std::vector<Entry> entries_;
    int maxLen_ = 0;
    // The entry (its index + 1; 0: none) of each look-ahead of fastBits_
    // bits that a code of at most that many bits begins; the longer codes
    // are searched in entries_.
    int fastBits_ = 0;
    std::vector<uint8_t> fast_;
};

// One event of a coefficient table, unpacked.
struct Tcoef {
    bool escape;
    int last;
    int run;
    int level;  // magnitude
    bool negative = false;
};

enum class TcoefTable { B16Intra, B17Inter, I2AdvancedIntra };

// The value of the escape entry in every three-range coefficient family.
constexpr int32_t kTcoefEscapeVal = 7167;

// The entry of a three-range coefficient family for a 12-bit look-ahead, or
// null below 8.
const Mp4VlcEntry *probeThreeRange(const Mp4VlcEntry *r1, const Mp4VlcEntry *r2,
                                   const Mp4VlcEntry *r3, uint32_t lookahead);

// The entry of the code that look, the next 12 bits, begins, consumed; null
// with nothing consumed when none does.
inline const Mp4VlcEntry *lookupTcoef(BitSource &bs, TcoefTable table, uint32_t look)
{
    switch (table) {
    case TcoefTable::B17Inter:
        return bs.lookup(Mp4VldTableB17, static_cast<int32_t>(look));
    case TcoefTable::I2AdvancedIntra:
        return bs.lookup(Mp4VldTableI2, static_cast<int32_t>(look));
    case TcoefTable::B16Intra:
        break;
    }
    const Mp4VlcEntry *e = probeThreeRange(mp4_tableB16_1, mp4_tableB16_2, mp4_tableB16_3, look);
    if (e)
        bs.flush(e->len);
    return e;
}

// A three-range coefficient family repacked for a block's fast path: one
// 16-bit word for each 12-bit look-ahead, built once from the exported
// ranges. A plain event's word holds its level (bits 0-4), run (5-10),
// last (11) and the bits it takes with its sign (12-15). The escape's word
// has no such bits and holds its code's length in bits 0-4; 0 is a
// look-ahead that begins no code, or an event the packing cannot hold:
// the checked reading takes those.
class PackedTcoef {
public:
    explicit PackedTcoef(TcoefTable table);
    // The word for look, the next 12 bits.
    uint32_t at(uint32_t look) const { return words_[look & 4095]; }
    // The bits of a plain event with its sign; 0 for any other word.
    static int bits(uint32_t w) { return static_cast<int>(w >> 12); }
    static int level(uint32_t w) { return static_cast<int>(w & 31); }
    static int run(uint32_t w) { return static_cast<int>((w >> 5) & 63); }
    static bool last(uint32_t w) { return (w >> 11) & 1; }
    static bool escape(uint32_t w) { return w != 0 && bits(w) == 0; }
    static int escapeBits(uint32_t w) { return static_cast<int>(w & 31); }

private:
    uint16_t words_[4096];
};

// The packed form of each family, built on first use.
const PackedTcoef &packedTcoef(TcoefTable table);

// A family's plain events with their signs folded in, for the inner loop
// of a block's fast path: one word for each 12-bit look-ahead that holds
// an event's code and sign whole, with the signed level (bits 0-15), the
// step from the previous event's index (16-23: the run plus 1, and
// kLastStep more for the last event) and the bits the code and sign take
// (26-31). Every other look-ahead (an escape, no code, a code of 12 bits,
// whose sign lies past the look-ahead, or one the packing cannot hold) has
// kNone bits, more than any look-ahead holds, and PackedTcoef's word tells
// it apart.
class SignedTcoef {
public:
    static constexpr int kNone = 63;
    static constexpr int kLastStep = 64;
    explicit SignedTcoef(const PackedTcoef &packed);
    // The word for look, the next 12 bits.
    uint32_t at(uint32_t look) const { return words_[look & 4095]; }
    static int bits(uint32_t w) { return static_cast<int>(w >> 26); }
    static int step(uint32_t w) { return static_cast<int>((w >> 16) & 255); }
    static int16_t level(uint32_t w) { return static_cast<int16_t>(w & 0xffff); }

private:
    uint32_t words_[4096];
};

// The signed form of each family, built on first use.
const SignedTcoef &signedTcoef(TcoefTable table);

// Decodes a block's coefficient codes one after the other, each with the
// sign bit after it unless it is the escape (traced as "sign"); the B-17 and
// I.2 tables through the library's lookups, B-16 by probing its exported
// ranges. The bits ahead are peeked 32 at a time, and a peek serves every
// code (12 bits at most) and sign that lies wholly inside it.
class TcoefReader {
public:
    TcoefReader(BitSource &bs, TcoefTable table)
        : bs_(bs)
        , table_(table)
    {
    }

    // Inline in the caller's loop: it runs once per coefficient.
    [[gnu::always_inline]] Tcoef next()
    {
        if (avail_ < 13) {
            bits_ = bs_.show(32);
            avail_ = 32;
        }
        const Mp4VlcEntry *e = lookupTcoef(bs_, table_, bits_ >> 20);
        if (!e)
            fail("invalid coefficient code");
        bs_.checkInside("a coefficient code");
        if (e->val == kTcoefEscapeVal) {
            // The escape's fields are read by the caller.
            avail_ = 0;
            return {true, 0, 0, 0};
        }
        const int v = e->val;
        Tcoef t{false, (v >> 12) & 1, (v >> 4) & 255, v & 15};
        if (table_ != TcoefTable::B17Inter) {
            t.run = (v >> 6) & 63;
            t.level = v & 63;
        }
        // A code decoded from 12 bits of look-ahead lies within them.
        assert(e->len >= 1 && e->len <= 12);
        bits_ <<= e->len;
        t.negative = bs_.consume(1, "sign", bits_ >> 31) != 0;
        bits_ <<= 1;
        avail_ -= e->len + 1;
        return t;
    }

private:
    BitSource &bs_;
    TcoefTable table_;
    uint32_t bits_ = 0;  // the next avail_ bits, the first one most significant
    int avail_ = 0;
};

// One coefficient code and its sign, as TcoefReader reads them.
inline Tcoef decodeSignedTcoef(BitSource &bs, TcoefTable table)
{
    return TcoefReader(bs, table).next();
}

// The luminance coded block pattern (ISO B-8, H.263 CBPY), as the
// macroblock codes it: an inter macroblock's pattern is 15 minus the intra one.
int decodeCbpy(BitSource &bs, bool intra);

// The entry of Table B-12's three ranges for c, the 12 bits after the
// leading 0 of a nonzero motion_code; null where none begins.
const Mp4VlcEntry *probeMotionCode(uint32_t c);
// motion_code of ISO/IEC 14496-2 Table B-12 (= the H.263 MVD code).
int decodeMotionCode(BitSource &bs);

// The leaf a multi-level table gives for a look-ahead word (the next 32
// bits, the first most significant), reached through walked bits of
// sub-table indices; bit k - 1 of steps is set where a sub-table's index
// ends k bits in (a reader that takes the indices one at a time stops
// there). Nothing is consumed. A table that does not descend, or needs more
// than 32 bits to reach a leaf, is corrupt (std::logic_error).
struct TableLeaf {
    uint32_t entry = 0;
    int walked = 0;
    uint64_t steps = 0;
};
inline TableLeaf walkWord(uint32_t look, const uint32_t *table, std::size_t entries,
                          const char *what);

// Consumes an element of n bits (at most 64) read in parts that end where
// steps has bits (bit n - 1 among them): one flush when the element lies
// inside the data; else the parts that do are consumed, one at a time, and
// the read fails ("data ends inside what") at the first that does not.
void skipParts(BitSource &bs, int n, uint64_t steps, const char *what);

// Multi-level walks: a value table's value (its code consumed), or an item
// table's record number (the caller consumes the record's leafLen bits).
int walkValueTable(BitSource &bs, const uint32_t *table, std::size_t entries, const char *what);
std::size_t walkItemTable(BitSource &bs, const uint32_t *table, std::size_t entries,
                          std::size_t items, const char *what);

namespace detail {
[[noreturn]] void corruptIndexTable(const char *what, const char *fault);
}  // namespace detail

inline TableLeaf walkWord(uint32_t look, const uint32_t *table, std::size_t entries,
                          const char *what)
{
    TableLeaf leaf;
    std::size_t start = 0;
    int w = 6;
    for (int depth = 0; depth < 8; ++depth) {
        if (leaf.walked + w > 32)
            detail::corruptIndexTable(what, "index table walks past 32 bits");
        const std::size_t i = start + ((look << leaf.walked) >> (32 - w));
        if (i >= entries)
            detail::corruptIndexTable(what, "index table walks outside itself");
        const uint32_t e = table[i];
        if (e < 0x10000) {
            leaf.entry = e;
            return leaf;
        }
        leaf.walked += w;
        leaf.steps |= uint64_t{1} << (leaf.walked - 1);
        start += e & 0xFFFF;
        w = static_cast<int>(e >> 16);
        if (w < 1 || w > 6)
            detail::corruptIndexTable(what, "bad sub-table width");
    }
    detail::corruptIndexTable(what, "index table too deep");
}

}  // namespace inspect
