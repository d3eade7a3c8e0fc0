// SPDX-License-Identifier: BSD-2-Clause
// Moving a reader to an absolute bit offset counted from the ring's first
// byte. The window is rebuilt from the ring directly, aligned to 4-byte
// groups counted from ringStart: it holds the eight ring bytes (in ring
// order) that begin k bytes before the target byte, k being the target's
// place in its group of the unwrapped offset.
#include "bits/reader.h"

using namespace zr::bits;

namespace {

// Rings of at least this size can be gathered with direct copies: the
// callers' limit for repositioning.
constexpr uintptr_t kMinRing = 11;

// Eight ring bytes from index `first` on, in ring order, for a ring of at
// least 8 bytes and first < size: at most two copies at the seam.
void gather8_direct(const uint8_t *ring, uintptr_t size, uintptr_t first, uint8_t *out)
{
    uintptr_t head = size - first;
    if (head >= 8) {
        memcpy(out, ring + first, 8);
    } else {
        memcpy(out, ring + first, head);
        memcpy(out + head, ring, 8 - head);
    }
}

// The same for any ring size and index, by ring order modulo the size.
void gather8_modulo(const uint8_t *ring, uintptr_t size, uintptr_t first, uint8_t *out)
{
    for (uintptr_t j = 0; j < 8; j++)
        out[j] = ring[(first + j) % size];
}

}  // namespace

extern "C" void Mp4ResetSwBitsStatus(Mp4BitReader *reader, uint32_t bitOffset)
{
    const uintptr_t byte = bitOffset >> 3;
    const uintptr_t k = (bitOffset & 31) >> 3;
    const uint8_t *ring = reader->ringStart;

    reader->bitPos = bitOffset & 31;
    // Counted from the unwrapped target, so that the bit position reads
    // bitOffset + 8 * (ringStart - origin).
    reader->loadedBytes =
        int32_t(uint32_t(addr(ring) + byte - addr(reader->origin)) + uint32_t(8 - k));

    uint8_t window[8];
    if (addr(reader->ringEnd) < addr(ring)) {
        // No ring at all: nothing may be read.
        memset(window, 0, sizeof window);
        reader->readPtr = ring;
    } else {
        const uintptr_t size = addr(reader->ringEnd) - addr(ring) + 1;
        uintptr_t target;
        if (size >= kMinRing && byte < 2 * size) {
            target = byte < size ? byte : byte - size;
            // The window may begin before ringStart, at the ring's end.
            uintptr_t first = target >= k ? target - k : target + size - k;
            gather8_direct(ring, size, first, window);
            uintptr_t next = target + 8 - k;
            reader->readPtr = ring + (next < size ? next : next - size);
        } else {
            // Outside the callers' limits (a ring under 11 bytes, or a target
            // beyond two ring sizes): keep to ring order modulo the size, so
            // that no byte outside the ring is read.
            target = byte % size;
            uintptr_t first = (target + size - k % size) % size;
            gather8_modulo(ring, size, first, window);
            reader->readPtr = ring + (target + 8 - k) % size;
        }
    }
    reader->curWord = load_be32(window);
    reader->nextWord = load_be32(window + 4);
}
