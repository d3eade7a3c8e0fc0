// SPDX-License-Identifier: BSD-2-Clause
// The inverse DCT's 32-bit path with SSE2 and AVX2: each pass a product of
// 16-bit samples and 16-bit constants summed in 32 bits (pmaddwd on pairs
// of inputs), the block transposed before each pass so that every lane
// holds one row or column (a block whose coefficients lie in its top left
// 4x4 takes its rows a row at a time, untransposed; the first row alone
// makes every column flat, the first column alone every row, and a DC
// alone is one value). The shape comes from the caller's mask or a look at
// the block. Integer sums in any order are the reference's sums, so the
// results are the reference's bit for bit; blocks the 32-bit path does not
// take (magnitudes summing past 4096) go to the reference. The AVX2 passes
// take the low and high four lanes in one register; the rest is common
// (and SSE2).
#include <immintrin.h>

#include <utility>

#include "reconstruction/dsp/kernels.h"

namespace decode::dsp {

namespace {

// Pairs of constants for pmaddwd: for output x < 4, the even inputs
// (0, 4) and (2, 6), the odd ones (1, 3) and (5, 7); output 7 - x is the
// even part less the odd one.
struct Pass {
    __m128i even04[4], even26[4], odd13[4], odd57[4];
    __m128i even02[4];  // inputs 4..7 known to be zero
};

__m128i pair(int16_t a, int16_t b)
{
    return _mm_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(a)) |
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

Pass passOf(const int16_t m[8][8])
{
    Pass p;
#pragma GCC unroll 16
    for (int x = 0; x < 4; ++x) {
        p.even04[x] = pair(m[x][0], m[x][4]);
        p.even26[x] = pair(m[x][2], m[x][6]);
        p.odd13[x] = pair(m[x][1], m[x][3]);
        p.odd57[x] = pair(m[x][5], m[x][7]);
        p.even02[x] = pair(m[x][0], m[x][2]);
    }
    return p;
}

// A pass of one row (or column) at a time: pairs of its inputs (0, 1),
// (2, 3), (4, 5), (6, 7) against pairs of constants for outputs 0..3 and
// 4..7. The rows' pass of a block whose coefficients lie in its top left
// 4x4 takes the first two pairs.
struct Rows4 {
    __m128i c01[2], c23[2], c45[2], c67[2];
};

inline __m128i pairs4(const int16_t m[8][8], int x0, int k)
{
    alignas(16) int16_t p[8];
    for (int x = 0; x < 4; ++x) {
        p[2 * x] = m[x0 + x][k];
        p[2 * x + 1] = m[x0 + x][k + 1];
    }
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
}

struct Passes {
    Pass row, column;
    Rows4 rows4, column1;  // the rows' constants; the columns' for the first column alone
    Passes()
    {
        const IdctBasis b = idctBasis();
        row = passOf(b.row);
        column = passOf(b.column);
        for (int h = 0; h < 2; ++h) {
            for (const auto &[to, m] : {std::pair{&rows4, b.row}, std::pair{&column1, b.column}}) {
                to->c01[h] = pairs4(m, 4 * h, 0);
                to->c23[h] = pairs4(m, 4 * h, 2);
                to->c45[h] = pairs4(m, 4 * h, 4);
                to->c67[h] = pairs4(m, 4 * h, 6);
            }
        }
    }
};

const Passes kPasses;

inline void transpose(__m128i v[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    v[0] = _mm_unpacklo_epi64(b0, b4);
    v[1] = _mm_unpackhi_epi64(b0, b4);
    v[2] = _mm_unpacklo_epi64(b1, b5);
    v[3] = _mm_unpackhi_epi64(b1, b5);
    v[4] = _mm_unpacklo_epi64(b2, b6);
    v[5] = _mm_unpackhi_epi64(b2, b6);
    v[6] = _mm_unpacklo_epi64(b3, b7);
    v[7] = _mm_unpackhi_epi64(b3, b7);
}

// One pass over inputs 0..3 alone (4..7 known to be zero).
template <int Shift>
inline void passLow(const Pass &c, __m128i v[8])
{
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    const __m128i p02l = _mm_unpacklo_epi16(v[0], v[2]), p02h = _mm_unpackhi_epi16(v[0], v[2]);
    const __m128i p13l = _mm_unpacklo_epi16(v[1], v[3]), p13h = _mm_unpackhi_epi16(v[1], v[3]);
#pragma GCC unroll 16
    for (int x = 0; x < 4; ++x) {
        const __m128i el = _mm_add_epi32(_mm_madd_epi16(p02l, c.even02[x]), round);
        const __m128i eh = _mm_add_epi32(_mm_madd_epi16(p02h, c.even02[x]), round);
        const __m128i ol = _mm_madd_epi16(p13l, c.odd13[x]);
        const __m128i oh = _mm_madd_epi16(p13h, c.odd13[x]);
        v[x] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(el, ol), Shift),
                               _mm_srai_epi32(_mm_add_epi32(eh, oh), Shift));
        v[7 - x] = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(el, ol), Shift),
                                   _mm_srai_epi32(_mm_sub_epi32(eh, oh), Shift));
    }
}

