// SPDX-License-Identifier: BSD-2-Clause
// Decoding of the tool's code lists and walks through the library's tables.
#include "syntax/vlc.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace inspect {

CodeTable::CodeTable(const char *name, std::initializer_list<CodeWord> codes)
    : name_(name)
{
    for (const CodeWord &c : codes) {
        Entry e{0, static_cast<int>(std::strlen(c.bits)), c.value};
        for (const char *p = c.bits; *p; ++p)
            e.code = (e.code << 1) | static_cast<uint32_t>(*p == '1');
        for (const Entry &o : entries_) {
            const int n = std::min(o.len, e.len);
            if ((o.code >> (o.len - n)) == (e.code >> (e.len - n)))
                throw std::logic_error(std::string(name) + " code list is not prefix-free");
        }
        entries_.push_back(e);
        maxLen_ = std::max(maxLen_, e.len);
    }
    if (entries_.size() >= 255)
        throw std::logic_error(std::string(name) + " code list is too long");
    fastBits_ = std::min(maxLen_, 8);
    fast_.assign(std::size_t{1} << fastBits_, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry &e = entries_[i];
        if (e.len > fastBits_)
            continue;
        const int spare = fastBits_ - e.len;
        for (uint32_t tail = 0; tail < (uint32_t{1} << spare); ++tail)
            fast_[(e.code << spare) | tail] = static_cast<uint8_t>(i + 1);
    }
}

int CodeTable::decode(BitSource &bs) const
{
    const uint32_t look = bs.show(maxLen_);
    if (const int i = fast_[look >> (maxLen_ - fastBits_)]) {
        const Entry &e = entries_[static_cast<std::size_t>(i - 1)];
        bs.skip(e.len, name_);
        return e.value;
    }
    for (const Entry &e : entries_) {
        if ((look >> (maxLen_ - e.len)) == e.code) {
            bs.skip(e.len, name_);
            return e.value;
        }
    }
    fail(std::string("invalid ") + name_ + " code");
}

CodeTable::Match CodeTable::matchLong(uint32_t top) const
{
    for (const Entry &e : entries_) {
        if ((top >> (maxLen_ - e.len)) == e.code)
            return {e.value, e.len};
    }
    return {0, 0};
}

const Mp4VlcEntry *probeThreeRange(const Mp4VlcEntry *r1, const Mp4VlcEntry *r2,
                                   const Mp4VlcEntry *r3, uint32_t c)
{
    if (c >= 512)
        return &r1[(c >> 5) - 16];
    if (c >= 128)
        return &r2[(c >> 2) - 32];
    if (c >= 8)
        return &r3[c - 8];
    return nullptr;
}

PackedTcoef::PackedTcoef(TcoefTable table)
{
    const Mp4VlcEntry *ranges[3] = {mp4_tableB17_1, mp4_tableB17_2, mp4_tableB17_3};
    if (table == TcoefTable::B16Intra)
        ranges[0] = mp4_tableB16_1, ranges[1] = mp4_tableB16_2, ranges[2] = mp4_tableB16_3;
    else if (table == TcoefTable::I2AdvancedIntra)
        ranges[0] = mp4_tableI2_1, ranges[1] = mp4_tableI2_2, ranges[2] = mp4_tableI2_3;
    const bool inter = table == TcoefTable::B17Inter;
    for (uint32_t look = 0; look < 4096; ++look) {
        const Mp4VlcEntry *e = probeThreeRange(ranges[0], ranges[1], ranges[2], look);
        uint16_t w = 0;
        if (e && e->val == kTcoefEscapeVal) {
            if (e->len >= 1 && e->len <= 12)
                w = static_cast<uint16_t>(e->len);
        } else if (e) {
            const int v = e->val;
            const int last = (v >> 12) & 1;
            const int run = inter ? (v >> 4) & 255 : (v >> 6) & 63;
            const int level = inter ? v & 15 : v & 63;
            // Anything the packing cannot hold goes the checked way.
            if (e->len >= 1 && e->len <= 12 && run < 64 && level >= 1 && level < 32)
                w = static_cast<uint16_t>(level | run << 5 | last << 11 | (e->len + 1) << 12);
        }
        words_[look] = w;
    }
}

namespace {

// The one of three objects, each of one table, that table names.
template <class T>
const T &ofTable(TcoefTable table, const T &b16, const T &b17, const T &i2)
{
    switch (table) {
    case TcoefTable::B16Intra:
        return b16;
    case TcoefTable::I2AdvancedIntra:
        return i2;
    case TcoefTable::B17Inter:
        break;
    }
    return b17;
}

}  // namespace

