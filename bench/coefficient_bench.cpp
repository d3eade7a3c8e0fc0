// Coefficient decoding over a long stream of real B-17 codes: the lookup
// alone, the lookup with its sign bit, and the decoder's whole loop with the
// escapes, each beside the inlined rules and the byte-at-a-time reader.
#include "bench_support.h"
#include "coefficient_ops.h"
#include "coefficient_stream.h"

#include <cstdio>
#include <string>

namespace zr_bench {

namespace {

// Times three workloads on B-17 codes, each with an exported, an inlined and a bytewise reader:
// the table lookup alone, lookup plus sign bit, and the full event loop with escapes. They share
// two streams of 65536 events, each built on first use and then only read. Every iteration starts
// a fresh reader at the beginning of the ring, so each pass does the same work. The two decoding
// workloads also fold their events into a checksum, which is compared with the stream's own after
// the timed loop.
constexpr size_t kEvents = 1 << 16;

// The function-local static is built on the first call. The benchmarks bind it before their timed
// loop starts, so generating the stream is not measured.
const CoefficientStream &stream()
{
    static const CoefficientStream s = make_coefficient_stream(ZR_B17_CODE_LIST, kEvents, 1);
    return s;
}

// With no escapes in the stream, each event is one table code followed by a sign bit, which lets
// the sign loops run without an escape branch.
const CoefficientStream &events_only()
{
    static const CoefficientStream s =
        make_coefficient_stream(ZR_B17_CODE_LIST, kEvents, 2, /*withEscapes=*/false);
    return s;
}

// The last argument points at the final byte of the ring, not one past it.
Mp4BitReader reader_over(const CoefficientStream &s)
{
    Mp4BitReader r;
    Mp4Initbits(&r, s.ring.data(), uint32_t(s.ring.size()), s.ring.data(),
                s.ring.data() + s.ring.size() - 1);
    return r;
}

// Starts at byte 0, bit 0. The reader only borrows the ring's memory, so the stream must outlive
// it.
ByteReader byte_reader_over(const CoefficientStream &s)
{
    return ByteReader{s.ring.data(), uint32_t(s.ring.size()), 0, 0};
}

// codes and bits are amounts for one iteration; the counter flag multiplies them by the iteration
// count and divides by the time. With 65536 codes and 1000 iterations per second, codes/s is about
// 65.5 million. SetItemsProcessed takes a total instead, hence the explicit multiplication.
void rates(benchmark::State &st, size_t codes, uint64_t bits)
{
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(codes));
    using benchmark::Counter;
    st.counters["codes/s"] = Counter(double(codes), Counter::kIsIterationInvariantRate);
    st.counters["bits/s"] = Counter(double(bits), Counter::kIsIterationInvariantRate);
}

// --- the lookup alone, fed the look-aheads of the stream in order -----------

void vld_exported(benchmark::State &st)
{
    const CoefficientStream &s = stream();
    const uint16_t *la = s.lookaheads.data();
    // This counts lookups, not events: a type 1 or type 2 escape contributes two look-aheads, one
    // for the escape code and one for the table code after it.
    const size_t n = s.lookaheads.size();
    for (auto _ : st) {
        Mp4BitReader r = reader_over(s);
        for (size_t i = 0; i < n; i++)
            benchmark::DoNotOptimize(Mp4VldTableB17(&r, la[i]));
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(n));
}

void vld_inline(benchmark::State &st)
{
    const CoefficientStream &s = stream();
    const uint16_t *la = s.lookaheads.data();
    const size_t n = s.lookaheads.size();
    for (auto _ : st) {
        // The result depends on the supplied look-ahead alone. The reader is just advanced by code
        // lengths, so it falls behind the look-aheads, as sign bits and the fixed fields of
        // escapes are not consumed here.
        Mp4BitReader r = reader_over(s);
        for (size_t i = 0; i < n; i++)
            benchmark::DoNotOptimize(inlined::vld_b17(&r, la[i]));
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(n));
}

void vld_bytewise(benchmark::State &st)
{
    const CoefficientStream &s = stream();
    const uint16_t *la = s.lookaheads.data();
    const size_t n = s.lookaheads.size();
    for (auto _ : st) {
        ByteReader r = byte_reader_over(s);
        for (size_t i = 0; i < n; i++) {
            // The entry is used without a null test because each look-ahead begins with a code
            // from the list.
            const Mp4VlcEntry *e = probe_b17(la[i]);
            byte_flush(&r, uint32_t(e->len));
            benchmark::DoNotOptimize(e);
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(n));
}

// --- peek, lookup and sign bit over a stream of table codes -----------------

void check(benchmark::State &st, uint64_t got, uint64_t want)
{
    // An error set here marks the run as failed, so a reader that decodes wrongly gets no figures
    // in the ratio tables.
    if (got != want)
        st.SkipWithError("decoded events differ from the stream written");
}

void vld_sign_exported(benchmark::State &st)
{
    const CoefficientStream &s = events_only();
    uint64_t h = 0;
    for (auto _ : st) {
        Mp4BitReader r = reader_over(s);
        // Reset on each pass, so that after the loop h covers exactly one pass and can be compared
        // with the stream's checksum.
        h = 0;
        for (size_t i = 0; i < s.events; i++) {
            // The order matters: the peek leaves the reader in place, the lookup moves it past the
            // code, and only then is the next bit the sign.
            const Mp4VlcEntry *e = Mp4VldTableB17(&r, int32_t(Mp4Showbits(&r, 12)));
            h = mix_entry(h, e, Mp4Getbits1(&r));
        }
    }
    check(st, h, s.checksum);
    rates(st, s.events, s.bits);
}

void vld_sign_inline(benchmark::State &st)
{
    const CoefficientStream &s = events_only();
    uint64_t h = 0;
    for (auto _ : st) {
        Mp4BitReader r = reader_over(s);
        h = 0;
        for (size_t i = 0; i < s.events; i++) {
            const Mp4VlcEntry *e = inlined::vld_b17(&r, int32_t(inlined::show(&r, 12)));
            h = mix_entry(h, e, inlined::get1(&r));
        }
    }
    check(st, h, s.checksum);
    rates(st, s.events, s.bits);
}

void vld_sign_bytewise(benchmark::State &st)
{
    const CoefficientStream &s = events_only();
    uint64_t h = 0;
    for (auto _ : st) {
        ByteReader r = byte_reader_over(s);
        h = 0;
        for (size_t i = 0; i < s.events; i++) {
            // The lookup is split here: the shared probe finds the entry and the bytewise reader
            // does the flush, which must precede reading the sign.
            const Mp4VlcEntry *e = probe_b17(int32_t(byte_show(&r, 12)));
            byte_flush(&r, uint32_t(e->len));
            h = mix_entry(h, e, byte_get1(&r));
        }
    }
    check(st, h, s.checksum);
    rates(st, s.events, s.bits);
}

// --- the whole coefficient loop, escapes included ---------------------------

void decode_exported(benchmark::State &st)
{
    const CoefficientStream &s = stream();
    uint64_t h = 0;
    for (auto _ : st) {
        Mp4BitReader r = reader_over(s);
        ExportedOps o{&r};
        // decode_events gives 0 as soon as it meets an invalid code, and the check after the loop
        // then reports the mismatch.
        h = decode_events(o, s.events);
        benchmark::DoNotOptimize(h);
    }
    check(st, h, s.checksum);
    rates(st, s.events, s.bits);
}

void decode_inline(benchmark::State &st)
{
    const CoefficientStream &s = stream();
    uint64_t h = 0;
    for (auto _ : st) {
        // The limits come from the same stream because its escapes were written with them; other
        // limits would decode different levels and runs and change the checksum.
        InlineOps o{reader_over(s), &s.limits};
        h = decode_events(o, s.events);
        benchmark::DoNotOptimize(h);
    }
    check(st, h, s.checksum);
    rates(st, s.events, s.bits);
}

void decode_bytewise(benchmark::State &st)
{
    const CoefficientStream &s = stream();
    uint64_t h = 0;
    for (auto _ : st) {
        BytewiseOps o{byte_reader_over(s), &s.limits};
        h = decode_events(o, s.events);
        benchmark::DoNotOptimize(h);
    }
    check(st, h, s.checksum);
    rates(st, s.events, s.bits);
}

}  // namespace

// Describes the stream with escapes. As an example, 655 escapes among 65536 events would print as
// 1.00%.
std::string coefficient_stream_summary()
{
    const CoefficientStream &s = stream();
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu events, %zu of them escaped (%.2f%%), %llu bits (%.2f bits per event)",
                  s.events, s.escapes, 100.0 * double(s.escapes) / double(s.events),
                  static_cast<unsigned long long>(s.bits), double(s.bits) / double(s.events));
    return line;
}

// The part after the slash must be exported, inline or bytewise, since the ratio table looks up
// exactly those suffixes. "Mp4VldTableB17/exported" is also read by name for a target, which would
// count as missed if the name changed.
void register_coefficient_benchmarks()
{
    add("Mp4VldTableB17/exported", vld_exported);
    add("Mp4VldTableB17/inline", vld_inline);
    add("Mp4VldTableB17/bytewise", vld_bytewise);
    add("Mp4VldTableB17+sign/exported", vld_sign_exported);
    add("Mp4VldTableB17+sign/inline", vld_sign_inline);
    add("Mp4VldTableB17+sign/bytewise", vld_sign_bytewise);
    add("coefficient loop/exported", decode_exported);
    add("coefficient loop/inline", decode_inline);
    add("coefficient loop/bytewise", decode_bytewise);
}

}  // namespace zr_bench
