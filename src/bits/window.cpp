// SPDX-License-Identifier: BSD-2-Clause
// Binding a reader to its ring, (re)starting the window, and consuming bits.
#include "bits/reader.h"

using namespace zr::bits;

namespace {

// Fills the window from readPtr onward; readPtr and loadedBytes are set.
// From an address that is not a multiple of 4 the bytes up to the next
// multiple (at most three) go singly into the low bits of curWord, and bitPos
// counts the zero bits above them as consumed.
void window_start(Mp4BitReader *r)
{
    r->bitPos = 0;
    if (addr(r->readPtr) % 4 != 0) {
        uint32_t w = 0;
        uint32_t pos = 32;
        do {
            w = w << 8 | take_byte(r);
            pos -= 8;
        } while (pos > 8 && addr(r->readPtr) % 4 != 0);
        r->curWord = w;
        r->bitPos = pos;
    } else {
        r->curWord = load_word(r);
    }
    r->nextWord = load_word(r);
}

}  // namespace

extern "C" {

void Mp4Initbits(Mp4BitReader *reader, const uint8_t *start, uint32_t len, const uint8_t *ringStart,
                 const uint8_t *ringEnd)
{
    reader->dataLen = len;
    reader->loadedBytes = 0;
    reader->origin = start;
    reader->ringStart = ringStart;
    reader->ringEnd = ringEnd;
    reader->readPtr = start;
    window_start(reader);
}

void Mp4SetSlice(Mp4BitReader *reader, const uint8_t *p)
{
    reader->readPtr = p;
    reader->loadedBytes = int32_t(uint32_t(addr(p) - addr(reader->origin)));
    window_start(reader);
}

void Mp4SetldOffset(Mp4BitReader *reader) { window_start(reader); }

void Mp4Flushbits(Mp4BitReader *reader, uint32_t n) { advance(reader, n); }

}  // extern "C"
