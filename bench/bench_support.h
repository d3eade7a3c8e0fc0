// SPDX-License-Identifier: BSD-2-Clause
// What zr_bench's files share: the batch size of the per-operation loops
// and the list of the benchmarks registered.
#ifndef ZR_BENCH_SUPPORT_H
#define ZR_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zr_bench {

// Calls per benchmark iteration in the per-operation loops, so that the
// loop's own cost is small beside the calls.
constexpr int kBatch = 16;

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

// Every operation of operations.h.
void register_benchmarks();

// What the coefficient stream holds, in one line.
std::string coefficient_stream_summary();

}  // namespace zr_bench

#endif
