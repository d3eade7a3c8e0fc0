// zr_insn_count OPERATION N: runs one benchmarked operation N times, for an
// instruction count taken from outside (scripts/bench-aarch64.sh runs it
// under qemu-user with bench/qemu_insn_plugin.c, at N and 2N: the
// difference over N is the operation's instructions, setup and exit
// cancelled out). The operations and their loops are those of zr_bench
// (reader_bench.cpp, coefficient_bench.cpp), without Google Benchmark,
// which is not there for the target: each exported operation through the
// shared object's symbols, beside the floor (Mp4Bytealigned) in the same
// loop shape, the same rules inlined and the byte-at-a-time reader.
// `zr_insn_count list` prints the operations.
#include "baselines.h"
#include "coefficient_ops.h"
#include "coefficient_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace zr_bench {
namespace {

// Keeps a value alive without a memory access.
template <class T>
inline void keep(const T &v)
{
    asm volatile("" : : "r"(v));
}

template <class T>
inline T opaque(T v)
{
    asm volatile("" : "+r"(v));
    return v;
}

constexpr size_t kRingBytes = 64 * 1024;
constexpr int kPositions = 256;
constexpr size_t kEvents = 1 << 16;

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

Mp4BitReader reader_over(const std::vector<uint8_t> &ring)
{
    Mp4BitReader r;
    Mp4Initbits(&r, ring.data(), uint32_t(ring.size()), ring.data(), ring.data() + ring.size() - 1);
    return r;
}

ByteReader byte_reader_over(const std::vector<uint8_t> &ring)
{
    return ByteReader{ring.data(), uint32_t(ring.size()), 0, 0};
}

struct PositionSet {
    Mp4BitReader readers[kPositions];
    ByteReader bytes[kPositions];
    PositionSet()
    {
        std::mt19937 rng(7);
        for (int i = 0; i < kPositions; i++) {
            uint32_t bit = rng() % (8 * (kRingBytes - 64));
            readers[i] = reader_over(random_ring());
            for (uint32_t left = bit; left > 0;) {
                uint32_t n = left < 32 ? left : 32;
                Mp4Flushbits(&readers[i], n);
                left -= n;
            }
            bytes[i] = byte_reader_over(random_ring());
            byte_flush(&bytes[i], bit);
        }
    }
};

const PositionSet &positions()
{
    static const PositionSet set;
    return set;
}

const CoefficientStream &stream()
{
    static const CoefficientStream s = make_coefficient_stream(ZR_B17_CODE_LIST, kEvents, 1);
    return s;
}

const CoefficientStream &events_only()
{
    static const CoefficientStream s =
        make_coefficient_stream(ZR_B17_CODE_LIST, kEvents, 2, /*withEscapes=*/false);
    return s;
}

using Run = uint64_t (*)(uint64_t n);

// --- floors, peeks, reads -------------------------------------------------

uint64_t floor_single(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    const uint32_t k = opaque(3u);
    for (uint64_t i = 0; i < n; i++)
        keep(Mp4Bytealigned(&r, k));
    return 0;
}

uint64_t floor_positions(uint64_t n)
{
    const Mp4BitReader *rs = positions().readers;
    const uint32_t k = opaque(3u);
    for (uint64_t i = 0; i < n; i++)
        keep(Mp4Bytealigned(&rs[i % kPositions], k));
    return 0;
}

template <int N>
uint64_t show_exported(uint64_t n)
{
    const Mp4BitReader *rs = positions().readers;
    for (uint64_t i = 0; i < n; i++)
        keep(Mp4Showbits(&rs[i % kPositions], N));
    return 0;
}

template <int N>
uint64_t show_inline(uint64_t n)
{
    const Mp4BitReader *rs = positions().readers;
    for (uint64_t i = 0; i < n; i++)
        keep(inlined::show(&rs[i % kPositions], N));
    return 0;
}

template <int N>
uint64_t show_bytewise(uint64_t n)
{
    const ByteReader *rs = positions().bytes;
    for (uint64_t i = 0; i < n; i++)
        keep(byte_show(&rs[i % kPositions], N));
    return 0;
}

constexpr int kAlignedBits = 17;

inline uint32_t stuffed_peek_inline(const Mp4BitReader *r, uint32_t n, int32_t *stuffLen)
{
    uint32_t c = zr::bits::bits_to_boundary(r);
    if (c == 0)
        c = zr::bits::peek(r, 8) == 0x7F ? 8 : 0;
    if (c != 0 && zr::bits::peek(r, c) != (1u << (c - 1)) - 1)
        return 0xFFFFFFFF;
    uint32_t v = zr::bits::peek(r, c + n) & msk[n];
    *stuffLen = int32_t(c);
    return v;
}

ZR_BENCH_OPAQUE uint32_t stuffed_peek_bytewise(const ByteReader *r, uint32_t n, int32_t *stuffLen)
{
    uint32_t c = (8 - r->bit) % 8;
    if (c == 0)
        c = byte_show(r, 8) == 0x7F ? 8 : 0;
    uint32_t both = byte_show(r, c + n);
    if (c != 0 && both >> n != (1u << (c - 1)) - 1)
        return 0xFFFFFFFF;
    *stuffLen = int32_t(c);
    return both & msk[n];
}

uint64_t nextbits_exported(uint64_t n)
{
    const Mp4BitReader *rs = positions().readers;
    int32_t stuff = 0;
    for (uint64_t i = 0; i < n; i++)
        keep(Mp4NextbitsBytealigned(&rs[i % kPositions], kAlignedBits, 0, &stuff));
    return uint64_t(stuff);
}

uint64_t nextbits_inline(uint64_t n)
{
    const Mp4BitReader *rs = positions().readers;
    int32_t stuff = 0;
    for (uint64_t i = 0; i < n; i++)
        keep(stuffed_peek_inline(&rs[i % kPositions], kAlignedBits, &stuff));
    return uint64_t(stuff);
}

uint64_t nextbits_bytewise(uint64_t n)
{
    const ByteReader *rs = positions().bytes;
    int32_t stuff = 0;
    for (uint64_t i = 0; i < n; i++)
        keep(stuffed_peek_bytewise(&rs[i % kPositions], kAlignedBits, &stuff));
    return uint64_t(stuff);
}

template <int N>
uint64_t get_exported(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        keep(Mp4Getbits(&r, N));
    return r.bitPos;
}

template <int N>
uint64_t get_inline(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        keep(inlined::get(&r, N));
    return r.bitPos;
}

template <int N>
uint64_t get_bytewise(uint64_t n)
{
    ByteReader r = byte_reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        keep(byte_get(&r, N));
    return r.bit;
}

uint64_t get1_exported(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        keep(Mp4Getbits1(&r));
    return r.bitPos;
}

uint64_t get1_inline(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        keep(inlined::get1(&r));
    return r.bitPos;
}

uint64_t get1_bytewise(uint64_t n)
{
    ByteReader r = byte_reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        keep(byte_get1(&r));
    return r.bit;
}

template <int N>
uint64_t flush_exported(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        Mp4Flushbits(&r, N);
    return r.bitPos + r.curWord;
}

template <int N>
uint64_t flush_inline(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++) {
        inlined::flush(&r, N);
        keep(r.bitPos);
    }
    return r.bitPos + r.curWord;
}

