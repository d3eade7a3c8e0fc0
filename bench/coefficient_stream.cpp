// SPDX-License-Identifier: BSD-2-Clause
#include "coefficient_stream.h"

#include "common/code_list_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace zr_bench {
namespace {

// Builds a synthetic coded stream together with the answers a decoder must reproduce. The code
// list is read into ListCode entries, whose lengths give the drawing weights and whose values give
// the escape limits. Events are then drawn at random, written bit by bit through BitWriter, and
// mixed into a checksum in the order and form decode_events uses. The position of each table
// lookup is noted during writing and turned into a 12-bit look-ahead once all the bits exist.
struct ListCode {
    int32_t last, run, level;  // zero for the escape
    bool escape;
    std::string bits;  // first stream bit first
};

// The list through the tests' reader of the code lists.
std::vector<ListCode> read_code_list(const std::string &file)
{
    std::vector<zr::test::ListRow> rows;
    if (!zr::test::read_code_list(file, rows)) {
        std::fprintf(stderr, "cannot open code list %s\n", file.c_str());
        std::exit(1);
    }
    std::vector<ListCode> codes;
    for (const zr::test::ListRow &row : rows) {
        // Value-initialised, so an escape row keeps zeros for last, run and level.
        ListCode c{};
        c.bits = row.code;
        c.escape = row.escape;
        if (!c.escape) {
            c.last = row.fields.at(0);
            c.run = row.fields.at(1);
            c.level = row.fields.at(2);
        }
        codes.push_back(c);
    }
    return codes;
}

// Packs bits from the high end of each byte down. bytes always holds just enough bytes for the
// bits written so far.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;

    // Writes the low n bits of v, highest first: put(2, 2) writes a 1 and then a 0.
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            // A new zero byte is added just before its first bit, so a 0 bit needs no store and a
            // 1 is simply ORed in. At bits = 10 the mask is 0x80 >> 2 = 0x20 in the second byte.
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bits % 8));
            bits++;
        }
    }
    void put(const std::string &code)
    {
        for (char ch : code)
            put(ch == '1', 1);
    }
    // Positions past the end read as 0, so a look-ahead near the end of the stream can still be 12
    // bits wide.
    uint32_t bits_at(uint64_t pos, int n) const
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            uint64_t b = pos + uint64_t(i);
            v = v << 1 | (b / 8 < bytes.size() ? (bytes[b / 8] >> (7 - b % 8)) & 1 : 0);
        }
        return v;
    }
};

}  // namespace

CoefficientStream make_coefficient_stream(const std::string &codeList, size_t events, uint32_t seed,
                                          bool withEscapes)
{
    const std::vector<ListCode> codes = read_code_list(codeList);
    CoefficientStream s;
    std::vector<double> weight;
    std::vector<double> eventWeight;  // the same without the escape
    for (const ListCode &c : codes) {
        // A 3-bit code weighs 1/8. The weights need not add up to 1, as discrete_distribution
        // normalises them.
        double w = 1.0 / double(uint64_t(1) << c.bits.size());
        // An excluded escape gets weight 0 and is not dropped, so that a drawn index still matches
        // its position in codes.
        weight.push_back(c.escape && !withEscapes ? 0.0 : w);
        eventWeight.push_back(c.escape ? 0.0 : w);
        if (!c.escape) {
            // The limits must be complete before the first event is drawn, because escaped events
            // are offset by them.
            s.limits.lmax[c.last][c.run] = std::max(s.limits.lmax[c.last][c.run], c.level);
            s.limits.rmax[c.last][c.level] = std::max(s.limits.rmax[c.last][c.level], c.run);
        }
    }
    std::mt19937 rng(seed);
    std::discrete_distribution<size_t> anyCode(weight.begin(), weight.end());
    std::discrete_distribution<size_t> tableEvent(eventWeight.begin(), eventWeight.end());
    // The list must contain an escape entry even when withEscapes is false, since the search
    // result is dereferenced here.
    const std::string escape =
        std::find_if(codes.begin(), codes.end(), [](const ListCode &c) { return c.escape; })->bits;

    BitWriter w;
    std::vector<uint64_t> lookupAt;
    // Notes the position before writing, so that the look-ahead starts at the first bit of the
    // code.
    auto table_code = [&](const ListCode &c, bool negative) {
        lookupAt.push_back(w.bits);
        w.put(c.bits);
        w.put(negative, 1);
    };
    uint64_t h = 0;
    for (size_t i = 0; i < events; i++) {
        const ListCode &c = codes[anyCode(rng)];
        bool negative = rng() % 2;
        if (!c.escape) {
            table_code(c, negative);
            h = mix_event(h, c.last, c.run, negative ? -c.level : c.level);
            continue;
        }
        s.escapes++;
        lookupAt.push_back(w.bits);
        w.put(escape);
        uint32_t type = rng() % 10;
        if (type < 4) {
            // tableEvent gives the escape weight 0, so the code that follows an escape is always a
            // table code.
            const ListCode &t = codes[tableEvent(rng)];
            w.put(0, 1);
            table_code(t, negative);
            // The stream carries the table level, while the checksum takes the level after the
            // decoder's offset: a coded level of 1 with a limit of 3 counts as 4.
            int32_t level = t.level + s.limits.lmax[t.last][t.run];
            h = mix_event(h, t.last, t.run, negative ? -level : level);
        } else if (type < 7) {
            const ListCode &t = codes[tableEvent(rng)];
            w.put(2, 2);
            table_code(t, negative);
            // A coded run of 2 with a limit of 5 decodes as 2 + 5 + 1 = 8.
            int32_t run = t.run + s.limits.rmax[t.last][t.level] + 1;
            h = mix_event(h, t.last, run, negative ? -t.level : t.level);
        } else {
            int32_t last = int32_t(rng() % 2);
            int32_t run = int32_t(rng() % 64);
            // The magnitude is 1 to 2047, so it is never zero and fits a signed 12-bit field with
            // either sign.
            int32_t level = 1 + int32_t(rng() % 2047);
            if (negative)
                level = -level;
            w.put(3, 2);
            w.put(uint32_t(last), 1);
            w.put(uint32_t(run), 6);
            w.put(1, 1);
            // Keeps the low 12 bits of the two's complement value: -5 is written as 0xFFB, which
            // the decoder sign-extends back to -5.
            w.put(uint32_t(level) & 0xFFF, 12);
            w.put(1, 1);
            h = mix_event(h, last, run, level);
        }
    }
    s.bits = w.bits;
    s.events = events;
    s.checksum = h;
    // Done after all events are written, because a look-ahead can reach into the codes that
    // follow.
    for (uint64_t at : lookupAt)
        s.lookaheads.push_back(uint16_t(w.bits_at(at, 12)));
    s.ring = w.bytes;
    // Room for the reader's look-ahead of up to 64 bits past the last code.
    s.ring.resize(s.ring.size() + 16, 0);
    return s;
}

}  // namespace zr_bench
