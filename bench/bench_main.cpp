// SPDX-License-Identifier: BSD-2-Clause
// Runs the suite and prints, after Google Benchmark's own table, the cost of
// each operation beside its baselines and the targets as ratios of one run.
//
//   zr_bench [benchmark flags]
//
// Defaults: 7 repetitions of every benchmark, interleaved in random order.
#include "bench_support.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Turns one benchmark run into a comparison of operation costs. main puts default flags ahead of
// the user's, registers the benchmarks and runs them with a RatioReporter, which fills its figures
// map as results arrive. print_ratios then reads that map by benchmark name, so it has to come
// after the run, and the names it builds must match the registered ones exactly. A benchmark
// without figures reads as 0 ns, ratio turns that into 0, and a target whose value is 0 counts as
// missed.
struct Figures {
    double nsPerItem = 0;
    double codesPerSecond = 0;
    double bitsPerSecond = 0;
};

// Google Benchmark's console table (the median of the repetitions), keeping
// for the ratios the figures of the fastest repetition of every benchmark:
// on a shared machine the other load only ever adds time, and the
// repetitions of all benchmarks are interleaved, so that a burst of it
// does not fall on one benchmark alone.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the name given at registration, such as "Mp4Getbits(12)/exported", because
    // print_ratios looks entries up by that string.
    std::map<std::string, Figures> figures;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            // Aggregates are computed over the repetitions, so they are at most displayed and
            // never reach keep(), which wants single measurements.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    shown.push_back(run);
                continue;
            }
            // A benchmark run once has no median to show, so its single run is printed instead.
            if (run.repetitions <= 1)
                shown.push_back(run);
            if (run.error_occurred) {
                shown.push_back(run);
                // Skipping keep() means a failed repetition cannot supply the fastest time.
                continue;
            }
            keep(run);
        }
        // A batch made up solely of successful single repetitions of a repeated benchmark leaves
        // nothing to print.
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // Converts the items_per_second counter to nanoseconds per item: 5e8 items per second becomes
    // 1e9 / 5e8 = 2 ns. The three figures stored together come from the same repetition, the one
    // with the lowest time so far.
    void keep(const Run &run)
    {
        auto get = [&](const char *counter) {
            auto it = run.counters.find(counter);
            return it == run.counters.end() ? 0.0 : double(it->second);
        };
        double ips = get("items_per_second");
        // A missing counter reads as 0 and leaves no entry, which also keeps the division below
        // from dividing by zero.
        if (ips <= 0)
            return;
        std::string name = run.run_name.function_name;
        auto it = figures.find(name);
        if (it != figures.end() && it->second.nsPerItem <= 1e9 / ips)
            return;
        figures[name] = Figures{1e9 / ips, get("codes/s"), get("bits/s")};
    }

    // Gives 0 for a benchmark with no figures, for example one excluded by a filter flag.
    double ns(const std::string &name) const
    {
        auto it = figures.find(name);
        return it == figures.end() ? 0 : it->second.nsPerItem;
    }
};

// Gives 0, meaning no ratio, unless both times were measured, so a missing baseline never divides
// by zero.
double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : 0; }

// Cuts at the last slash: "Mp4Getbits(12)/exported" gives "Mp4Getbits(12)", and
// "floor/Mp4Bytealigned" gives "floor", which print_ratios treats as a special case.
std::string operation_of(const std::string &name)
{
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(0, slash);
}

// The floor an operation is compared with: peeks run over many positions,
// reads on one reader.
std::string floor_for(const std::string &op)
{
    // rfind with position 0 is a prefix test, so one comparison covers the operation at any width.
    if (op.rfind("Mp4Showbits", 0) == 0 || op.rfind("Mp4NextbitsBytealigned", 0) == 0)
        return "floor/Mp4Bytealigned@positions";
    return "floor/Mp4Bytealigned";
}

