// What the benchmark files share: the stream they read, readers placed in it,
// and the batch size of the per-operation loops.
#ifndef ZR_BENCH_SUPPORT_H
#define ZR_BENCH_SUPPORT_H

#include "baselines.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zr_bench {

// Calls per benchmark iteration in the per-operation loops, so that the
// loop's own cost is small beside the calls.
constexpr int kBatch = 16;

// Readers at seeded random positions, for the operations that do not
// consume: a decoder peeks at every bit position, not at one.
constexpr int kPositions = 256;

// A ring of 64 KiB of seeded random bytes, 4-byte aligned.
const std::vector<uint8_t> &random_ring();

// A reader bound to the whole random ring at its first byte.
Mp4BitReader reader_at_start();
ByteReader byte_reader_at_start();

// kPositions readers over the random ring, and the same positions for the
// byte-at-a-time reader.
const Mp4BitReader *positioned_readers();
const ByteReader *positioned_byte_readers();

// A value the compiler cannot see through.
template <class T>
inline T opaque(T v)
{
    asm volatile("" : "+r"(v));
    return v;
}

// The benchmarks are registered under "<operation>/<variant>": variants
// "exported" (through the shared object), "inline" and "bytewise"; the cost
// floors are "floor/...". registered() lists them in registration order.
inline std::vector<std::string> &registered()
{
    static std::vector<std::string> names;
    return names;
}

template <class Fn>
void add(const std::string &name, Fn fn)
{
    registered().push_back(name);
    benchmark::RegisterBenchmark(name.c_str(), fn);
}

void register_reader_benchmarks();
void register_coefficient_benchmarks();

// What the coefficient stream holds, in one line.
std::string coefficient_stream_summary();

}  // namespace zr_bench

#endif