template <int N>
uint64_t flush_bytewise(uint64_t n)
{
    ByteReader r = byte_reader_over(random_ring());
    for (uint64_t i = 0; i < n; i++)
        byte_flush(&r, N);
    return r.bit + r.byte;
}

uint64_t reset_exported(uint64_t n)
{
    Mp4BitReader r = reader_over(random_ring());
    static const std::vector<uint32_t> offsets = [] {
        std::mt19937 rng(11);
        std::vector<uint32_t> o(kPositions);
        for (uint32_t &v : o)
            v = rng() % (8 * kRingBytes);
        return o;
    }();
    for (uint64_t i = 0; i < n; i++) {
        Mp4ResetSwBitsStatus(&r, offsets[i % kPositions]);
        keep(r.curWord);
    }
    return r.curWord;
}

// --- coefficients: n lookups or events of the stream (n <= 65536) ----------

uint64_t vld_exported(uint64_t n)
{
    const CoefficientStream &s = stream();
    Mp4BitReader r = reader_over(s.ring);
    const uint16_t *la = s.lookaheads.data();
    for (uint64_t i = 0; i < n; i++)
        keep(Mp4VldTableB17(&r, la[i]));
    return r.bitPos;
}

uint64_t vld_inline(uint64_t n)
{
    const CoefficientStream &s = stream();
    Mp4BitReader r = reader_over(s.ring);
    const uint16_t *la = s.lookaheads.data();
    for (uint64_t i = 0; i < n; i++)
        keep(inlined::vld_b17(&r, la[i]));
    return r.bitPos;
}

