// SPDX-License-Identifier: BSD-2-Clause
// Microsoft MPEG-4 v3 frames in AVI files: picture header, macroblock codes,
// DC codes, run-level codes with their three escapes, and motion vectors,
// looked up by their first bits (msmpeg4_codes.h) or walked in the
// library's multi-level tables. The values go to the format's sinks.
#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "syntax/bit_source.h"
#include "syntax/look_ahead.h"
#include "syntax/msmpeg4_codes.h"
#include "syntax/parsers.h"
#include "syntax/vlc.h"

namespace inspect {

namespace {

constexpr int kDcEscape = 119;

// A run-level table with the limits its first two escapes add to: the
// largest level coded for each (last, run) and the largest run for each
// (last, level), taken from the table's own records.
struct RunLevelTable {
    const uint32_t *indices;
    std::size_t entries;
    const Mp4RunLevelItem *items;
    std::size_t count;
    std::array<std::array<uint8_t, 64>, 2> maxLevel{};  // [last][run]
    std::array<std::array<uint8_t, 64>, 2> maxRun{};    // [last][level]
    std::vector<RunLevelLookup> flat;                   // by the next kFlatBits bits
    // The MPEG-4 Visual tables (table code 11): no code begins with nine 0
    // bits, though such a word walks to record 0.
    bool nineZerosNoCode = false;
};

template <std::size_t N, std::size_t M>
RunLevelTable table(const uint32_t (&i)[N], const Mp4RunLevelItem (&r)[M],
                    bool nineZerosNoCode = false)
{
    RunLevelTable t{i, N, r, M, {}, {}, {}, nineZerosNoCode};
    t.flat = runLevelLookups(i, N, r, M);
    // Those words are walked, and the walk rejects them.
    for (std::size_t k = 0; nineZerosNoCode && k < (std::size_t{1} << (kFlatBits - 9)); ++k)
        t.flat[k] = RunLevelLookup{};
    for (const Mp4RunLevelItem &item : r) {
        if (item.run < 0 || item.level < 0 || item.run > 63 || item.level > 63)
            continue;  // an escape record
        const auto last = static_cast<std::size_t>(item.last != 0);
        const auto run = static_cast<std::size_t>(item.run);
        const auto level = static_cast<std::size_t>(item.level);
        t.maxLevel[last][run] =
            std::max<uint8_t>(t.maxLevel[last][run], static_cast<uint8_t>(level));
        t.maxRun[last][level] = std::max<uint8_t>(t.maxRun[last][level], static_cast<uint8_t>(run));
    }
    return t;
}

const RunLevelTable &intraTable(int index)
{
    static const RunLevelTable t[3] = {table(mp4_intra_0_indices, intra_0_items),
                                       table(mp4_intra_10_indices, intra_10_items),
                                       table(mp4_intra_11_indices, intra_11_items, true)};
    return t[index];
}

const RunLevelTable &interTable(int index)
{
    static const RunLevelTable t[3] = {table(mp4_inter_0_indices, inter_0_items),
                                       table(mp4_inter_10_indices, inter_10_items),
                                       table(mp4_inter_11_indices, inter_11_items, true)};
    return t[index];
}

struct Picture {
    int width = 0, height = 0;
    int mbW = 0, mbH = 0;
    int sliceRows = 0;  // of the last I frame
    // Coded flags of the luminance blocks of the current I frame, with a
    // border of uncoded blocks above and to the left.
    std::vector<uint8_t> coded;
    uint8_t &at(int bx, int by)
    {
        return coded[static_cast<std::size_t>(by + 1) * (2 * mbW + 1) + bx + 1];
    }
};

// The coded-block prediction of a luminance block from its left (a),
// top-left (b) and top (c) neighbours.
int predictCoded(int a, int b, int c) { return b == c ? a : c; }

// The exported intra-picture pattern table gives each pattern as the
// prediction leaves it in a macroblock whose neighbours are all uncoded.
// Undoing that gives the bits as coded, which the real neighbours then
// predict.
int codedPattern(int value)
{
    const int l0 = (value >> 5) & 1, l1 = (value >> 4) & 1, l2 = (value >> 3) & 1,
              l3 = (value >> 2) & 1;
    const int r0 = l0 ^ predictCoded(0, 0, 0);
    const int r1 = l1 ^ predictCoded(l0, 0, 0);
    const int r2 = l2 ^ predictCoded(0, 0, l0);
    const int r3 = l3 ^ predictCoded(l2, l0, l1);
    return (r0 << 5) | (r1 << 4) | (r2 << 3) | (r3 << 2) | (value & 3);
}

// Reads n bits without a trace line of their own.
uint32_t untraced(BitSource &bs, int n, const char *what)
{
    if (bs.bitsLeft() < n)
        fail(std::string("data ends inside ") + what);
    const uint32_t v = bs.show(n);
    bs.flush(n);
    return v;
}

// The table choice 0, 10 or 11, traced as one element of value 0, 1 or 2
// (a decoded value, not the code's bits).
int decode012(BitSource &bs, const char *what)
{
    const int64_t at = bs.pos();
    int v = 0;
    if (untraced(bs, 1, what))
        v = 1 + static_cast<int>(untraced(bs, 1, what));
    bs.trace(at, what, static_cast<uint32_t>(v), 0);
    return v;
}

// A value table with its first-level lookup.
struct ValueTable {
    const uint32_t *indices;
    std::size_t entries;
    std::vector<ValueLookup> flat;  // by the next kFlatBits bits
};

template <std::size_t N>
ValueTable makeValueTable(const uint32_t (&i)[N])
{
    return {i, N, valueLookups(i, N)};
}

const ValueTable &dcTable(int set, bool luma)
{
    static const ValueTable t[4] = {
        makeValueTable(wmv2_table0_dc_chroma), makeValueTable(mp4_mp4_wmv2_table0_dc_luma),
        makeValueTable(wmv2_table1_dc_chroma), makeValueTable(wmv2_table1_dc_luma)};
    return t[2 * set + (luma ? 1 : 0)];
}

const ValueTable &interPatterns()
{
    static const ValueTable t = makeValueTable(mp4_cbp_inter_indices);
    return t;
}

const ValueTable &intraPatterns()
{
    static const ValueTable t = makeValueTable(mp4_cbp_intra_indices);
    return t;
}

// A value-table code, its value; consumed at once when the lookup resolves
// it inside the data and nothing traces its steps, else walked.
int walkValue(BitSource &bs, const ValueTable &t, const char *what)
{
    if (!bs.tracing()) {
        const ValueLookup &flat = t.flat[bs.show(kFlatBits)];
        if (flat.len && flat.len <= bs.bitsLeft()) {
            bs.flush(flat.len);
            return flat.value;
        }
    }
    return walkValueTable(bs, t.indices, t.entries, what);
}

// A value-table code, traced as one element with its decoded value.
int valueCode(BitSource &bs, const ValueTable &t, const char *what)
{
    const int64_t at = bs.pos();
    int v;
    {
        UntracedSteps quiet(bs);
        v = walkValue(bs, t, what);
    }
    bs.trace(at, what, static_cast<uint32_t>(v), 0);
    return v;
}

const Mp4RunLevelItem &runLevel(BitSource &bs, const RunLevelTable &t)
{
    const int64_t at = bs.pos();
    const Mp4RunLevelItem *item;
    {
        UntracedSteps quiet(bs);
        if (t.nineZerosNoCode && bs.bitsLeft() >= 9 && bs.show(9) == 0)
            fail("invalid run-level code code");
        const std::size_t i = walkItemTable(bs, t.indices, t.entries, t.count, "run-level code");
        bs.skip(t.items[i].leafLen, "run-level code");
        item = &t.items[i];
    }
    if (bs.tracing()) {
        if (item->run < 0 || item->level < 0) {
            const int mode = item->level < 0 ? (item->run < 0 ? 3 : 1) : 2;
            bs.trace(at, "coefficient escape mode", static_cast<uint32_t>(mode), 0);
        } else {
            bs.trace(at, "coefficient last", static_cast<uint32_t>(item->last), 0);
            bs.trace(at, "coefficient run", static_cast<uint32_t>(item->run), 0);
            bs.trace(at, "coefficient level", static_cast<uint32_t>(item->level), 0);
        }
    }
    return *item;
}

// One coefficient event, its escape resolved.
struct Event {
    int last = 0, run = 0, level = 0;  // level: the magnitude
    bool negative = false;
    int escapeMode = -1;  // 0 level, 1 run, 2 fixed-length; -1 none
};

// The parts of an event from a look-ahead word, from its bit used on,
// consuming nothing. ok() says the event was read whole from the word and
// needs no fault reported: every event of the exported tables fits 32 bits.
class LookAhead : public LookAheadWord {
public:
    using LookAheadWord::LookAheadWord;
    const Mp4RunLevelItem &code(const RunLevelTable &t)
    {
        const RunLevelLookup &flat = t.flat[rest() >> (32 - kFlatBits)];
        if (flat.codeLen) {
            used_ += flat.codeLen;
            return t.items[flat.item];
        }
        const TableLeaf leaf = walkWord(rest(), t.indices, t.entries, "run-level code");
        if (leaf.entry >= t.count || (t.nineZerosNoCode && rest() >> 23 == 0)) {
            ok_ = false;  // the part-by-part reading reports the table
            return t.items[0];
        }
        const Mp4RunLevelItem &item = t.items[leaf.entry];
        used_ += leaf.walked + item.leafLen;
        return item;
    }
    bool fail(const char * /*what*/)
    {
        ok_ = false;
        return false;
    }
};

// The parts of an event read one at a time, each checked against the data's
// end and traced.
class CheckedParts {
public:
    explicit CheckedParts(BitSource &bs)
        : bs_(bs)
    {
    }
    const Mp4RunLevelItem &code(const RunLevelTable &t) { return runLevel(bs_, t); }
    uint32_t field(int n, const char *what) { return bs_.get(n, what); }
    [[noreturn]] bool fail(const char *what) { inspect::fail(what); }

private:
    BitSource &bs_;
};

// Reads one event through r; escapeMode is set once the first code is
// read. The first two escapes add to the level or run
// of the code that follows them the largest level (run) the table codes for
// it; an inter block's run escape adds one more.
template <class Parts>
bool readEvent(Parts &r, const RunLevelTable &t, bool inter, Event &ev)
{
    const Mp4RunLevelItem *item = &r.code(t);
    if (item->run >= 0 && item->level >= 0) {
        ev.last = item->last;
        ev.run = item->run;
        ev.level = item->level;
        ev.negative = r.field(1, "coefficient sign") != 0;
        return true;
    }
    if (item->run < 0 && item->level < 0) {
        ev.escapeMode = 2;
        ev.last = static_cast<int>(r.field(1, "escape last"));
        ev.run = static_cast<int>(r.field(6, "escape run"));
        const auto raw = static_cast<int>(r.field(8, "escape level"));
        const int level = raw >= 128 ? raw - 256 : raw;  // two's complement
        ev.negative = level < 0;
        ev.level = std::abs(level);
        return true;
    }
    const bool levelMode = item->level < 0;
    ev.escapeMode = levelMode ? 0 : 1;
    item = &r.code(t);
    if (item->run < 0 || item->level < 0)
        return r.fail("escape inside an escape");
    ev.last = item->last;
    ev.run = item->run;
    ev.level = item->level;
    const auto l = static_cast<std::size_t>(ev.last);
    if (levelMode)
        ev.level += t.maxLevel[l][static_cast<std::size_t>(ev.run)];
    else
        ev.run += t.maxRun[l][static_cast<std::size_t>(ev.level)] + (inter ? 1 : 0);
    ev.negative = r.field(1, "coefficient sign") != 0;
    return true;
}

// A look-ahead word of a macroblock's codes and events.
using Window = LookAheadWindow;

// An event the flat lookup does not give: read through the table's records
// from the look-ahead, or from a fresh one if this one lacks bits, and
// where neither holds it (near the data's end, after a fault, or for the
// trace) part by part, which reports what a reader of the parts meets.
[[gnu::noinline]] Event eventFromRecords(BitSource &bs, const RunLevelTable &t, bool inter,
                                         bool traced, Window &w)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            if (w.used == 0)
                break;
            bs.flush(w.used);
            w = freshWindow(bs, traced);
        }
        Event ev;
        LookAhead look(w.word, w.used);
        if (!traced && readEvent(look, t, inter, ev) && look.ok() && look.used() <= w.room) {
            w.used = look.used();
            return ev;
        }
    }
    Event ev;
    CheckedParts parts(bs);
    readEvent(parts, t, inter, ev);
    w = freshWindow(bs, traced);
    return ev;
}

