// Reads syntax elements from the ring feed through the library's bit reader,
// with the bound checks that a decoder front end owes its input: a read that
// runs past the data's end is a ParseError, never a read of stale bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ring_feed.h"
#include "zrmpeg4base.h"

namespace inspect {

// A fault in the stream; where names the element being read.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string &what);

class BitSource;
// The message for an error inside a frame; one that stops within the last
// 32 bits of the data says that the data ends there.
std::string frameError(const BitSource &bs, const ParseError &e);

class BitSource {
public:
    // Starts reading data; its bits are counted from 0.
    BitSource(RingFeed &feed, std::span<const uint8_t> data);

    Mp4BitReader *reader()
    {
        feed_.topUp();
        return feed_.reader();
    }

    // Bits consumed since the data's first byte.
    int64_t pos() const { return Mp4Bitpos(feed_.reader()); }
    int64_t endBits() const { return endBits_; }
    int64_t bitsLeft() const { return endBits_ - pos(); }
    bool atEnd() const { return pos() >= endBits_; }

    // Peeks past the data's end read zeros.
    uint32_t show(int n) { return Mp4Showbits(reader(), n); }
    uint32_t get(int n, const char *what)
    {
        need(n, what);
        return Mp4Getbits(reader(), n);
    }
    uint32_t get1(const char *what)
    {
        need(1, what);
        return Mp4Getbits1(reader());
    }
    void skip(int n, const char *what)
    {
        need(n, what);
        Mp4Flushbits(reader(), static_cast<uint32_t>(n));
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
            fail(std::string("data ends inside ") + what);
    }

    bool byteAligned() { return Mp4Bytealigned(reader(), 0) != 0; }

    // Moves to the next byte-aligned start code prefix 0x000001, skipping
    // whatever lies between; false at the end of the data.
    bool seekStartCode();

private:
    void need(int n, const char *what)
    {
        if (pos() + n > endBits_)
            fail(std::string("data ends inside ") + what);
    }

    RingFeed &feed_;
    int64_t endBits_;
};

}  // namespace inspect
