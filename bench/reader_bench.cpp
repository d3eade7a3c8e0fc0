// Per-operation costs of the bit reader, each called as a decoder calls it
// (through the shared object's symbols), beside the floor of any exported
// call, the same rule inlined and the byte-at-a-time reader.
#include "bench_support.h"

#include <random>
#include <string>

namespace zr_bench {

namespace {

// The ring holds 65536 bytes, or 524288 bits. The placed readers, the reset offsets and the ring
// itself all take their ranges from this constant.
constexpr size_t kRingBytes = 64 * 1024;

// Entry i of both arrays stands at the same bit of the ring, so the byte-at-a-time peeks see the
// same data as the exported and inlined ones. The seed is fixed, which gives every run the same
// positions.
struct PositionSet {
    Mp4BitReader readers[kPositions];
    ByteReader bytes[kPositions];

    PositionSet()
    {
        std::mt19937 rng(7);
        for (int i = 0; i < kPositions; i++) {
            // The draw is at most 8 * (65536 - 64) - 1 = 523775, which leaves at least 513 bits
            // before the ring's end. The peeks measured here take at most 32 bits, so none of them
            // runs past it.
            uint32_t bit = rng() % (8 * (kRingBytes - 64));
            readers[i] = reader_at_start();
            // The distance is covered in steps of at most 32 bits: a draw of 70 is flushed as 32,
            // 32 and 6, and a draw of 0 leaves the reader at the start.
            for (uint32_t left = bit; left > 0;) {
                uint32_t n = left < 32 ? left : 32;
                Mp4Flushbits(&readers[i], n);
                left -= n;
            }
            bytes[i] = byte_reader_at_start();
            byte_flush(&bytes[i], bit);
        }
    }
};

// The set is built on the first call and shared by every benchmark after that. Callers fetch it
// before their timed loop, so building it is not measured.
const PositionSet &position_set()
{
    static const PositionSet set;
    return set;
}

// Call this after the timed loop, when the iteration count is final. perIteration must equal the
// calls made by the inner loop, or the reported rate is wrong: 1000 iterations of 256 calls are
// 256000 items.
void items(benchmark::State &st, int64_t perIteration)
{
    st.SetItemsProcessed(int64_t(st.iterations()) * perIteration);
}

// --- floors ---------------------------------------------------------------

void floor_single(benchmark::State &st)
{
    Mp4BitReader r = reader_at_start();
    // The argument is hidden from the compiler, so it is passed as a run-time value and not as a
    // known constant.
    const uint32_t n = opaque(3u);
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            benchmark::DoNotOptimize(Mp4Bytealigned(&r, n));
    items(st, kBatch);
}

void floor_positions(benchmark::State &st)
{
    // The call is the same as in floor_single, but the reader's address changes each time. This
    // makes it the floor to set beside the peeks, which walk the same array.
    const Mp4BitReader *rs = positioned_readers();
    const uint32_t n = opaque(3u);
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++)
            benchmark::DoNotOptimize(Mp4Bytealigned(&rs[k], n));
    items(st, kPositions);
}

// --- peeks over many positions --------------------------------------------

template <int N>
void showbits_exported(benchmark::State &st)
{
    // A peek leaves its reader where it was, so the shared readers can be const and each iteration
    // repeats the same positions.
    const Mp4BitReader *rs = positioned_readers();
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++)
            benchmark::DoNotOptimize(Mp4Showbits(&rs[k], N));
    items(st, kPositions);
}

template <int N>
void showbits_inline(benchmark::State &st)
{
    // N is a constant here, so the compiler can fit the inlined peek to that one width.
    const Mp4BitReader *rs = positioned_readers();
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++)
            benchmark::DoNotOptimize(inlined::show(&rs[k], N));
    items(st, kPositions);
}

template <int N>
void showbits_bytewise(benchmark::State &st)
{
    const ByteReader *rs = positioned_byte_readers();
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++)
            benchmark::DoNotOptimize(byte_show(&rs[k], N));
    items(st, kPositions);
}

constexpr int kAlignedBits = 17;  // a resync marker's length

void nextbits_aligned_exported(benchmark::State &st)
{
    const Mp4BitReader *rs = positioned_readers();
    int32_t stuff = 0;
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++)
            benchmark::DoNotOptimize(Mp4NextbitsBytealigned(&rs[k], kAlignedBits, 0, &stuff));
    benchmark::DoNotOptimize(stuff);
    items(st, kPositions);
}