// An event whose codes the first-level lookup resolves but which it does
// not give whole: a plain code with its sign past the lookup's bits, or an
// escape with its fields or the code after it. rest: the look-ahead's
// unread bits, left-aligned; avail: how many of them lie inside the data.
// Returns the event's bits, or 0 where they are not all within avail or a
// code takes the walk or is an escape inside an escape: eventFromRecords
// reads it then, and reports what it meets. Reads as readEvent does.
int eventFromLookups(const RunLevelTable &t, bool inter, uint64_t rest, int avail, Event &ev)
{
    const RunLevelLookup &first = t.flat[rest >> (64 - kFlatBits)];
    if (!first.codeLen)
        return 0;
    const Mp4RunLevelItem &item = t.items[first.item];
    int n = first.codeLen;
    rest <<= n;
    if (item.run >= 0 && item.level >= 0) {
        ev.last = item.last;
        ev.run = item.run;
        ev.level = item.level;
    } else if (item.run < 0 && item.level < 0) {
        ev.escapeMode = 2;
        ev.last = static_cast<int>(rest >> 63);
        ev.run = static_cast<int>((rest >> 57) & 63);
        const auto level = static_cast<int8_t>(rest >> 49);  // two's complement
        ev.negative = level < 0;
        ev.level = std::abs(int{level});
        n += 15;
        return n <= avail ? n : 0;
    } else {
        const bool levelMode = item.level < 0;
        ev.escapeMode = levelMode ? 0 : 1;
        const RunLevelLookup &second = t.flat[rest >> (64 - kFlatBits)];
        if (!second.codeLen)
            return 0;
        const Mp4RunLevelItem &next = t.items[second.item];
        if (next.run < 0 || next.level < 0)
            return 0;
        n += second.codeLen;
        rest <<= second.codeLen;
        ev.last = next.last;
        ev.run = next.run;
        ev.level = next.level;
        const auto l = static_cast<std::size_t>(ev.last);
        if (levelMode)
            ev.level += t.maxLevel[l][static_cast<std::size_t>(ev.run)];
        else
            ev.run += t.maxRun[l][static_cast<std::size_t>(ev.level)] + (inter ? 1 : 0);
    }
    ev.negative = (rest >> 63) != 0;
    ++n;
    return n <= avail ? n : 0;
}

