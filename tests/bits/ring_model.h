// SPDX-License-Identifier: BSD-2-Clause
// A plain model of the bit reader: the ring as a byte array read one byte at
// a time, and the stream as bits in ring order.
#ifndef ZR_TESTS_RING_MODEL_H
#define ZR_TESTS_RING_MODEL_H

#include "zrmpeg4base.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zr::test {

// The window kept as the eight bytes it holds, refilled four bytes at a time
// by single takes with the wrap test before each.
struct RingModel {
    const uint8_t *ring = nullptr;  // ringStart
    size_t size = 0;                // S
    // Record fields, predicted.
    uint32_t dataLen = 0;
    uint32_t loaded = 0;
    size_t originIndex = 0;  // origin = ring + originIndex
    size_t next = 0;         // readPtr = ring + next, next may be size
    uint32_t bitPos = 0;
    uint8_t win[8] = {};
    int zeroBytes = 0;  // leading bytes of curWord that are zero fill
    // The stream: ring bit index of the next bit, and the bit position.
    uint64_t streamBit = 0;
    int64_t position = 0;

    uint32_t cur_word() const
    {
        uint32_t w = 0;
        for (int i = 0; i < 4; i++)
            w = w << 8 | (i < zeroBytes ? 0 : win[i]);
        return w;
    }
    uint32_t next_word() const
    {
        return uint32_t(win[4]) << 24 | uint32_t(win[5]) << 16 | uint32_t(win[6]) << 8 | win[7];
    }

    uint8_t take()
    {
        if (next == size)
            next = 0;
        uint8_t b = ring[next++];
        loaded++;
        return b;
    }
    void load_next()
    {
        for (int i = 0; i < 4; i++)
            win[4 + i] = take();
    }

    void window_start()
    {
        bitPos = 0;
        zeroBytes = 0;
        uintptr_t a = reinterpret_cast<uintptr_t>(ring) + next;
        if (a % 4 != 0) {
            int n = 0;
            uint8_t got[3];
            do {
                got[n++] = take();
            } while (n < 3 && (reinterpret_cast<uintptr_t>(ring) + next) % 4 != 0);
            zeroBytes = 4 - n;
            for (int i = 0; i < 4; i++)
                win[i] = i < zeroBytes ? 0 : got[i - zeroBytes];
            bitPos = uint32_t(32 - 8 * n);
        } else {
            for (int i = 0; i < 4; i++)
                win[i] = take();
        }
        load_next();
    }

    void init(const uint8_t *r, size_t s, size_t start, uint32_t len)
    {
        ring = r;
        size = s;
        dataLen = len;
        loaded = 0;
        originIndex = start;
        next = start;
        streamBit = 8 * start;
        position = 0;
        window_start();
    }
    void set_slice(size_t p)
    {
        loaded = uint32_t(int64_t(p) - int64_t(originIndex));
        next = p;
        streamBit = 8 * p;
        position = 8 * (int64_t(p) - int64_t(originIndex));
        window_start();
    }
    void setld_offset()
    {
        position = 8 * int64_t(int32_t(loaded));
        streamBit = 8 * (next % size);
        window_start();
    }
    void flush(uint32_t n)
    {
        uint32_t s = bitPos + n;
        if (s >= 32) {
            for (int i = 0; i < 4; i++)
                win[i] = win[4 + i];
            zeroBytes = 0;
            load_next();
            s -= 32;
        }
        bitPos = s;
        streamBit = (streamBit + n) % (8 * size);
        position += n;
    }
    void reset(uint32_t bitOffset)
    {
        size_t byte = bitOffset >> 3;
        size_t k = (bitOffset & 31) >> 3;
        size_t t = byte % size;
        size_t first = (t + size * 4 - k) % size;
        for (size_t j = 0; j < 8; j++)
            win[j] = ring[(first + j) % size];
        zeroBytes = 0;
        bitPos = bitOffset & 31;
        next = (t + 8 - k) % size;
        loaded = uint32_t(int64_t(byte) - int64_t(originIndex) + int64_t(8 - k));
        streamBit = 8 * t + (bitOffset & 7);
        position = int64_t(bitOffset) - 8 * int64_t(originIndex);
    }

    // The stream's next n bits (n <= 64), skipping `skip` bits first.
    uint64_t stream_bits(int n, int skip = 0) const
    {
        uint64_t v = 0;
        for (int i = 0; i < n; i++) {
            uint64_t b = (streamBit + uint64_t(skip) + uint64_t(i)) % (8 * size);
            v = v << 1 | ((ring[b / 8] >> (7 - b % 8)) & 1);
        }
        return v;
    }
    int bit_in_byte() const { return int(streamBit % 8); }
};

// Every field of the record against the model; empty when all agree.
inline std::string compare_fields(const Mp4BitReader &r, const RingModel &m)
{
    std::string out;
    auto field = [&](const char *name, uint64_t actual, uint64_t expected) {
        if (actual != expected)
            out += std::string(name) + ": expected " + std::to_string(expected) + ", got " +
                   std::to_string(actual) + "; ";
    };
    field("dataLen", r.dataLen, m.dataLen);
    field("loadedBytes", uint32_t(r.loadedBytes), m.loaded);
    field("origin", uint64_t(r.origin - m.ring), m.originIndex);
    field("ringStart", uint64_t(r.ringStart - m.ring), 0);
    field("ringEnd", uint64_t(r.ringEnd - m.ring), m.size - 1);
    field("readPtr", uint64_t(r.readPtr - m.ring), m.next);
    field("bitPos", r.bitPos, m.bitPos);
    field("curWord", r.curWord, m.cur_word());
    field("nextWord", r.nextWord, m.next_word());
    return out;
}

}  // namespace zr::test

#endif
