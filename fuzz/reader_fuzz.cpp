// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: a random ring and a random sequence of reader operations,
// the library against the plain ring model, through the reader tests' driver
// (tests/bits/reader_driver.h). Every result and every record field is
// compared after every call; a difference is printed with the operations that
// led to it, and aborts.
//
// Input: the integers (from the end of the input) choose the ring's size,
// its placement in its allocation, the start and the operations with their
// arguments; the bytes (from the front) fill the ring.
#include "bits/reader_driver.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxOps = 4000;

// Choices taken from the fuzzer's input.
struct FuzzedChoices {
    FuzzedDataProvider &in;

    uint32_t range(uint32_t lo, uint32_t hi) { return in.ConsumeIntegralInRange<uint32_t>(lo, hi); }
    uint32_t any() { return in.ConsumeIntegral<uint32_t>(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    size_t ringSize = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(1, 40)
                                       : in.ConsumeIntegralInRange<size_t>(1, 4096);
    // The ring ends where its allocation ends, so that AddressSanitizer sees
    // a read past ringEnd; at placement 0 it begins there too.
    size_t placement = in.ConsumeIntegralInRange<size_t>(0, 3);
    std::unique_ptr<uint8_t[]> storage(new uint8_t[placement + ringSize]);
    uint8_t *ring = storage.get() + placement;
    std::memset(storage.get(), 0xA5, placement);
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(ringSize);
    for (size_t i = 0; i < ringSize; i++)
        ring[i] = i < bytes.size() ? bytes[i] : uint8_t(0x7F ^ (i * 37));

    zr::test::ReaderDriver driver;
    FuzzedChoices pick{in};
    const size_t start = in.ConsumeIntegralInRange<size_t>(0, ringSize - 1);
    const uint32_t len = in.ConsumeIntegral<uint32_t>();
    bool ok = driver.start(ring, ringSize, start, len);
    for (int i = 0; ok && i < kMaxOps && in.remaining_bytes() > 0; i++)
        ok = driver.step(pick);
    if (!ok) {
        std::fprintf(stderr, "reader differs from the model\n%s\n", driver.failure().c_str());
        std::abort();
    }
    return 0;
}