// The events of one block until the one marked last. first: the scan
// position of the first event (1 after an intra DC). The events are read
// from the 32-bit look-ahead w, renewed from the first bit of an event it
// does not hold whole inside the data: a plain event whose code and sign
// lie in the next kFlatBits bits in one lookup, any other by
// eventFromLookups or else eventFromRecords. The look-ahead's unread bits
// (left-aligned, zeros after), how many of them lie inside the data and the
// events placed until the block ends (or may end, by a fault) are locals,
// which stay in registers. Every event advances the scan position, so the
// position's check ends a block of too many events. w is left with the
// block's last bits not consumed; a fault consumes them first.
void blockEvents(BitSource &bs, const RunLevelTable &t, int first, bool inter, int (&escapes)[3],
                 msmpeg4::Block &out, Window &w)
{
    // Traced, nothing is read from a look-ahead: no bit of it lies inside
    // (room 0), and it is never renewed here.
    uint32_t word = w.word;
    int room = w.room;
    int avail = room - w.used;
    uint64_t rest = uint64_t{word} << 32 << w.used;
    const RunLevelLookup *lookups = t.flat.data();
    int16_t *levels = out.levels;
    uint64_t placed = 0;
    int index = first;
    for (;;) {
        const RunLevelLookup *flat = &lookups[rest >> (64 - kFlatBits)];
        int run, level, last;
        auto take = [&](const RunLevelLookup &f) {
            avail -= f.eventLen;
            rest <<= f.eventLen;
            run = f.run;
            level = f.level;
            last = f.last;
        };
        if (flat->eventLen <= avail) [[likely]] {
            take(*flat);
        } else {
            if (const int used = room - avail; used > 0) {
                // A fresh look-ahead from the event's first bit.
                bs.flush(used);
                word = bs.show(32);
                room = avail = lookAheadRoom(bs, false);
                rest = uint64_t{word} << 32;
                flat = &lookups[word >> (32 - kFlatBits)];
            }
            if (flat->eventLen <= avail) {
                take(*flat);
            } else {
                Event ev;
                if (const int n = eventFromLookups(t, inter, rest, avail, ev)) {
                    avail -= n;
                    rest <<= n;
                } else {
                    out.events = placed;  // a fault leaves the block as placed so far
                    Window records{word, room - avail, room};
                    ev = eventFromRecords(bs, t, inter, bs.tracing(), records);
                    word = records.word;
                    room = records.room;
                    avail = room - records.used;
                    rest = uint64_t{word} << 32 << records.used;
                }
                if (ev.escapeMode >= 0)
                    ++escapes[ev.escapeMode];
                run = ev.run;
                level = ev.negative ? -ev.level : ev.level;
                last = ev.last;
            }
        }
        index += run;
        if (index > 63) [[unlikely]] {
            out.events = placed;
            bs.flush(room - avail);
            fail("coefficient index " + std::to_string(index) + " is past the block's end");
        }
        levels[index] = static_cast<int16_t>(level);
        placed |= uint64_t{1} << index;
        ++index;
        if (last) {
            out.events = placed;
            w = {word, room - avail, room};
            return;
        }
    }
}

