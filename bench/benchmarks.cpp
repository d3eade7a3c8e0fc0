// SPDX-License-Identifier: BSD-2-Clause
// The operations of operations.h under Google Benchmark: a loop for each
// kind, each exported operation called as a decoder calls it (through the
// shared object's symbols), beside the floor of any exported call, the same
// rule inlined and the byte-at-a-time reader.
#include "bench_support.h"
#include "operations.h"

#include <cstdio>
#include <string>

namespace zr_bench {

namespace {

void items(benchmark::State &st, int64_t perIteration)
{
    st.SetItemsProcessed(int64_t(st.iterations()) * perIteration);
}

void rates(benchmark::State &st, size_t codes, uint64_t bits)
{
    items(st, int64_t(codes));
    using benchmark::Counter;
    st.counters["codes/s"] = Counter(double(codes), Counter::kIsIterationInvariantRate);
    st.counters["bits/s"] = Counter(double(bits), Counter::kIsIterationInvariantRate);
}

void check(benchmark::State &st, uint64_t got, uint64_t want)
{
    if (got != want)
        st.SkipWithError("decoded events differ from the stream written");
}

const auto keeper = [](const auto &v) { benchmark::DoNotOptimize(v); };

// Each kind's loop: run<Step, V> is one benchmark.
template <class Kind>
struct Loop;

// Peeks over many positions.
template <>
struct Loop<AtPositions> {
    template <class Step, class V>
    static void run(benchmark::State &st)
    {
        const typename V::Reader *rs = positioned<V>();
        Step step;
        for (auto _ : st)
            for (int k = 0; k < kPositions; k++)
                benchmark::DoNotOptimize(step.template call<V>(&rs[k]));
        benchmark::DoNotOptimize(tail(step));
        items(st, kPositions);
    }
};

// Reads on one reader, as a decoder reads a stream.
template <>
struct Loop<OnOneReader> {
    template <class Step, class V>
    static void run(benchmark::State &st)
    {
        typename V::Reader r = V::over(random_ring());
        Step step;
        auto once = [&] { return step.template call<V>(&r); };
        for (auto _ : st)
            for (int k = 0; k < kBatch; k++)
                keep_result(keeper, once);
        // What only changes the reader is kept through it.
        if constexpr (std::is_void_v<decltype(once())>)
            benchmark::DoNotOptimize(r);
        items(st, kBatch);
    }
};

template <>
struct Loop<AtOffsets> {
    template <class Step, class V>
    static void run(benchmark::State &st)
    {
        typename V::Reader r = V::over(random_ring());
        const std::vector<uint32_t> &offsets = reset_offsets();
        Step step;
        for (auto _ : st)
            for (int k = 0; k < kPositions; k++)
                benchmark::DoNotOptimize(step.template call<V>(&r, offsets[k]));
        items(st, kPositions);
    }
};

// The coefficient loops run over the whole stream each iteration.
template <>
struct Loop<Lookups> {
    template <class, class V>
    static void run(benchmark::State &st)
    {
        const CoefficientStream &s = coefficient_stream();
        const size_t n = s.lookaheads.size();
        for (auto _ : st) {
            CoefficientOps<V> o(s);
            lookups(o, s, n, keeper);
        }
        items(st, int64_t(n));
    }
};

// Decodes the whole stream each iteration with decode(ops, events), which
// gives the events' checksum, checked against the stream's.
template <class V, class Decode>
void decode_stream(benchmark::State &st, const CoefficientStream &s, Decode decode)
{
    uint64_t h = 0;
    for (auto _ : st) {
        CoefficientOps<V> o(s);
        h = decode(o, s.events);
        benchmark::DoNotOptimize(h);
    }
    check(st, h, s.checksum);
    rates(st, s.events, s.bits);
}

template <>
struct Loop<SignedLookups> {
    template <class, class V>
    static void run(benchmark::State &st)
    {
        decode_stream<V>(st, table_code_stream(),
                         [](auto &o, size_t n) { return signed_lookups(o, n); });
    }
};

template <>
struct Loop<CoefficientLoop> {
    template <class, class V>
    static void run(benchmark::State &st)
    {
        decode_stream<V>(st, coefficient_stream(),
                         [](auto &o, size_t n) { return decode_events(o, n); });
    }
};

struct Registrar {
    template <class Kind, class Step, class V>
    void add(const std::string &name)
    {
        zr_bench::add(name, Loop<Kind>::template run<Step, V>);
    }
};

}  // namespace

std::string coefficient_stream_summary()
{
    const CoefficientStream &s = coefficient_stream();
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu events, %zu of them escaped (%.2f%%), %llu bits (%.2f bits per event)",
                  s.events, s.escapes, 100.0 * double(s.escapes) / double(s.events),
                  static_cast<unsigned long long>(s.bits), double(s.bits) / double(s.events));
    return line;
}

void register_benchmarks()
{
    Registrar r;
    add_operations(r);
}

}  // namespace zr_bench