uint64_t vld_bytewise(uint64_t n)
{
    const CoefficientStream &s = stream();
    ByteReader r = byte_reader_over(s.ring);
    const uint16_t *la = s.lookaheads.data();
    for (uint64_t i = 0; i < n; i++) {
        const Mp4VlcEntry *e = probe_b17(la[i]);
        byte_flush(&r, uint32_t(e->len));
        keep(e);
    }
    return r.bit;
}

uint64_t vld_sign_exported(uint64_t n)
{
    Mp4BitReader r = reader_over(events_only().ring);
    uint64_t h = 0;
    for (uint64_t i = 0; i < n; i++) {
        const Mp4VlcEntry *e = Mp4VldTableB17(&r, int32_t(Mp4Showbits(&r, 12)));
        h = mix_entry(h, e, Mp4Getbits1(&r));
    }
    return h;
}

uint64_t vld_sign_inline(uint64_t n)
{
    Mp4BitReader r = reader_over(events_only().ring);
    uint64_t h = 0;
    for (uint64_t i = 0; i < n; i++) {
        const Mp4VlcEntry *e = inlined::vld_b17(&r, int32_t(inlined::show(&r, 12)));
        h = mix_entry(h, e, inlined::get1(&r));
    }
    return h;
}

uint64_t vld_sign_bytewise(uint64_t n)
{
    ByteReader r = byte_reader_over(events_only().ring);
    uint64_t h = 0;
    for (uint64_t i = 0; i < n; i++) {
        const Mp4VlcEntry *e = probe_b17(int32_t(byte_show(&r, 12)));
        byte_flush(&r, uint32_t(e->len));
        h = mix_entry(h, e, byte_get1(&r));
    }
    return h;
}

uint64_t decode_exported(uint64_t n)
{
    Mp4BitReader r = reader_over(stream().ring);
    ExportedOps o{&r};
    return decode_events(o, n);
}

uint64_t decode_inline(uint64_t n)
{
    InlineOps o{reader_over(stream().ring), &stream().limits};
    return decode_events(o, n);
}

uint64_t decode_bytewise(uint64_t n)
{
    BytewiseOps o{byte_reader_over(stream().ring), &stream().limits};
    return decode_events(o, n);
}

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
    const char *name;
    Run run;
    uint64_t max_n;  // 0: any
};

