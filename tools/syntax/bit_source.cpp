// SPDX-License-Identifier: BSD-2-Clause
// The bit source's faults and its start-code search.
#include "syntax/bit_source.h"

namespace inspect {

void fail(const std::string &what) { throw ParseError(what); }

void failDataEnds(const char *what) { fail(std::string("data ends inside ") + what); }

std::string frameError(const BitSource &bs, const ParseError &e)
{
    const std::string what = e.what();
    if (bs.bitsLeft() <= 32 && what.find("data ends") == std::string::npos)
        return "data ends inside the frame (" + what + ")";
    return what;
}

BitSource::BitSource(RingFeed &feed, std::span<const uint8_t> data, int64_t base,
                     const TraceTarget &trace)
    : feed_(feed)
    , show_(&Mp4Showbits)
    , flush_(&Mp4Flushbits)
    , data_(data)
    , endBits_(static_cast<int64_t>(data.size()) * 8)
    , base_(base)
    , target_(trace)
    , active_(trace.trace)
{
    feed_.start(data);
}

bool BitSource::seekStartCode()
{
    if (!byteAligned())
        Mp4Bytealign(reader());
    // One byte per step; the data's length bounds the loop.
    while (bitsLeft() >= 32) {
        if (show(24) == 1)
            return true;
        flush(8);
    }
    while (!atEnd())
        flush(8);
    return false;
}

}  // namespace inspect
