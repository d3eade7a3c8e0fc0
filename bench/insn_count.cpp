// SPDX-License-Identifier: BSD-2-Clause
// zr_insn_count OPERATION N: runs one benchmarked operation N times, for an
// instruction count taken from outside (scripts/bench-aarch64.sh runs it
// under qemu-user with bench/qemu_insn_plugin.c, at N and 2N: the
// difference over N is the operation's instructions, setup and exit
// cancelled out). The operations are those of zr_bench (operations.h), in
// loops without Google Benchmark, which is not there for the target: each
// exported operation through the shared object's symbols, beside the floor
// (Mp4Bytealigned) in the same loop shape, the same rules inlined and the
// byte-at-a-time reader. `zr_insn_count list` prints the operations.
#include "operations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zr_bench {
namespace {

// Keeps a value alive without a memory access.
template <class T>
inline void keep(const T &v)
{
    asm volatile("" : : "r"(v));
}

const auto keeper = [](const auto &v) { keep(v); };

// Each kind's loop: run<Step, V>(n) runs n steps and gives something of
// what they left; at most kMaxN steps (0: any).
template <class Kind>
struct Count;

template <>
struct Count<AtPositions> {
    static constexpr uint64_t kMaxN = 0;
    template <class Step, class V>
    static uint64_t run(uint64_t n)
    {
        const typename V::Reader *rs = positioned<V>();
        Step step;
        for (uint64_t i = 0; i < n; i++)
            keep(step.template call<V>(&rs[i % kPositions]));
        return tail(step);
    }
};

template <>
struct Count<OnOneReader> {
    static constexpr uint64_t kMaxN = 0;
    template <class Step, class V>
    static uint64_t run(uint64_t n)
    {
        typename V::Reader r = V::over(random_ring());
        Step step;
        for (uint64_t i = 0; i < n; i++)
            keep_result(keeper, [&] { return step.template call<V>(&r); });
        return digest(r);
    }
};

template <>
struct Count<AtOffsets> {
    static constexpr uint64_t kMaxN = 0;
    template <class Step, class V>
    static uint64_t run(uint64_t n)
    {
        typename V::Reader r = V::over(random_ring());
        const std::vector<uint32_t> &offsets = reset_offsets();
        Step step;
        for (uint64_t i = 0; i < n; i++)
            keep(step.template call<V>(&r, offsets[i % kPositions]));
        return digest(r);
    }
};

template <>
struct Count<Lookups> {
    static constexpr uint64_t kMaxN = kEvents;
    template <class, class V>
    static uint64_t run(uint64_t n)
    {
        const CoefficientStream &s = coefficient_stream();
        CoefficientOps<V> o(s);
        lookups(o, s, n, keeper);
        return digest(o.r);
    }
};

template <>
struct Count<SignedLookups> {
    static constexpr uint64_t kMaxN = kEvents;
    template <class, class V>
    static uint64_t run(uint64_t n)
    {
        CoefficientOps<V> o(table_code_stream());
        return signed_lookups(o, n);
    }
};

template <>
struct Count<CoefficientLoop> {
    static constexpr uint64_t kMaxN = kEvents;
    template <class, class V>
    static uint64_t run(uint64_t n)
    {
        CoefficientOps<V> o(coefficient_stream());
        return decode_events(o, n);
    }
};

// Exactly two instructions an iteration (subs, b.ne): checks the count.
uint64_t calibration(uint64_t n)
{
#if defined(__aarch64__)
    if (n == 0)
        return 0;
    asm volatile("1: subs %0, %0, #1\n"
                 "   b.ne 1b\n"
                 : "+r"(n)
                 :
                 : "cc");
#else
    for (uint64_t i = 0; i < n; i++)
        keep(i);
#endif
    return n;
}

struct Operation {
    std::string name;
    uint64_t (*run)(uint64_t n);
    uint64_t max_n;  // 0: any
};

struct Table {
    std::vector<Operation> operations{{"calibration/2 instructions", calibration, 0}};

    template <class Kind, class Step, class V>
    void add(const std::string &name)
    {
        operations.push_back({name, Count<Kind>::template run<Step, V>, Count<Kind>::kMaxN});
    }
};

}  // namespace
}  // namespace zr_bench

int main(int argc, char **argv)
{
    using namespace zr_bench;
    Table table;
    add_operations(table);
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        for (const Operation &op : table.operations)
            printf("%s\n", op.name.c_str());
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: zr_insn_count OPERATION N | list\n");
        return 2;
    }
    const uint64_t n = strtoull(argv[2], nullptr, 10);
    for (const Operation &op : table.operations) {
        if (op.name != argv[1])
            continue;
        if (op.max_n != 0 && n > op.max_n) {
            fprintf(stderr, "%s: at most %llu\n", op.name.c_str(),
                    static_cast<unsigned long long>(op.max_n));
            return 2;
        }
        // What the loop left is kept, not printed: printing it would cost
        // more at 2N than at N when it has more digits there.
        keep(op.run(n));
        printf("%s %llu\n", op.name.c_str(), static_cast<unsigned long long>(n));
        return 0;
    }
    fprintf(stderr, "unknown operation: %s\n", argv[1]);
    return 2;
}