// The rows' pass of rows 0..3 in place, their coefficients in lanes 0..3
// (the rest of the block zero), without a transpose: rows 4..7 stay zero.
inline void rowsLow(const Rows4 &c, __m128i v[8])
{
    const __m128i round = _mm_set1_epi32(1 << 10);
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        const __m128i p01 = _mm_shuffle_epi32(v[y], 0x00), p23 = _mm_shuffle_epi32(v[y], 0x55);
        const __m128i lo = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(p01, c.c01[0]), _mm_madd_epi16(p23, c.c23[0])), round);
        const __m128i hi = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(p01, c.c01[1]), _mm_madd_epi16(p23, c.c23[1])), round);
        v[y] = _mm_packs_epi32(_mm_srai_epi32(lo, 11), _mm_srai_epi32(hi, 11));
    }
}

// The eight outputs of one row (or column) r, all eight inputs, unrounded:
// outputs 0..3 in lo, 4..7 in hi.
inline void oneRow(const Rows4 &c, __m128i r, __m128i &lo, __m128i &hi)
{
    const __m128i p01 = _mm_shuffle_epi32(r, 0x00), p23 = _mm_shuffle_epi32(r, 0x55);
    const __m128i p45 = _mm_shuffle_epi32(r, 0xAA), p67 = _mm_shuffle_epi32(r, 0xFF);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p01, c.c01[0]), _mm_madd_epi16(p23, c.c23[0])),
                       _mm_add_epi32(_mm_madd_epi16(p45, c.c45[0]), _mm_madd_epi16(p67, c.c67[0])));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p01, c.c01[1]), _mm_madd_epi16(p23, c.c23[1])),
                       _mm_add_epi32(_mm_madd_epi16(p45, c.c45[1]), _mm_madd_epi16(p67, c.c67[1])));
}

// The first row alone: every column flat, the row's result rounded as the
// columns round a lone first input, (w + 16) >> 5.
inline __m128i firstRow(__m128i r)
{
    __m128i lo, hi;
    oneRow(kPasses.rows4, r, lo, hi);
    const __m128i round = _mm_set1_epi32(1 << 10);
    const __m128i w = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 11),
                                      _mm_srai_epi32(_mm_add_epi32(hi, round), 11));
    return _mm_srai_epi16(_mm_add_epi16(w, _mm_set1_epi16(16)), 5);
}