const Operation kOperations[] = {
    {"calibration/2 instructions", calibration, 0},
    {"floor/Mp4Bytealigned", floor_single, 0},
    {"floor/Mp4Bytealigned@positions", floor_positions, 0},
    {"Mp4Showbits(12)/exported", show_exported<12>, 0},
    {"Mp4Showbits(12)/inline", show_inline<12>, 0},
    {"Mp4Showbits(12)/bytewise", show_bytewise<12>, 0},
    {"Mp4Showbits(32)/exported", show_exported<32>, 0},
    {"Mp4Showbits(32)/inline", show_inline<32>, 0},
    {"Mp4Showbits(32)/bytewise", show_bytewise<32>, 0},
    {"Mp4Getbits(1)/exported", get_exported<1>, 0},
    {"Mp4Getbits(1)/inline", get_inline<1>, 0},
    {"Mp4Getbits(1)/bytewise", get_bytewise<1>, 0},
    {"Mp4Getbits(5)/exported", get_exported<5>, 0},
    {"Mp4Getbits(5)/inline", get_inline<5>, 0},
    {"Mp4Getbits(5)/bytewise", get_bytewise<5>, 0},
    {"Mp4Getbits(12)/exported", get_exported<12>, 0},
    {"Mp4Getbits(12)/inline", get_inline<12>, 0},
    {"Mp4Getbits(12)/bytewise", get_bytewise<12>, 0},
    {"Mp4Getbits(32)/exported", get_exported<32>, 0},
    {"Mp4Getbits(32)/inline", get_inline<32>, 0},
    {"Mp4Getbits(32)/bytewise", get_bytewise<32>, 0},
    {"Mp4Getbits1/exported", get1_exported, 0},
    {"Mp4Getbits1/inline", get1_inline, 0},
    {"Mp4Getbits1/bytewise", get1_bytewise, 0},
    {"Mp4Flushbits(5)/exported", flush_exported<5>, 0},
    {"Mp4Flushbits(5)/inline", flush_inline<5>, 0},
    {"Mp4Flushbits(5)/bytewise", flush_bytewise<5>, 0},
    {"Mp4Flushbits(32)/exported", flush_exported<32>, 0},
    {"Mp4Flushbits(32)/inline", flush_inline<32>, 0},
    {"Mp4Flushbits(32)/bytewise", flush_bytewise<32>, 0},
    {"Mp4NextbitsBytealigned(17)/exported", nextbits_exported, 0},
    {"Mp4NextbitsBytealigned(17)/inline", nextbits_inline, 0},
    {"Mp4NextbitsBytealigned(17)/bytewise", nextbits_bytewise, 0},
    {"Mp4ResetSwBitsStatus/exported", reset_exported, 0},
    {"Mp4VldTableB17/exported", vld_exported, kEvents},
    {"Mp4VldTableB17/inline", vld_inline, kEvents},
    {"Mp4VldTableB17/bytewise", vld_bytewise, kEvents},
    {"Mp4VldTableB17+sign/exported", vld_sign_exported, kEvents},
    {"Mp4VldTableB17+sign/inline", vld_sign_inline, kEvents},
    {"Mp4VldTableB17+sign/bytewise", vld_sign_bytewise, kEvents},
    {"coefficient loop/exported", decode_exported, kEvents},
    {"coefficient loop/inline", decode_inline, kEvents},
    {"coefficient loop/bytewise", decode_bytewise, kEvents},
};

}  // namespace
}  // namespace zr_bench

int main(int argc, char **argv)
{
    using namespace zr_bench;
    if (argc == 2 && strcmp(argv[1], "list") == 0) {
        for (const Operation &op : kOperations)
            printf("%s\n", op.name);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: zr_insn_count OPERATION N | list\n");
        return 2;
    }
    const uint64_t n = strtoull(argv[2], nullptr, 10);
    for (const Operation &op : kOperations) {
        if (strcmp(op.name, argv[1]) != 0)
            continue;
        if (op.max_n != 0 && n > op.max_n) {
            fprintf(stderr, "%s: at most %llu\n", op.name,
                    static_cast<unsigned long long>(op.max_n));
            return 2;
        }
        printf("%s %llu: %llx\n", op.name, static_cast<unsigned long long>(n),
               static_cast<unsigned long long>(op.run(n)));
        return 0;
    }
    fprintf(stderr, "unknown operation: %s\n", argv[1]);
    return 2;
}