void intraDc(BitSource &bs, const ValueTable &t, msmpeg4::Block &out)
{
    // The code and its sign from one look-ahead and one flush where they
    // lie inside the data and nothing traces them; the escape, and any code
    // longer than the lookup's, part by part.
    if (!bs.tracing()) {
        const uint32_t word = bs.show(32);
        const ValueLookup &flat = t.flat[word >> (32 - kFlatBits)];
        const int v = flat.value;
        const int used = flat.len + (v != 0 ? 1 : 0);
        if (flat.len && v != kDcEscape && used <= bs.bitsLeft()) {
            bs.flush(used);
            out.dcEscape = false;
            out.dcDiff = (word << flat.len) >> 31 ? -v : v;
            return;
        }
    }
    int v = valueCode(bs, t, "DC differential");
    out.dcEscape = v == kDcEscape;
    if (out.dcEscape)
        v = static_cast<int>(bs.get(8, "escaped DC differential"));
    // The sign follows every nonzero or escaped magnitude.
    if ((v != 0 || out.dcEscape) && bs.get1("DC sign"))
        v = -v;
    out.dcDiff = v;
}

// An intra block's DC code and sign from w where they lie in it whole,
// else by intraDc once w is consumed, with a fresh look-ahead after it.
void intraDcFrom(BitSource &bs, const ValueTable &t, msmpeg4::Block &out, Window &w)
{
    const ValueLookup &flat = t.flat[(uint64_t{w.word} << 32 << w.used) >> (64 - kFlatBits)];
    const int v = flat.value;
    const int used = w.used + flat.len + (v != 0 ? 1 : 0);
    if (flat.len && v != kDcEscape && used <= w.room) {
        out.dcEscape = false;
        out.dcDiff = (uint64_t{w.word} << 32 << (w.used + flat.len)) >> 63 ? -v : v;
        w.used = used;
        return;
    }
    bs.flush(w.used);
    intraDc(bs, t, out);
    w = freshWindow(bs, bs.tracing());
}