// The first column alone: every row flat (each row's result its DC times
// 4); the column's outputs (sum 4 c w + 2^17) >> 18 = (sum c w + 2^15) >>
// 16, lane y for row y.
inline __m128i firstColumn(const __m128i v[8])
{
    const __m128i a =
        _mm_unpacklo_epi32(_mm_unpacklo_epi16(v[0], v[1]), _mm_unpacklo_epi16(v[2], v[3]));
    const __m128i b =
        _mm_unpacklo_epi32(_mm_unpacklo_epi16(v[4], v[5]), _mm_unpacklo_epi16(v[6], v[7]));
    __m128i lo, hi;
    oneRow(kPasses.column1, _mm_unpacklo_epi64(a, b), lo, hi);
    const __m128i round = _mm_set1_epi32(1 << 15);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 16),
                           _mm_srai_epi32(_mm_add_epi32(hi, round), 16));
}

// Lane y of r in every lane.
inline __m128i laneOf(__m128i r, int y)
{
    const __m128i pair = y < 4 ? _mm_unpacklo_epi16(r, r) : _mm_unpackhi_epi16(r, r);
    switch (y & 3) {
    case 0:
        return _mm_shuffle_epi32(pair, 0x00);
    case 1:
        return _mm_shuffle_epi32(pair, 0x55);
    case 2:
        return _mm_shuffle_epi32(pair, 0xAA);
    default:
        return _mm_shuffle_epi32(pair, 0xFF);
    }
}

// One pass over v[k] (input k of every lane's transform): v[x] becomes
// output x, (sum + round) >> Shift.
template <int Shift>
inline void pass(const Pass &c, __m128i v[8])
{
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    const __m128i p04l = _mm_unpacklo_epi16(v[0], v[4]), p04h = _mm_unpackhi_epi16(v[0], v[4]);
    const __m128i p26l = _mm_unpacklo_epi16(v[2], v[6]), p26h = _mm_unpackhi_epi16(v[2], v[6]);
    const __m128i p13l = _mm_unpacklo_epi16(v[1], v[3]), p13h = _mm_unpackhi_epi16(v[1], v[3]);
    const __m128i p57l = _mm_unpacklo_epi16(v[5], v[7]), p57h = _mm_unpackhi_epi16(v[5], v[7]);
#pragma GCC unroll 16
    for (int x = 0; x < 4; ++x) {
        const __m128i el = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(p04l, c.even04[x]), _mm_madd_epi16(p26l, c.even26[x])),
            round);
        const __m128i eh = _mm_add_epi32(
            _mm_add_epi32(_mm_madd_epi16(p04h, c.even04[x]), _mm_madd_epi16(p26h, c.even26[x])),
            round);
        const __m128i ol =
            _mm_add_epi32(_mm_madd_epi16(p13l, c.odd13[x]), _mm_madd_epi16(p57l, c.odd57[x]));
        const __m128i oh =
            _mm_add_epi32(_mm_madd_epi16(p13h, c.odd13[x]), _mm_madd_epi16(p57h, c.odd57[x]));
        v[x] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(el, ol), Shift),
                               _mm_srai_epi32(_mm_add_epi32(eh, oh), Shift));
        v[7 - x] = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(el, ol), Shift),
                                   _mm_srai_epi32(_mm_sub_epi32(eh, oh), Shift));
    }
}

// kLow: every coefficient outside the top left 4x4 is zero.
#define ZR_AVX2 __attribute__((target("avx2")))

ZR_AVX2 inline __m256i pairs(__m128i a, __m128i b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(a, b)),
                                   _mm_unpackhi_epi16(a, b), 1);
}

ZR_AVX2 inline __m256i madd(__m256i a, const __m128i &c)
{
    return _mm256_madd_epi16(a, _mm256_broadcastsi128_si256(c));
}