void print_ratios(const RatioReporter &rep)
{
    std::printf("\nns per operation (fastest repetition); ratios within this run\n");
    std::printf("%-30s %9s %9s %9s  %8s %8s %10s\n", "operation", "exported", "inline", "bytewise",
                "/floor", "/inline", "bytewise/");
    std::printf("%-30s %9s %9s %9s  %8s %8s %10s\n", "", "ns", "ns", "ns", "", "", "exported");
    std::vector<std::string> done;
    // The first variant met of an operation prints the row for all three variants, and done
    // suppresses the row for the later ones. Rows therefore follow registration order, and a
    // variant without figures shows as 0.00.
    for (const std::string &name : zr_bench::registered()) {
        std::string op = operation_of(name);
        if (op == "floor") {
            std::printf("%-30s %9.2f\n", name.c_str(), rep.ns(name));
            continue;
        }
        bool seen = false;
        for (const std::string &d : done)
            seen = seen || d == op;
        if (seen)
            continue;
        done.push_back(op);
        double ex = rep.ns(op + "/exported");
        double in = rep.ns(op + "/inline");
        double by = rep.ns(op + "/bytewise");
        // The first two ratios are costs of the exported call, so lower is better; the last is
        // bytewise over exported, so above 1 the exported call is faster.
        std::printf("%-30s %9.2f %9.2f %9.2f  %8.2f %8.2f %10.2f\n", op.c_str(), ex, in, by,
                    ratio(ex, rep.ns(floor_for(op))), ratio(ex, in), ratio(by, ex));
    }

    std::printf("\ncoefficient stream: %s\n", zr_bench::coefficient_stream_summary().c_str());
    std::printf("coefficient decoding            Mcodes/s    Mbit/s\n");
    for (const std::string &name : zr_bench::registered()) {
        auto it = rep.figures.find(name);
        if (it == rep.figures.end())
            continue;
        const Figures &f = it->second;
        // Benchmarks that set no codes/s counter have 0 here and are left out of this table.
        if (f.codesPerSecond > 0)
            std::printf("%-30s %10.1f %9.1f\n", name.c_str(), f.codesPerSecond / 1e6,
                        f.bitsPerSecond / 1e6);
    }

    // atMost picks the direction of the test: true for a cost that must stay at or below limit,
    // false for a speedup that must reach it.
    struct Target {
        std::string what;
        double value;
        bool atMost;
        double limit;
    };
    const std::string floor1 = "floor/Mp4Bytealigned";
    std::vector<Target> targets = {
        {"Mp4Showbits(12) / floor@positions",
         ratio(rep.ns("Mp4Showbits(12)/exported"), rep.ns(floor1 + "@positions")), true, 1.15},
    };
    for (int n : {1, 5, 12, 32}) {
        std::string op = "Mp4Getbits(" + std::to_string(n) + ")";
        targets.push_back(
            {op + " / floor", ratio(rep.ns(op + "/exported"), rep.ns(floor1)), true, 1.6});
    }
    targets.push_back({"Mp4VldTableB17 / floor",
                       ratio(rep.ns("Mp4VldTableB17/exported"), rep.ns(floor1)), true, 1.6});
    // With bytewise at 6.0 ns and exported at 1.5 ns the value is 4.0, which meets the lower bound
    // of 3.0.
    for (int n : {12, 32}) {
        std::string op = "Mp4Getbits(" + std::to_string(n) + ")";
        targets.push_back({"bytewise / " + op,
                           ratio(rep.ns(op + "/bytewise"), rep.ns(op + "/exported")), false, 3.0});
    }
    std::printf("\ntargets\n");
    int missed = 0;
    for (const Target &t : targets) {
        // The test for a positive value comes first because an unmeasured ratio of 0 would
        // otherwise satisfy an upper bound.
        bool ok = t.value > 0 && (t.atMost ? t.value <= t.limit : t.value >= t.limit);
        missed += !ok;
        std::printf("%-36s %6.2f  %s %.2f  %s\n", t.what.c_str(), t.value,
                    t.atMost ? "<=" : ">=", t.limit, ok ? "met" : "MISSED");
    }
    std::printf("%d of %zu targets met\n", int(targets.size()) - missed, targets.size());
}

}  // namespace

int main(int argc, char **argv)
{
    // The defaults go before the user's arguments because flags are parsed in order and a later
    // one overrides an earlier one.
    std::vector<char *> args = {argv[0]};
    // Initialize takes an array of char pointers, so the default flags are writable arrays and not
    // string literals.
    static char minTime[] = "--benchmark_min_time=0.05";
    static char reps[] = "--benchmark_repetitions=7";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.push_back(minTime);
    args.push_back(reps);
    args.push_back(interleave);
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    int n = int(args.size());
    // Removes the flags it recognises and lowers n to match, so the check below sees just the
    // leftovers.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    zr_bench::register_benchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(reporter);
    benchmark::Shutdown();
    // Missed targets show up in the printed table alone; the exit status stays 0.
    return 0;
}