// The stuffing rule written with the inlined peek.
inline uint32_t stuffed_peek_inline(const Mp4BitReader *r, uint32_t n, int32_t *stuffLen)
{
    // c is the number of stuffing bits. On a byte boundary it is 0 unless the next byte is 0x7F,
    // which counts as a full byte of stuffing.
    uint32_t c = zr::bits::bits_to_boundary(r);
    if (c == 0)
        c = zr::bits::peek(r, 8) == 0x7F ? 8 : 0;
    // Stuffing must be a 0 followed by ones: for c = 3 the expected value is (1 << 2) - 1 = 3,
    // bits 011. On a mismatch stuffLen is left unwritten. The error value cannot be mistaken for a
    // 17-bit result, which is at most 0x1FFFF.
    if (c != 0 && zr::bits::peek(r, c) != (1u << (c - 1)) - 1)
        return 0xFFFFFFFF;
    // Stuffing and value are read in one peek and the mask drops the stuffing: c = 3 and n = 17
    // read 20 bits and keep the low 17. As c can be 8, n must not exceed 24 if the peek is to stay
    // within 32 bits.
    uint32_t v = zr::bits::peek(r, c + n) & msk[n];
    *stuffLen = int32_t(c);
    return v;
}

void nextbits_aligned_inline(benchmark::State &st)
{
    const Mp4BitReader *rs = positioned_readers();
    int32_t stuff = 0;
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++)
            benchmark::DoNotOptimize(stuffed_peek_inline(&rs[k], kAlignedBits, &stuff));
    // The loop only writes stuff, so without this use the compiler could drop the stores from the
    // inlined peek.
    benchmark::DoNotOptimize(stuff);
    items(st, kPositions);
}

ZR_BENCH_OPAQUE uint32_t stuffed_peek_bytewise(const ByteReader *r, uint32_t n, int32_t *stuffLen)
{
    // With bit = 5 this gives 3, and with bit = 0 the remainder turns 8 into 0.
    uint32_t c = (8 - r->bit) % 8;
    if (c == 0)
        c = byte_show(r, 8) == 0x7F ? 8 : 0;
    // One read serves both the check and the result: the bits above the low n are the stuffing,
    // the low n are the value.
    uint32_t both = byte_show(r, c + n);
    if (c != 0 && both >> n != (1u << (c - 1)) - 1)
        return 0xFFFFFFFF;
    *stuffLen = int32_t(c);
    return both & msk[n];
}

void nextbits_aligned_bytewise(benchmark::State &st)
{
    const ByteReader *rs = positioned_byte_readers();
    int32_t stuff = 0;
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++)
            benchmark::DoNotOptimize(stuffed_peek_bytewise(&rs[k], kAlignedBits, &stuff));
    benchmark::DoNotOptimize(stuff);
    items(st, kPositions);
}

// --- reads on one reader, as a decoder reads a stream ---------------------

template <int N>
void getbits_exported(benchmark::State &st)
{
    // The reader is set up once and never put back, so each read starts where the previous one
    // ended, across iterations too.
    Mp4BitReader r = reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            benchmark::DoNotOptimize(Mp4Getbits(&r, N));
    items(st, kBatch);
}

template <int N>
void getbits_inline(benchmark::State &st)
{
    Mp4BitReader r = reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            benchmark::DoNotOptimize(inlined::get(&r, N));
    items(st, kBatch);
}

template <int N>
void getbits_bytewise(benchmark::State &st)
{
    ByteReader r = byte_reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            benchmark::DoNotOptimize(byte_get(&r, N));
    items(st, kBatch);
}

void getbits1_exported(benchmark::State &st)
{
    Mp4BitReader r = reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            benchmark::DoNotOptimize(Mp4Getbits1(&r));
    items(st, kBatch);
}

void getbits1_inline(benchmark::State &st)
{
    Mp4BitReader r = reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            benchmark::DoNotOptimize(inlined::get1(&r));
    items(st, kBatch);
}

void getbits1_bytewise(benchmark::State &st)
{
    ByteReader r = byte_reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            benchmark::DoNotOptimize(byte_get1(&r));
    items(st, kBatch);
}

template <int N>
void flushbits_exported(benchmark::State &st)
{
    Mp4BitReader r = reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            Mp4Flushbits(&r, N);
    // A flush returns nothing, so the reader itself is kept once the loop is done.
    benchmark::DoNotOptimize(r);
    items(st, kBatch);
}

template <int N>
void flushbits_inline(benchmark::State &st)
{
    Mp4BitReader r = reader_at_start();
    for (auto _ : st) {
        for (int k = 0; k < kBatch; k++)
            inlined::flush(&r, N);
        // Keeping the position here makes every iteration's result observable, so the compiler
        // cannot merge the flushes of separate iterations into one addition.
        benchmark::DoNotOptimize(r.bitPos);
    }
    benchmark::DoNotOptimize(r);
    items(st, kBatch);
}

template <int N>
void flushbits_bytewise(benchmark::State &st)
{
    ByteReader r = byte_reader_at_start();
    for (auto _ : st)
        for (int k = 0; k < kBatch; k++)
            byte_flush(&r, N);
    benchmark::DoNotOptimize(r);
    items(st, kBatch);
}