// pass, both halves of the lanes at once.
template <int Shift>
ZR_AVX2 inline void passAvx2(const Pass &c, __m128i v[8])
{
    const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
    const __m256i p04 = pairs(v[0], v[4]), p26 = pairs(v[2], v[6]);
    const __m256i p13 = pairs(v[1], v[3]), p57 = pairs(v[5], v[7]);
#pragma GCC unroll 16
    for (int x = 0; x < 4; ++x) {
        const __m256i e = _mm256_add_epi32(
            _mm256_add_epi32(madd(p04, c.even04[x]), madd(p26, c.even26[x])), round);
        const __m256i o = _mm256_add_epi32(madd(p13, c.odd13[x]), madd(p57, c.odd57[x]));
        // packs works within 128-bit halves: sum low, difference low | sum
        // high, difference high; the permute puts the sums first.
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(e, o), Shift),
                               _mm256_srai_epi32(_mm256_sub_epi32(e, o), Shift)),
            0xD8);
        v[x] = _mm256_castsi256_si128(packed);
        v[7 - x] = _mm256_extracti128_si256(packed, 1);
    }
}

// passLow, both halves at once.
template <int Shift>
ZR_AVX2 inline void passLowAvx2(const Pass &c, __m128i v[8])
{
    const __m256i round = _mm256_set1_epi32(1 << (Shift - 1));
    const __m256i p02 = pairs(v[0], v[2]), p13 = pairs(v[1], v[3]);
#pragma GCC unroll 16
    for (int x = 0; x < 4; ++x) {
        const __m256i e = _mm256_add_epi32(madd(p02, c.even02[x]), round);
        const __m256i o = madd(p13, c.odd13[x]);
        const __m256i packed = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(e, o), Shift),
                               _mm256_srai_epi32(_mm256_sub_epi32(e, o), Shift)),
            0xD8);
        v[x] = _mm256_castsi256_si128(packed);
        v[7 - x] = _mm256_extracti128_si256(packed, 1);
    }
}

inline void load(const int16_t *block, __m128i v[8])
{
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i)
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 8 * i));
}

// kRow, kColumn: every coefficient outside the first row (column) is zero;
// kLow: outside the top left 4x4.
enum class Kind { kZero, kFlat, kRow, kColumn, kLow, kFull, kReference };

inline bool allZero(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF;
}

// The shape of the block in v.
inline Kind shapeOf(const __m128i v[8])
{
    const __m128i below =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(v[1], v[2]), v[3]),
                     _mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7])));
    const __m128i all = _mm_or_si128(v[0], below);
    if (allZero(all))
        return Kind::kZero;
    if (allZero(_mm_srli_si128(all, 2)))
        return allZero(below) ? Kind::kFlat : Kind::kColumn;
    if (allZero(below))
        return Kind::kRow;
    const __m128i lower = _mm_or_si128(_mm_or_si128(v[4], v[5]), _mm_or_si128(v[6], v[7]));
    return allZero(_mm_or_si128(_mm_unpackhi_epi64(all, all), lower)) ? Kind::kLow : Kind::kFull;
}

// The shape coded names.
inline Kind shapeOf(uint64_t coded)
{
    if (coded <= 1)
        return coded ? Kind::kFlat : Kind::kZero;
    if (!(coded & ~uint64_t{0xFF}))
        return Kind::kRow;
    if (!(coded & ~uint64_t{0x0101010101010101}))
        return Kind::kColumn;
    return coded & ~uint64_t{0x0F0F0F0F} ? Kind::kFull : Kind::kLow;
}

// Whether the block's magnitudes sum to 4096 or less: the reference takes
// its 32-bit path for every such block, coefficients past -2048..2047
// included. As unsigned, max(c, -c) is |c| for every c (32768 for
// -32768), and the saturating sums stop at 65535.
inline bool narrow(const __m128i v[8])
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lanes = zero;
#pragma GCC unroll 16
    for (int i = 0; i < 8; ++i)
        lanes = _mm_adds_epu16(lanes, _mm_max_epi16(v[i], _mm_sub_epi16(zero, v[i])));
    if (!allZero(_mm_subs_epu16(lanes, _mm_set1_epi16(4096))))
        return false;
    __m128i sum = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum) <= 4096;
}

