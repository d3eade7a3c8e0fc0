// SPDX-License-Identifier: BSD-2-Clause
// H.263's inverse quantisation from the scan order: level by level for a
// sparse block; on AArch64 a dense block's 64 levels moved to their places
// by table lookups and dequantised eight at a time.
#include "reconstruction/h263/h263_dequant.h"

#include <array>
#include <bit>

#include "reconstruction/family.h"
#include "syntax/coefficients.h"
#include "zrmpeg4base.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace decode::h263 {

namespace {

uint64_t dequantiseEach(const int16_t levels[64], uint64_t coded, int q, int16_t block[64])
{
    inspect::clearLevels(block);
    uint64_t nonzero = 0;
    for (; coded; coded &= coded - 1) {
        const int k = std::countr_zero(coded);
        const int pos = mp4_zig_zag_scan[k];
        block[pos] = static_cast<int16_t>(dequantH263(levels[k], q));
        nonzero |= uint64_t{1} << pos;
    }
    return nonzero;
}

#if defined(__ARM_NEON)

// Blocks with at least this many levels take the vector path: it costs
// about what this many levels one at a time do.
constexpr int kDenseEvents = 8;

// For each row of the block, the bytes of the levels that belong in it:
// low gathers from the first 32 levels (64 bytes), high, 64 less, from the
// last 32 (an index of the first half is out of its range there, and keeps
// what low found).
struct RowGather {
    uint8_t low[8][16];
    uint8_t high[8][16];
};

const RowGather &zigzagGather()
{
    static const RowGather gather = [] {
        RowGather g{};
        std::array<int, 64> scanIndex{};
        for (int k = 0; k < 64; ++k)
            scanIndex[static_cast<std::size_t>(mp4_zig_zag_scan[k])] = k;
        for (int pos = 0; pos < 64; ++pos) {
            const int byte = 2 * scanIndex[static_cast<std::size_t>(pos)];
            for (int half = 0; half < 2; ++half) {
                g.low[pos / 8][2 * (pos % 8) + half] = static_cast<uint8_t>(byte + half);
                g.high[pos / 8][2 * (pos % 8) + half] = static_cast<uint8_t>(byte + half - 64);
            }
        }
        return g;
    }();
    return gather;
}

uint64_t dequantiseDense(const int16_t levels[64], int q, int16_t block[64])
{
    const RowGather &g = zigzagGather();
    const auto *bytes = reinterpret_cast<const uint8_t *>(levels);
    const uint8x16x4_t first = {
        {vld1q_u8(bytes), vld1q_u8(bytes + 16), vld1q_u8(bytes + 32), vld1q_u8(bytes + 48)}};
    const uint8x16x4_t second = {
        {vld1q_u8(bytes + 64), vld1q_u8(bytes + 80), vld1q_u8(bytes + 96), vld1q_u8(bytes + 112)}};
    const int16x8_t offset = vdupq_n_s16(static_cast<int16_t>(h263Offset(q)));
    const auto twoQ = static_cast<int16_t>(2 * q);
    static constexpr uint8_t kBit[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bit = vld1q_u8(kBit);
    // Each byte: the bit of a nonzero value of its row, at its column.
    uint8x16_t rowBits[4];
    for (int r = 0; r < 8; r += 2) {
        uint8x8_t nonzero[2];
        for (int j = 0; j < 2; ++j) {
            uint8x16_t v = vqtbl4q_u8(first, vld1q_u8(g.low[r + j]));
            v = vqtbx4q_u8(v, second, vld1q_u8(g.high[r + j]));
            const int16x8_t l = vreinterpretq_s16_u8(v);
            // sign(l) (2 |l| q + offset), 0 for 0: l 2q, and the offset
            // negated where l is negative and cleared where it is 0.
            const int16x8_t s = vshrq_n_s16(l, 15);
            const uint16x8_t nz = vtstq_s16(l, l);
            const int16x8_t off =
                vandq_s16(vsubq_s16(veorq_s16(offset, s), s), vreinterpretq_s16_u16(nz));
            vst1q_s16(block + 8 * (r + j), vaddq_s16(vmulq_n_s16(l, twoQ), off));
            nonzero[j] = vmovn_u16(nz);
        }
        rowBits[r / 2] = vandq_u8(vcombine_u8(nonzero[0], nonzero[1]), bit);
    }
    // Three rounds of pairwise sums leave each row's bits in a byte.
    const uint8x16_t a = vpaddq_u8(rowBits[0], rowBits[1]);
    const uint8x16_t b = vpaddq_u8(rowBits[2], rowBits[3]);
    const uint8x16_t c = vpaddq_u8(a, b);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(c, c)), 0);
}

#endif

}  // namespace

uint64_t dequantiseZigzag(const int16_t levels[64], uint64_t coded, int events, int q,
                          int16_t block[64])
{
#if defined(__ARM_NEON)
    if (events >= kDenseEvents)
        return dequantiseDense(levels, q, block);
#else
    (void)events;
#endif
    return dequantiseEach(levels, coded, q, block);
}

}  // namespace decode::h263
