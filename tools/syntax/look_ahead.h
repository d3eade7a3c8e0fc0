// SPDX-License-Identifier: BSD-2-Clause
// A run of syntax elements read from one 32-bit look-ahead of the bit
// source and consumed by one flush, and, where the look-ahead does not hold
// them (near the data's end, at a fault, for the trace), read one at a time
// from the same bit: the parts that the macroblock layers' look-aheads are
// made of.
#pragma once

#include <algorithm>
#include <cstdint>

#include "syntax/bit_source.h"
#include "syntax/vlc.h"

namespace inspect {

// A look-ahead word: the next 32 bits from the position the source's bits
// were last consumed to.
struct LookAheadWindow {
    uint32_t word = 0;
    int used = 0;  // bits of word read from it, not consumed yet
    int room = 0;  // bits of word inside the data; none when traced
};

// The bits a look-ahead from bs's position may read: 32, fewer near the
// data's end, none when traced.
inline int lookAheadRoom(const BitSource &bs, bool traced)
{
    return traced ? 0 : static_cast<int>(std::min<int64_t>(32, bs.bitsLeft()));
}
inline int lookAheadRoom(const BitSource &bs) { return lookAheadRoom(bs, bs.tracing()); }

inline LookAheadWindow freshWindow(BitSource &bs, bool traced)
{
    return {bs.show(32), 0, lookAheadRoom(bs, traced)};
}
inline LookAheadWindow freshWindow(BitSource &bs) { return freshWindow(bs, bs.tracing()); }

// Fields of a look-ahead word from its bit used on, consuming nothing.
// ok() says they were read whole from the word and met no fault: a reader
// of the parts one at a time reports what the look-ahead does not.
class LookAheadWord {
public:
    LookAheadWord(uint32_t word, int used)
        : word_(word)
        , used_(used)
    {
    }
    // n: 1 to 32.
    uint32_t field(int n, const char * /*what*/)
    {
        const uint32_t v = rest() >> (32 - n);
        used_ += n;
        return v;
    }
    bool ok() const { return ok_ && used_ <= 32; }
    int used() const { return used_; }

protected:
    // The bits after those read, left-aligned; none past the word.
    uint32_t rest() const { return used_ < 32 ? word_ << used_ : 0; }

    uint32_t word_;
    int used_;
    bool ok_ = true;
};

// The codes of the H.263 family's macroblock headers and vectors (MCBPC and
// the other tables, CBPY, motion codes) from a look-ahead word.
class HeaderLookAhead : public LookAheadWord {
public:
    using LookAheadWord::LookAheadWord;
    int code(const CodeTable &t)
    {
        const CodeTable::Match c = t.match(rest());
        ok_ = ok_ && c.len > 0;
        used_ += c.len;
        return c.value;
    }
    int cbpy(bool intra)
    {
        const uint32_t look = rest() >> 26;
        int value = 15;
        if (look < 48) {
            const Mp4VlcEntry &e = mp4_CBPYtab[look];
            ok_ = ok_ && e.len > 0;
            value = e.val;
            used_ += e.len;
        } else {
            used_ += 2;
        }
        return intra ? value : 15 - value;
    }
    int motionCode()
    {
        if (field(1, "motion code"))
            return 0;
        const Mp4VlcEntry *e = probeMotionCode(rest() >> 20);
        if (!e) {
            ok_ = false;
            return 0;
        }
        used_ += e->len;
        return e->val;
    }
};

// Reads what read reads through the parts it is given (a Look or a
// Checked, the parts read one at a time from bs): from w's word when all of
// it lies inside the word and the data and reads without fault, else from a
// fresh word at its first bit; where neither holds it (near the data's end,
// at a fault, or for the trace), undo puts back what the attempts changed
// and the parts are read one at a time from the same bit, which reports
// what a reader of the parts meets. w is left at the bit after it.
template <class Look, class Checked, class Read, class Undo>
[[gnu::always_inline]] inline void readParts(BitSource &bs, LookAheadWindow &w, Read &&read,
                                             Undo &&undo)
{
    for (int attempt = 0; attempt < 2 && w.room > 0; ++attempt) {
        if (attempt > 0) {
            if (w.used == 0)
                break;
            bs.flush(w.used);
            w = freshWindow(bs);
        }
        Look look(w.word, w.used);
        read(look);
        if (look.ok() && look.used() <= w.room) {
            w.used = look.used();
            return;
        }
        undo();
    }
    if (w.used > 0)
        bs.flush(w.used);
    Checked parts(bs);
    read(parts);
    w = freshWindow(bs);
}

}  // namespace inspect