struct MvTable {
    const uint32_t *indices;
    std::size_t entries;
    const Mp4MvItem *items;
    std::size_t count;
    std::vector<MvLookup> flat;  // by the next kFlatBits bits
};

template <std::size_t N, std::size_t M>
MvTable makeMvTable(const uint32_t (&i)[N], const Mp4MvItem (&r)[M])
{
    return {i, N, r, M, mvLookups(i, N, r, M)};
}

const MvTable &mvTable(int index)
{
    static const MvTable t[2] = {makeMvTable(mp4_mv_tree0_indices, mp4_mv_tree0_items),
                                 makeMvTable(mp4_mv_tree1_indices, mp4_mv_tree1_items)};
    return t[index];
}

// The tables a picture header selects, for its macroblocks.
struct Codes {
    const RunLevelTable *intraLuma, *intraChroma, *inter;
    const ValueTable *dcLuma, *dcChroma;
    const ValueTable *patterns;  // I frames' patterns, P frames' macroblock codes
    const MvTable *mv;
};

Codes codesOf(const msmpeg4::FrameHeader &f)
{
    return {&intraTable(f.rl),     &interTable(f.rlChroma),
            &interTable(f.rl),     &dcTable(f.dc, true),
            &dcTable(f.dc, false), f.type == 'P' ? &interPatterns() : &intraPatterns(),
            &mvTable(f.mv)};
}

// A motion vector code's record, consumed at once when the lookup resolves
// it inside the data and nothing traces its steps, else walked.
const Mp4MvItem &mvCode(BitSource &bs, const MvTable &t)
{
    if (!bs.tracing()) {
        const MvLookup &flat = t.flat[bs.show(kFlatBits)];
        if (flat.len && flat.len <= bs.bitsLeft()) {
            bs.flush(flat.len);
            return t.items[flat.item];
        }
    }
    const std::size_t i = walkItemTable(bs, t.indices, t.entries, t.count, "motion vector");
    bs.skip(t.items[i].leafLen, "motion vector code");
    return t.items[i];
}

