// SPDX-License-Identifier: BSD-2-Clause
// The reader against the plain ring model over seeded random rings, start
// alignments and operation sequences: every result and every record field is
// compared after every call.
#include "bits/reader_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

// A ring of `size` bytes at a chosen address alignment. Exact rings are
// allocations of their own, so that AddressSanitizer sees any read outside.
struct Ring {
    std::unique_ptr<uint8_t[]> storage;
    uint8_t *start;
    size_t size;

    Ring(std::mt19937 &rng, size_t n, bool exact)
        : size(n)
    {
        if (exact) {
            storage.reset(new uint8_t[n]);
            start = storage.get();
        } else {
            storage.reset(new uint8_t[n + 8]);
            for (size_t i = 0; i < n + 8; i++)
                storage[i] = 0xA5;
            start = storage.get() + 1 + rng() % 3;
        }
        // Mostly random bytes, with runs that make stuffing and start-code
        // patterns likely.
        for (size_t i = 0; i < n; i++) {
            uint32_t pick = rng() % 8;
            start[i] = pick == 0 ? 0x7F : pick == 1 ? 0xFF : pick == 2 ? 0x00 : uint8_t(rng());
        }
    }
};

size_t pick_ring_size(std::mt19937 &rng)
{
    switch (rng() % 4) {
    case 0:
        return 1 + rng() % 10;  // below the repositioning limit
    case 1:
        return 11 + rng() % 21;  // small: the seam comes often
    case 2:
        return 32 + rng() % 224;
    default:
        return 256 + rng() % 3841;
    }
}

// Choices drawn from a seeded generator.
struct SeededChoices {
    std::mt19937 &rng;

    uint32_t range(uint32_t lo, uint32_t hi)
    {
        return lo + uint32_t(rng() % (uint64_t(hi) - lo + 1));
    }
    uint32_t any() { return uint32_t(rng()); }
};

bool run_sequence(uint32_t seed)
{
    std::mt19937 rng(seed);
    const size_t size = pick_ring_size(rng);
    Ring ring(rng, size, rng() % 2 == 0);
    const size_t start = rng() % size;
    const uint32_t len = rng() % (2 * uint32_t(size) + 1);

    zr::test::ReaderDriver driver;
    SeededChoices pick{rng};
    bool ok = driver.start(ring.start, size, start, len);
    const int ops = 150 + int(rng() % 150);
    for (int i = 0; ok && i < ops; i++)
        ok = driver.step(pick);
    if (!ok)
        ADD_FAILURE() << "seed " << seed << ", " << driver.failure();
    return ok;
}

TEST(ReaderModel, RandomSequencesMatchThePlainModel)
{
    for (uint32_t seed = 1; seed <= 4000; seed++) {
        if (!run_sequence(seed))
            return;
    }
}

}  // namespace
