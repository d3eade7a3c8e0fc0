// SPDX-License-Identifier: BSD-2-Clause
// Reads syntax elements from the ring feed through the library's bit reader,
// with the bound checks that a decoder front end owes its input: a read that
// runs past the data's end is a ParseError, never a read of stale bytes.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "syntax/departures.h"
#include "syntax/ring_feed.h"
#include "zrmpeg4base.h"

namespace inspect {

// A fault in the stream; where names the element being read.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string &what);
// fail("data ends inside " + what), kept out of the callers' fast paths.
[[noreturn]] void failDataEnds(const char *what);

// A consumer of every syntax element a parser reads: the inspector's --trace.
// bit: the element's first bit in the file; bits: its length (0 for a value
// worked out from several codes).
class Trace {
public:
    virtual ~Trace() = default;
    virtual void element(int64_t bit, const char *name, uint32_t value, int bits) = 0;
};

// Where a parse's syntax elements go: to trace (none by default), the
// macroblock layer's only with macroblocks set.
struct TraceTarget {
    Trace *trace = nullptr;
    bool macroblocks = false;
};

class BitSource;
// The message for an error inside a frame; one that stops within the last
// 32 bits of the data says that the data ends there.
std::string frameError(const BitSource &bs, const ParseError &e);

class BitSource {
public:
    // Starts reading data; its bits are counted from 0. base: the data's
    // first bit in the file, for the trace.
    BitSource(RingFeed &feed, std::span<const uint8_t> data, int64_t base = 0,
              const TraceTarget &trace = {});

    // Whether the element read next goes to the trace: there is one, and
    // the parser is in a layer it takes, outside any UntracedSteps.
    bool tracing() const { return active_ != nullptr; }

    // The library's reader, for a call that consumes bits on its own: the
    // source asks the library for the position before its next read.
    Mp4BitReader *reader()
    {
        stale_ = true;
        return topUp();
    }

    // The library's reader for a call that only peeks (its reader is
    // const): the position stays known.
    const Mp4BitReader *peekReader() const { return feed_.reader(); }

    // Bits consumed since the data's first byte: counted as the source
    // consumes them, asked of the library only after reader() was handed out.
    int64_t pos() const
    {
        if (stale_) {
            pos_ = Mp4Bitpos(feed_.reader());
            stale_ = false;
        }
        // The library counts in 32 bits, wrapping.
        assert(static_cast<int32_t>(pos_) == Mp4Bitpos(feed_.reader()));
        return pos_;
    }
    int64_t endBits() const { return endBits_; }
    // Reads stop at end (the data's end at most) until bounded again: one
    // that would cross it fails as at the end of the data.
    void bound(int64_t end) { endBits_ = std::min(end, static_cast<int64_t>(data_.size()) * 8); }
    int64_t bitsLeft() const { return endBits_ - pos(); }
    bool atEnd() const { return pos() >= endBits_; }

    // Peeks past the data's end read zeros. A peek reads the reader's window
    // alone, which needs no top-up.
    uint32_t show(int n) { return show_(feed_.reader(), n); }
    uint32_t get(int n, const char *what)
    {
        const int64_t at = need(n, what);
        const uint32_t v = Mp4Getbits(topUp(), n);
        pos_ += n;
        if (tracing())
            traced(at, what, v, n);
        return v;
    }
    uint32_t get1(const char *what)
    {
        const int64_t at = need(1, what);
        const uint32_t v = Mp4Getbits1(topUp());
        ++pos_;
        if (tracing())
            traced(at, what, v, 1);
        return v;
    }
    // Consumes n bits (at most 32) whose value the parser does not keep.
    void skip(int n, const char *what)
    {
        const int64_t at = need(n, what);
        if (tracing())
            traced(at, what, n > 0 ? show(n) : 0, n);
        flush(n);
    }
    // Consumes n bits (at most 32) that the caller peeked already, value
    // being what they hold; checked and traced as get() does. Returns value.
    uint32_t consume(int n, const char *what, uint32_t value)
    {
        const int64_t at = need(n, what);
        flush(n);
        if (tracing())
            traced(at, what, value, n);
        return value;
    }
    // Consumes n bits (at most 32) already checked to lie inside the data,
    // or to be zeros past its end that the caller checks for. Inline: the
    // block reader's refills call it once per peek.
    [[gnu::always_inline]] void flush(int n)
    {
        flush_(topUp(), static_cast<uint32_t>(n));
        pos_ += n;
    }
    // A library lookup that takes the next 12 bits as code and consumes the
    // length of the entry it returns (none for null); the caller checks the
    // position afterwards.
    using Lookup = const Mp4VlcEntry *(*)(Mp4BitReader *, int32_t);
    const Mp4VlcEntry *lookup(Lookup fn, int32_t code)
    {
        const Mp4VlcEntry *e = fn(topUp(), code);
        if (e)
            pos_ += e->len;
        return e;
    }
    // For an element the parser read through a library call or a code
    // table: at is where it started (pos() before the read).
    void trace(int64_t at, const char *what, uint32_t value, int bits)
    {
        if (tracing())
            traced(at, what, value, bits);
    }
    void marker(const char *what)
    {
        if (get1(what) != 1)
            fail(std::string("marker bit ") + what + " is 0");
    }
    // After the library consumed bits on its own: the read must not have
    // run past the data.
    void checkInside(const char *what)
    {
        if (pos() > endBits_)
            failDataEnds(what);
    }