// --- repositioning ----------------------------------------------------------

void reset_exported(benchmark::State &st)
{
    Mp4BitReader r = reader_at_start();
    // The offsets are drawn before timing starts, so the generator's cost stays out of the result.
    // They cover every bit of the ring, 0 to 524287, and need not lie on a byte boundary.
    std::mt19937 rng(11);
    uint32_t offsets[kPositions];
    for (uint32_t &o : offsets)
        o = rng() % (8 * kRingBytes);
    for (auto _ : st)
        for (int k = 0; k < kPositions; k++) {
            Mp4ResetSwBitsStatus(&r, offsets[k]);
            benchmark::DoNotOptimize(r.curWord);
        }
    items(st, kPositions);
}

}  // namespace

// Readers hold pointers into this vector, so it must not be resized or changed once built. It is
// static and handed out as const, which keeps those pointers valid for all benchmarks.
const std::vector<uint8_t> &random_ring()
{
    static const std::vector<uint8_t> ring = [] {
        std::vector<uint8_t> r(kRingBytes);
        std::mt19937 rng(5);
        for (uint8_t &b : r)
            b = uint8_t(rng());
        return r;
    }();
    return ring;
}

Mp4BitReader reader_at_start()
{
    const std::vector<uint8_t> &ring = random_ring();
    Mp4BitReader r;
    // The last argument is the address of the ring's last byte, not one past it.
    Mp4Initbits(&r, ring.data(), uint32_t(ring.size()), ring.data(), ring.data() + ring.size() - 1);
    return r;
}

ByteReader byte_reader_at_start()
{
    const std::vector<uint8_t> &ring = random_ring();
    return ByteReader{ring.data(), uint32_t(ring.size()), 0, 0};
}

// Both pointers lead into the one static set: they stay valid between benchmarks, and callers must
// not free them.
const Mp4BitReader *positioned_readers() { return position_set().readers; }
const ByteReader *positioned_byte_readers() { return position_set().bytes; }

// The names match those add_operations gives in operations.h, so timings and instruction counts
// can be paired by name. A rename has to be made in both places.
void register_reader_benchmarks()
{
    add("floor/Mp4Bytealigned", floor_single);
    add("floor/Mp4Bytealigned@positions", floor_positions);

    add("Mp4Showbits(12)/exported", showbits_exported<12>);
    add("Mp4Showbits(12)/inline", showbits_inline<12>);
    add("Mp4Showbits(12)/bytewise", showbits_bytewise<12>);
    add("Mp4Showbits(32)/exported", showbits_exported<32>);
    add("Mp4Showbits(32)/inline", showbits_inline<32>);
    add("Mp4Showbits(32)/bytewise", showbits_bytewise<32>);

    // The width in each name is typed by hand beside the template argument, and nothing checks
    // that the two agree.
    add("Mp4Getbits(1)/exported", getbits_exported<1>);
    add("Mp4Getbits(1)/inline", getbits_inline<1>);
    add("Mp4Getbits(1)/bytewise", getbits_bytewise<1>);
    add("Mp4Getbits(5)/exported", getbits_exported<5>);
    add("Mp4Getbits(5)/inline", getbits_inline<5>);
    add("Mp4Getbits(5)/bytewise", getbits_bytewise<5>);
    add("Mp4Getbits(12)/exported", getbits_exported<12>);
    add("Mp4Getbits(12)/inline", getbits_inline<12>);
    add("Mp4Getbits(12)/bytewise", getbits_bytewise<12>);
    add("Mp4Getbits(32)/exported", getbits_exported<32>);
    add("Mp4Getbits(32)/inline", getbits_inline<32>);
    add("Mp4Getbits(32)/bytewise", getbits_bytewise<32>);

    add("Mp4Getbits1/exported", getbits1_exported);
    add("Mp4Getbits1/inline", getbits1_inline);
    add("Mp4Getbits1/bytewise", getbits1_bytewise);

    add("Mp4Flushbits(5)/exported", flushbits_exported<5>);
    add("Mp4Flushbits(5)/inline", flushbits_inline<5>);
    add("Mp4Flushbits(5)/bytewise", flushbits_bytewise<5>);
    add("Mp4Flushbits(32)/exported", flushbits_exported<32>);
    add("Mp4Flushbits(32)/inline", flushbits_inline<32>);
    add("Mp4Flushbits(32)/bytewise", flushbits_bytewise<32>);

    // The 17 in these names likewise has to follow kAlignedBits.
    add("Mp4NextbitsBytealigned(17)/exported", nextbits_aligned_exported);
    add("Mp4NextbitsBytealigned(17)/inline", nextbits_aligned_inline);
    add("Mp4NextbitsBytealigned(17)/bytewise", nextbits_aligned_bytewise);

    add("Mp4ResetSwBitsStatus/exported", reset_exported);
}

}  // namespace zr_bench