// What the reference does with the block: nothing (all zero), a flat
// value (a DC alone, for any DC), the 32-bit path by shape, or something
// this code leaves to it. The block is loaded into v unless coded says it
// is zero or a DC alone.
inline Kind classify(const int16_t *block, uint64_t coded, __m128i v[8])
{
    Kind kind = shapeOf(coded);
    if (kind == Kind::kZero || kind == Kind::kFlat)
        return kind;
    load(block, v);
    if (coded == kAnyCoded) {
        kind = shapeOf(v);
        if (kind == Kind::kZero || kind == Kind::kFlat)
            return kind;
    }
    return narrow(v) ? kind : Kind::kReference;
}

// The residuals of a block the 32-bit path takes, row by row. Low: only
// the top left 4x4 coefficients may be other than zero, so that the rows'
// pass sees inputs 0..3 of lanes 0..3 and the columns' inputs 0..3.
template <bool Low>
inline void residuals(__m128i v[8])
{
    if (Low) {
        rowsLow(kPasses.rows4, v);
        passLow<18>(kPasses.column, v);
        return;
    }
    transpose(v);
    pass<11>(kPasses.row, v);
    transpose(v);
    pass<18>(kPasses.column, v);
}

template <bool Low>
ZR_AVX2 inline void residualsAvx2(__m128i v[8])
{
    if (Low) {
        rowsLow(kPasses.rows4, v);
        passLowAvx2<18>(kPasses.column, v);
        return;
    }
    transpose(v);
    passAvx2<11>(kPasses.row, v);
    transpose(v);
    passAvx2<18>(kPasses.column, v);
}

// The reference's DC alone, (dc + 4) >> 3 for any DC (the clamps to
// samples make the 64-bit and exact paths' the same).
inline __m128i flat(const int16_t *block)
{
    return _mm_set1_epi16(static_cast<int16_t>((block[0] + 4) >> 3));
}

inline void storeRow(uint8_t *dst, __m128i r)
{
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_packus_epi16(r, r));
}

inline __m128i loadRow(const uint8_t *dst)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst)),
                             _mm_setzero_si128());
}

template <bool Avx2, bool Add>
__attribute__((always_inline)) inline void idct(const int16_t block[64], uint8_t *dst,
                                                ptrdiff_t stride, uint64_t coded)
{
    __m128i v[8];
    const Kind kind = classify(block, coded, v);
    const auto row = [&](int y, __m128i r) {
        uint8_t *p = dst + y * stride;
        storeRow(p, Add ? _mm_add_epi16(loadRow(p), r) : r);
    };
    __m128i r = _mm_setzero_si128();
    switch (kind) {
    case Kind::kReference:
        (Add ? idctAddC : idctPutC)(block, dst, stride, kAnyCoded);
        return;
    case Kind::kZero:
        if (Add)
            return;
        break;
    case Kind::kFlat:
        r = flat(block);
        break;
    case Kind::kRow:
        r = firstRow(v[0]);
        break;
    case Kind::kColumn:
        r = firstColumn(v);
#pragma GCC unroll 16
        for (int y = 0; y < 8; ++y)
            row(y, laneOf(r, y));
        return;
    case Kind::kLow:
    case Kind::kFull:
        if (Avx2)
            kind == Kind::kLow ? residualsAvx2<true>(v) : residualsAvx2<false>(v);
        else
            kind == Kind::kLow ? residuals<true>(v) : residuals<false>(v);
#pragma GCC unroll 16
        for (int y = 0; y < 8; ++y)
            row(y, v[y]);
        return;
    }
#pragma GCC unroll 16
    for (int y = 0; y < 8; ++y)
        row(y, r);
}

}  // namespace

void idctPutSse2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    idct<false, false>(block, dst, stride, coded);
}

void idctAddSse2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    idct<false, true>(block, dst, stride, coded);
}

ZR_AVX2 void idctPutAvx2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    idct<true, false>(block, dst, stride, coded);
}

ZR_AVX2 void idctAddAvx2(const int16_t block[64], uint8_t *dst, ptrdiff_t stride, uint64_t coded)
{
    idct<true, true>(block, dst, stride, coded);
}

}  // namespace decode::dsp