void motionVector(BitSource &bs, const MvTable &table, msmpeg4::Macroblock &mb)
{
    const int64_t at = bs.pos();
    const Mp4MvItem *item;
    {
        UntracedSteps quiet(bs);
        item = &mvCode(bs, table);
    }
    mb.mvEscape = item->x == -128 && item->y == -128;
    if (mb.mvEscape) {
        bs.trace(at, "motion vector escape", 1, 0);
        mb.mvdx = static_cast<int>(bs.get(6, "escaped motion vector x + 32")) - 32;
        mb.mvdy = static_cast<int>(bs.get(6, "escaped motion vector y + 32")) - 32;
    } else {
        mb.mvdx = item->x;
        mb.mvdy = item->y;
        bs.trace(at, "motion vector difference x + 32", static_cast<uint32_t>(mb.mvdx + 32), 0);
        bs.trace(at, "motion vector difference y + 32", static_cast<uint32_t>(mb.mvdy + 32), 0);
    }
}

// The codes before a macroblock's blocks (skip flag, macroblock code or
// pattern, ac_pred or the motion vector, 35 bits at most) from a fresh
// look-ahead w: true where they lie in its 32 bits and inside the data,
// each code resolved by its lookup, and nothing traces them; they are
// consumed then but for a coded macroblock's, which w keeps for the
// blocks. mb then holds them; an I frame's pattern goes to pattern, before
// its prediction. A skipped macroblock's flag is consumed with those of the
// skipped ones after it in the look-ahead, up to mbsLeft macroblocks in
// all: skipsAhead says how many follow. False with nothing consumed: what
// it wrote to mb the reading part by part writes again.
bool codesFromWord(BitSource &bs, const msmpeg4::FrameHeader &f, const Codes &c,
                   msmpeg4::Macroblock &mb, int &pattern, Window &w, int mbsLeft, int &skipsAhead)
{
    if (bs.tracing())
        return false;
    const uint32_t word = bs.show(32);
    int used = 0;
    if (f.type == 'P') {
        if (f.useSkip) {
            if (word >> 31) {  // inside the data: the look-ahead reads zeros past it
                const int run = std::min(std::countl_one(word), mbsLeft);
                bs.flush(run);
                skipsAhead = run - 1;
                mb.skipped = true;
                mb.intra = false;
                return true;
            }
            used = 1;
        }
        const ValueLookup &flat = c.patterns->flat[(word << used) >> (32 - kFlatBits)];
        if (!flat.len)
            return false;
        used += flat.len;
        mb.intra = (flat.value & 64) != 0;
        mb.cbp = flat.value & 63;
    } else {
        // A 1 bit: the pattern 0; a 0 bit: its code follows.
        pattern = 0;
        used = 1;
        if (!(word >> 31)) {
            const ValueLookup &flat = c.patterns->flat[(word << 1) >> (32 - kFlatBits)];
            if (!flat.len)
                return false;
            used += flat.len;
            pattern = flat.value;
        }
    }
    if (mb.intra) {
        mb.acPred = (word << used) >> 31 != 0;
        ++used;
    } else {
        const MvTable &t = *c.mv;
        const MvLookup &flat = t.flat[(word << used) >> (32 - kFlatBits)];
        if (!flat.len)
            return false;
        used += flat.len;
        const Mp4MvItem &item = t.items[flat.item];
        mb.mvEscape = item.x == -128 && item.y == -128;
        if (mb.mvEscape) {
            if (used + 12 > 32)
                return false;
            mb.mvdx = static_cast<int>((word << used) >> 26) - 32;
            mb.mvdy = static_cast<int>((word << used << 6) >> 26) - 32;
            used += 12;
        } else {
            mb.mvdx = item.x;
            mb.mvdy = item.y;
        }
    }
    const int room = lookAheadRoom(bs, false);
    if (used > room)
        return false;
    w = {word, used, room};
    return true;
}

// The luminance bits of an I frame's pattern are coded against a
// prediction from the left, top-left and top blocks: the coded block
// pattern they give, the chrominance bits as coded.
int predictedPattern(Picture &pic, const msmpeg4::Macroblock &mb, int raw)
{
    int cbp = 0;
    for (int i = 0; i < 4; ++i) {
        const int bx = 2 * mb.x + (i & 1), by = 2 * mb.y + (i >> 1);
        const int a = pic.at(bx - 1, by), b = pic.at(bx - 1, by - 1), t = pic.at(bx, by - 1);
        const int pred = predictCoded(a, b, t);
        const int bit = ((raw >> (5 - i)) & 1) ^ pred;
        pic.at(bx, by) = static_cast<uint8_t>(bit);
        cbp |= bit << (5 - i);
    }
    return cbp | (raw & 3);
}