const PackedTcoef &packedTcoef(TcoefTable table)
{
    static const PackedTcoef b16(TcoefTable::B16Intra), b17(TcoefTable::B17Inter),
        i2(TcoefTable::I2AdvancedIntra);
    return ofTable(table, b16, b17, i2);
}

SignedTcoef::SignedTcoef(const PackedTcoef &packed)
{
    for (uint32_t look = 0; look < 4096; ++look) {
        const uint32_t w = packed.at(look);
        const int n = PackedTcoef::bits(w);
        uint32_t s = uint32_t{kNone} << 26;
        if (n >= 1 && n <= 12) {
            const bool negative = (look >> (12 - n)) & 1;
            const int level = negative ? -PackedTcoef::level(w) : PackedTcoef::level(w);
            const int step = PackedTcoef::run(w) + 1 + (PackedTcoef::last(w) ? kLastStep : 0);
            s = (static_cast<uint32_t>(level) & 0xffff) | static_cast<uint32_t>(step) << 16 |
                static_cast<uint32_t>(n) << 26;
        }
        words_[look] = s;
    }
}

const SignedTcoef &signedTcoef(TcoefTable table)
{
    static const SignedTcoef b16(packedTcoef(TcoefTable::B16Intra)),
        b17(packedTcoef(TcoefTable::B17Inter)), i2(packedTcoef(TcoefTable::I2AdvancedIntra));
    return ofTable(table, b16, b17, i2);
}

int decodeCbpy(BitSource &bs, bool intra)
{
    const uint32_t look = bs.show(6);
    int value = 15;
    if (look < 48) {
        const Mp4VlcEntry &e = mp4_CBPYtab[look];
        if (e.len == 0)
            fail("invalid CBPY code");
        value = e.val;
        bs.skip(e.len, "CBPY");
    } else {
        bs.skip(2, "CBPY");
    }
    return intra ? value : 15 - value;
}

const Mp4VlcEntry *probeMotionCode(uint32_t c)
{
    if (c >= 512)
        return &mp4_MVtab0[(c >> 8) - 2];
    if (c >= 128)
        return &mp4_MVtab1[(c >> 2) - 32];
    if (c >= 4)
        return &mp4_MVtab2[c - 4];
    return nullptr;
}

int decodeMotionCode(BitSource &bs)
{
    if (bs.get1("motion code"))
        return 0;
    const Mp4VlcEntry *e = probeMotionCode(bs.show(12));
    if (!e)
        fail("invalid motion code");
    bs.skip(e->len, "motion code");
    return e->val;
}

namespace detail {

void corruptIndexTable(const char *what, const char *fault)
{
    throw std::logic_error(std::string(what) + ": " + fault);
}

}  // namespace detail

void skipParts(BitSource &bs, int n, uint64_t steps, const char *what)
{
    if (n <= 32 && n <= bs.bitsLeft() && !bs.tracing()) {
        bs.flush(n);
        return;
    }
    for (int done = 0; done < n;) {
        const int end = __builtin_ctzll(steps >> done) + done + 1;
        bs.skip(end - done, what);
        done = end;
    }
}

namespace {

// The leaf entry, with the bits of the sub-tables passed consumed.
uint32_t walkToLeaf(BitSource &bs, const uint32_t *table, std::size_t entries, const char *what)
{
    const TableLeaf leaf = walkWord(bs.show(32), table, entries, what);
    skipParts(bs, leaf.walked, leaf.steps, what);
    return leaf.entry;
}

}  // namespace

int walkValueTable(BitSource &bs, const uint32_t *table, std::size_t entries, const char *what)
{
    TableLeaf leaf = walkWord(bs.show(32), table, entries, what);
    const int len = static_cast<int>((leaf.entry >> 10) & 0x3F);
    if (len == 0) {
        skipParts(bs, leaf.walked, leaf.steps, what);
        fail(std::string("invalid ") + what + " code");
    }
    if (leaf.walked + len > 64)
        detail::corruptIndexTable(what, "code longer than 64 bits");
    leaf.walked += len;
    leaf.steps |= uint64_t{1} << (leaf.walked - 1);
    skipParts(bs, leaf.walked, leaf.steps, what);
    return static_cast<int>(leaf.entry & 0x3FF);
}

std::size_t walkItemTable(BitSource &bs, const uint32_t *table, std::size_t entries,
                          std::size_t items, const char *what)
{
    const uint32_t e = walkToLeaf(bs, table, entries, what);
    if (e >= items)
        throw std::logic_error(std::string(what) + ": leaf names no record");
    return e;
}

}  // namespace inspect