    bool byteAligned() const { return Mp4Bytealigned(peekReader(), 0) != 0; }

    // The data after the current position, and the input bit of its first
    // byte, for a second reader that reads ahead (Lookahead).
    std::span<const uint8_t> rest() const
    {
        return data_.subspan(static_cast<std::size_t>(pos() / 8));
    }
    int64_t restBase() const { return base_ + pos() / 8 * 8; }

    // Where depart() records; none: departures pass unrecorded.
    void recordDepartures(DepartureRecorder *recorder) { departures_ = recorder; }
    // A departure whose element starts at at (pos() before it was read):
    // recorded, or in strict mode thrown as the frame's fault.
    void depart(DepartureKind kind, int64_t at)
    {
        if (departures_)
            departures_->depart(kind, base_ + at);
    }

    // Moves to the next byte-aligned start code prefix 0x000001, skipping
    // whatever lies between; false at the end of the data.
    bool seekStartCode();

private:
    Mp4BitReader *topUp()
    {
        feed_.topUp();
        return feed_.reader();
    }

    // The position, once n more bits are known to lie inside the data.
    int64_t need(int n, const char *what)
    {
        const int64_t at = pos();
        if (at + n > endBits_)
            failDataEnds(what);
        return at;
    }

    void traced(int64_t at, const char *what, uint32_t value, int bits)
    {
        active_->element(base_ + at, what, value, bits);
    }

    friend class TraceScope;
    friend class MacroblockLayer;

    RingFeed &feed_;
    // The reader's two hottest calls by address, kept where the callers
    // have the source: a call through them skips the PLT stub of a direct
    // call. They hold what the dynamic linker binds the exported symbols
    // to, an interposed Mp4Flushbits included.
    uint32_t (*show_)(const Mp4BitReader *, int32_t);
    void (*flush_)(Mp4BitReader *, uint32_t);
    std::span<const uint8_t> data_;
    int64_t endBits_;
    int64_t base_;
    mutable int64_t pos_ = 0;
    mutable bool stale_ = true;
    TraceTarget target_;
    DepartureRecorder *departures_ = nullptr;
    Trace *active_;  // the trace in effect now; null when none
};

// Sets the trace in effect on bs for as long as it lives.
class TraceScope {
public:
    TraceScope(const TraceScope &) = delete;
    TraceScope &operator=(const TraceScope &) = delete;

protected:
    TraceScope(BitSource &bs, Trace *active)
        : bs_(bs)
        , saved_(bs.active_)
    {
        bs.active_ = active;
    }
    ~TraceScope() { bs_.active_ = saved_; }

private:
    BitSource &bs_;
    Trace *saved_;
};

// Marks the macroblock layer of bs for as long as it lives: its elements go
// to the trace only when it takes that layer.
class MacroblockLayer : TraceScope {
public:
    explicit MacroblockLayer(BitSource &bs)
        : TraceScope(bs, bs.target_.macroblocks ? bs.target_.trace : nullptr)
    {
    }
};

// A second reader over bs's data from bs's current position, through a ring
// of its own: a trial read that leaves bs where it is. Untraced, and its
// departures go nowhere.
class Lookahead {
public:
    // Where a look-ahead starts: a source's position, kept for later.
    struct From {
        explicit From(const BitSource &bs)
            : data(bs.rest())
            , base(bs.restBase())
            , pos(bs.pos())
        {
        }
        std::span<const uint8_t> data;
        int64_t base;
        int64_t pos;
    };
    explicit Lookahead(const BitSource &bs)
        : Lookahead(From(bs))
    {
    }
    explicit Lookahead(const From &from)
        : feed_(RingFeed::kMinRingBytes)
        , bits_(feed_, from.data, from.base)
    {
        bits_.flush(static_cast<int>(from.pos % 8));
    }
    BitSource &bits() { return bits_; }

private:
    RingFeed feed_;
    BitSource bits_;
};

// Keeps the steps of an element read in several parts (a walk through a
// multi-level table) out of bs's trace for as long as it lives, so that the
// parser can trace the element once, with its decoded value.
class UntracedSteps : TraceScope {
public:
    explicit UntracedSteps(BitSource &bs)
        : TraceScope(bs, nullptr)
    {
    }
};

}  // namespace inspect