// The blocks of a coded macroblock read from w and on, consumed at the
// end.
void macroblockBlocks(BitSource &bs, const Codes &c, msmpeg4::Macroblock &mb, Window &w)
{
    const int cbp = mb.cbp;
    for (int b = 0; b < 6; ++b) {
        msmpeg4::Block &blk = mb.blocks[b];
        blk.coded = (cbp >> (5 - b)) & 1;
        if (mb.intra)
            intraDcFrom(bs, b < 4 ? *c.dcLuma : *c.dcChroma, blk, w);
        if (!blk.coded)
            continue;
        if (mb.intra)
            blockEvents(bs, b < 4 ? *c.intraLuma : *c.intraChroma, 1, false, mb.escapes, blk, w);
        else
            blockEvents(bs, *c.inter, 0, true, mb.escapes, blk, w);
    }
    bs.flush(w.used);
}

// One macroblock, mbsLeft of the frame's from it on; skipsAhead: the
// skipped macroblocks after it whose flags it consumed.
void macroblock(BitSource &bs, const msmpeg4::FrameHeader &f, const Codes &c, Picture &pic,
                msmpeg4::Macroblock &mb, int mbsLeft, int &skipsAhead)
{
    int pattern = 0;
    Window w;
    if (codesFromWord(bs, f, c, mb, pattern, w, mbsLeft, skipsAhead)) {
        if (mb.skipped)
            return;
        if (f.type == 'I')
            mb.cbp = predictedPattern(pic, mb, codedPattern(pattern));
        macroblockBlocks(bs, c, mb, w);
        return;
    }
    int cbp = 0;
    if (f.type == 'P') {
        if (f.useSkip && bs.get1("skip flag")) {
            mb.skipped = true;
            mb.intra = false;
            return;
        }
        const int code = valueCode(bs, *c.patterns, "macroblock code");
        mb.intra = (code & 64) != 0;
        cbp = code & 63;
    } else {
        const int64_t at = bs.pos();
        int code = 0;
        {
            UntracedSteps quiet(bs);
            if (!untraced(bs, 1, "macroblock pattern"))
                code = walkValue(bs, *c.patterns, "macroblock pattern");
        }
        const int raw = codedPattern(code);
        bs.trace(at, "macroblock pattern", static_cast<uint32_t>(raw), 0);
        cbp = predictedPattern(pic, mb, raw);
    }
    mb.cbp = cbp;
    if (mb.intra)
        mb.acPred = bs.get1("ac_pred") != 0;
    else
        motionVector(bs, *c.mv, mb);
    w = freshWindow(bs, bs.tracing());
    macroblockBlocks(bs, c, mb, w);
}

msmpeg4::FrameHeader pictureHeader(BitSource &bs, Picture &pic, int index)
{
    msmpeg4::FrameHeader f;
    f.index = index;
    f.width = pic.width;
    f.height = pic.height;
    f.mbW = pic.mbW;
    f.mbH = pic.mbH;
    const uint32_t type = bs.get(2, "picture type");
    if (type > 1)
        fail("picture type " + std::to_string(type + 1) + " is neither I nor P");
    f.type = type ? 'P' : 'I';
    f.quant = static_cast<int>(bs.get(5, "quantiser"));
    if (f.quant == 0)
        fail("quantiser 0");
    if (f.type == 'I') {
        const uint32_t slices = bs.get(5, "slice code");
        if (slices < 0x17 || static_cast<int>(slices - 0x16) > pic.mbH)
            fail("slice code " + std::to_string(slices) + " is out of range");
        f.sliceCode = static_cast<int>(slices);
        pic.sliceRows = pic.mbH / static_cast<int>(slices - 0x16);
        f.rlChroma = decode012(bs, "chrominance run-level table");
        f.rl = decode012(bs, "luminance run-level table");
        f.dc = static_cast<int>(bs.get1("DC table"));
        std::fill(pic.coded.begin(), pic.coded.end(), 0);
    } else {
        f.useSkip = bs.get1("skip flag present") != 0;
        f.rl = decode012(bs, "run-level table");
        f.rlChroma = f.rl;
        f.dc = static_cast<int>(bs.get1("DC table"));
        f.mv = static_cast<int>(bs.get1("motion vector table"));
    }
    f.sliceRows = pic.sliceRows;
    return f;
}

