// SPDX-License-Identifier: BSD-2-Clause
#include "index_walk.h"

#include <sstream>

namespace zr::test {

namespace {

constexpr uint32_t kPointerMin = 0x10000;
constexpr int kRootWidth = 6;
constexpr int kMaxReads = 16;  // far more than any table's depth

int value_leaf_len(uint32_t e) { return int((e >> 10) & 0x3F); }

std::string index_bits(size_t i, int w)
{
    std::string s;
    for (int b = w - 1; b >= 0; --b)
        s += char('0' + ((i >> b) & 1));
    return s;
}

}  // namespace

std::string hex(uint32_t v)
{
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

WalkResult walk(const IndexView &t, Mp4BitReader *reader)
{
    WalkResult out;
    const int32_t before = Mp4Bitpos(reader);
    size_t start = 0;
    int w = kRootWidth;
    for (;;) {
        if (out.reads == kMaxReads) {
            out.error = "more than 16 reads";
            break;
        }
        const size_t at = start + Mp4Showbits(reader, w);
        if (at >= t.count) {
            out.error = "entry " + std::to_string(at) + " outside the array";
            break;
        }
        const uint32_t e = t.entries[at];
        ++out.reads;
        if (e >= kPointerMin) {
            Mp4Flushbits(reader, uint32_t(w));
            start += e & 0xFFFF;
            w = int(e >> 16);
            if (w < 1 || w > 6) {
                out.error = "pointer " + hex(e) + " at entry " + std::to_string(at);
                break;
            }
            continue;
        }
        if (!t.items()) {
            const int len = value_leaf_len(e);
            if (len == 0) {
                out.empty = true;
                break;
            }
            Mp4Flushbits(reader, uint32_t(len));
            out.leaf = e & 0x3FF;
            break;
        }
        if (e >= t.records) {
            out.error = "item " + std::to_string(e) + " at entry " + std::to_string(at) +
                        " outside the item table";
            break;
        }
        Mp4Flushbits(reader, uint32_t(t.item_leaf_len(e)));
        out.leaf = e;
        break;
    }
    out.consumed = Mp4Bitpos(reader) - before;
    return out;
}

void BitStream::put(const std::string &bits)
{
    for (char c : bits) {
        if (bits_ % 8 == 0)
            bytes_.push_back(0);
        if (c == '1')
            bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }
}

std::string random_bits(std::mt19937 &rng, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += char('0' + (rng() & 1));
    return s;
}

void BitStream::put_random(std::mt19937 &rng, int bits) { put(random_bits(rng, bits)); }

std::vector<uint8_t> BitStream::bytes() const
{
    std::vector<uint8_t> b = bytes_;
    b.resize(b.size() + 16, 0);
    return b;
}

WalkResult decode_code(const IndexView &t, const std::string &code, std::mt19937 &rng)
{
    const int lead = int(rng() % 32);
    BitStream s;
    s.put_random(rng, lead);
    s.put(code);
    s.put_random(rng, 40);
    const std::vector<uint8_t> bytes = s.bytes();
    // Place the data at a random alignment inside a ring of exactly its size.
    const size_t shift = rng() % 4;
    std::vector<uint8_t> ring(bytes.size() + 4);
    std::copy(bytes.begin(), bytes.end(), ring.begin() + long(shift));
    const uint8_t *start = ring.data() + shift;
    Mp4BitReader reader;
    Mp4Initbits(&reader, start, uint32_t(bytes.size()), start, start + bytes.size() - 1);
    Mp4Flushbits(&reader, uint32_t(lead));
    return walk(t, &reader);
}

namespace {

struct Scanner {
    const IndexView &t;
    TreeScan &out;
    std::vector<int> cover;

    void error(const std::string &what) { out.errors.push_back(what); }

    void visit(size_t start, int w, const std::string &prefix, int depth)
    {
        const size_t n = size_t(1) << w;
        if (start + n > t.count) {
            error("sub-table '" + prefix + "' at " + std::to_string(start) + ", width " +
                  std::to_string(w) + " leaves the array");
            return;
        }
        if (depth > out.levels)
            out.levels = depth;
        for (size_t i = 0; i < n; ++i)
            ++cover[start + i];
        for (size_t i = 0; i < n;) {
            const uint32_t e = t.entries[start + i];
            const std::string here = prefix + index_bits(i, w);
            if (e >= kPointerMin) {
                const int cw = int(e >> 16);
                const size_t d = e & 0xFFFF;
                if (cw < 1 || cw > 6 || d == 0) {
                    error("bad pointer " + hex(e) + " at '" + here + "'");
                } else if (depth > 8) {
                    error("tree deeper than 8 at '" + here + "'");
                } else {
                    visit(start + d, cw, here, depth + 1);
                }
                ++i;
                continue;
            }
            if (!t.items() && e == 0) {
                out.empties.push_back({here, int(prefix.size())});
                ++i;
                continue;
            }
            int len = 0;
            if (t.items()) {
                if (e >= t.records) {
                    error("item " + std::to_string(e) + " at '" + here + "'");
                    ++i;
                    continue;
                }
                len = t.item_leaf_len(e);
            } else {
                len = value_leaf_len(e);
            }
            if (len < 1 || len > w) {
                error("leaf " + hex(e) + " of length " + std::to_string(len) + " at '" + here +
                      "' in a sub-table of width " + std::to_string(w));
                ++i;
                continue;
            }
            const size_t run = size_t(1) << (w - len);
            if (i % run != 0) {
                error("leaf " + hex(e) + " at '" + here + "' starts an unaligned run");
                ++i;
                continue;
            }
            for (size_t k = i; k < i + run; ++k) {
                if (t.entries[start + k] != e)
                    error("run of " + hex(e) + " at '" + here + "' broken at index " +
                          std::to_string(k));
            }
            out.leaves.push_back({prefix + index_bits(i, w).substr(0, size_t(len)), e, depth});
            i += run;
        }
    }
};

}  // namespace

TreeScan scan_tree(const IndexView &t)
{
    TreeScan out;
    Scanner s{t, out, std::vector<int>(t.count, 0)};
    s.visit(0, kRootWidth, "", 1);
    for (size_t i = 0; i < t.count; ++i) {
        if (s.cover[i] != 1)
            s.error("entry " + std::to_string(i) + " lies in " + std::to_string(s.cover[i]) +
                    " sub-tables");
    }
    return out;
}

}  // namespace zr::test