void frame(BitSource &bs, Picture &pic, FrameRecord &r, msmpeg4::Fanout &sink, bool resync,
           bool cut)
{
    const msmpeg4::FrameHeader f = pictureHeader(bs, pic, r.index);
    r.type = f.type;
    r.quant = f.quant;
    sink.frame(f);
    const Codes codes = codesOf(f);
    {
        MacroblockLayer layer(bs);
        msmpeg4::Macroblock mb;  // one for the frame, reset for each macroblock
        // Skipped macroblocks whose flags are consumed already: each is mb
        // as the one before it left it, at its own place.
        int skipsAhead = 0;
        const int total = pic.mbW * pic.mbH;
        for (int y = 0; y < pic.mbH; ++y) {
            for (int x = 0; x < pic.mbW; ++x) {
                if (skipsAhead > 0) {
                    --skipsAhead;
                    mb.x = x;
                    mb.y = y;
                    sink.macroblock(mb);
                    continue;
                }
                mb.reset(x, y);
                try {
                    macroblock(bs, f, codes, pic, mb, total - (y * pic.mbW + x), skipsAhead);
                    sink.macroblock(mb);
                } catch (const ParseError &e) {
                    const int at = y * pic.mbW + x;
                    if (resync) {
                        // No point inside the picture to go on from: the
                        // picture ends here, the rest lost.
                        msmpeg4::FrameEnd lost;
                        lost.lostFrom = at;
                        lost.lostAtCut = cut;
                        sink.frameEnd(lost);
                    }
                    fail("macroblock " + std::to_string(at) + ": " + e.what());
                }
            }
        }
    }
    r.parsed = true;
    // An I frame ends with the 17-bit extension: frame rate, bit rate and
    // the rounding switch. Then zero bits up to the byte boundary.
    msmpeg4::FrameEnd end;
    const int64_t trailing = bs.bitsLeft();
    if (f.type == 'I' && trailing >= 17) {
        end.frameRate = static_cast<int>(bs.get(5, "frame rate"));
        end.bitRate = static_cast<int>(bs.get(11, "bit rate"));
        end.flipFlopRounding = bs.get1("flip-flop rounding") != 0;
        // More than a byte of padding after it is a fault (below); a
        // decoder then ignores the extension.
        end.extension = trailing < 17 + 8;
    }
    sink.frameEnd(end);
    const int64_t left = bs.bitsLeft();
    if (left >= 8)
        fail(std::to_string(left) + " bits after the last macroblock");
    if (left > 0 && bs.show(static_cast<int>(left)) != 0)
        fail("padding after the last macroblock is not zero");
}

}  // namespace

struct MsMpeg4v3Parser::State {
    Picture pic;
};

MsMpeg4v3Parser::MsMpeg4v3Parser(int width, int height)
    : state_(std::make_unique<State>())
{
    Picture &pic = state_->pic;
    pic.width = width;
    pic.height = height;
    pic.mbW = (width + 15) / 16;
    pic.mbH = (height + 15) / 16;
    pic.sliceRows = pic.mbH;
    pic.coded.assign(static_cast<std::size_t>(2 * pic.mbW + 1) * (2 * pic.mbH + 1), 0);
}
MsMpeg4v3Parser::~MsMpeg4v3Parser() = default;

void MsMpeg4v3Parser::parse(std::span<const uint8_t> data, int64_t bitBase, int64_t pts, bool cut,
                            RingFeed &feed, const TraceTarget &trace, ParseOutput &out)
{
    FrameRecord r;
    r.index = out.frames();
    r.startBit = bitBase;
    r.bits = static_cast<int64_t>(data.size()) * 8;
    r.pts = pts;
    BitSource bs(feed, data, bitBase, trace);
    bs.recordDepartures(&out);
    try {
        frame(bs, state_->pic, r, out.msmpeg4, out.resync, cut);
        if (cut)
            fail("frame data ends early");
        r.exactEnd = true;
    } catch (const ParseError &e) {
        const std::string what =
            cut ? "the file ends inside this frame (" + std::string(e.what()) + ")"
                : frameError(bs, e);
        out.error(r.index, r.startBit + std::min(bs.pos(), bs.endBits()), what);
    }
    out.frame(r);
}

}  // namespace inspect
