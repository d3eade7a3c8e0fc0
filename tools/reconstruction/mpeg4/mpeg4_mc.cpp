// SPDX-License-Identifier: BSD-2-Clause
// Quarter-sample prediction, the warp of global motion compensation and a
// macroblock's prediction from its vectors, by frame or by field.
#include "reconstruction/mpeg4/mpeg4_mc.h"

#include <algorithm>
#include <cstring>

#include "reconstruction/dsp/dsp.h"
#include "reconstruction/family.h"
#include "reconstruction/mc.h"

namespace decode::mpeg4 {

void predictQuarterSample(const Plane &ref, int x, int y, int mvx, int mvy, int size, int rounding,
                          uint8_t *dst, int dstStride, bool average)
{
    static const dsp::Table &t = dsp::table();
    const int px = x + (mvx >> 2), py = y + (mvy >> 2);
    const int fx = mvx & 3, fy = mvy & 3;
    const int n = size + 1;
    const int b = ref.border;
    if (px >= -b && px + n <= ref.width + b && py >= -b && py + n <= ref.height + b) [[likely]] {
        // Within the border, which holds the extended edges already.
        const uint8_t *src = ref.at(px, py);
        if (!(fx | fy))
            t.halfSample[average](dst, dstStride, src, ref.stride, size, 0, 0, 0);
        else
            dsp::quarterSample(t, dst, dstStride, src, ref.stride, size, fx, fy, rounding, average);
        return;
    }
    uint8_t gathered[17][17];
    t.emulateEdge(gathered[0], 17, ref.at(0, 0), ref.stride, ref.width, ref.height, px, py, n, n);
    dsp::quarterSample(t, dst, dstStride, gathered[0], 17, size, fx, fy, rounding, average);
}

void warpBlock(const Plane &ref, const Warp &w, int size, uint8_t *dst, int dstStride)
{
    dsp::table().warp(dst, dstStride, ref.at(0, 0), ref.stride, ref.width, ref.height,
                      {w.ox, w.oy, w.dxx, w.dxy, w.dyx, w.dyy, w.shift, w.rounder}, size);
}

namespace {

// Asks for the lines that the macroblock four to the right reads if its
// vector is mv as well, so that they are in the cache by then: every other
// row of its luma and chroma blocks (of 17 and 9 with the interpolation's
// extra row), the even rows from a macroblock at an even mbx, the odd ones
// from an odd mbx. Four macroblocks span 64 luma samples, a cache line or
// two, so each row of a line is asked for twice, the first time two to
// four macroblocks before it is read, and comes from memory in the time
// they take; the repeat, which costs next to nothing, catches a request
// the first ask lost. (Asking for every row in every call was no faster on
// the host and twice the instructions; asking once, each row by one of
// four calls, some 5 % slower on 1080p ASP.) The rows are held inside the
// border, which the chroma planes share.
// Inline in the caller: GCC takes a function that does no more than
// prefetch to have no effect, and drops its calls.
//
// On AArch64, where the decoder's instructions are counted and a cache's
// gain cannot be measured here, a lighter form: four luma rows and one
// chroma row a call, the row offset by mbx, so that four macroblocks (eight
// for chroma) ask for the rows of a line once each; nothing of cur. (The
// form above took some 0.3 M instructions more a 720p P-VOP.)
#if defined(__aarch64__)
constexpr bool kPrefetchDestination = false;
[[gnu::always_inline]] inline void prefetchReference(const Picture &ref, int mbx, int mby, Mv mv,
                                                     bool quarter)
{
    const int shift = quarter ? 2 : 1;
    const Plane &l = ref.y, &c = ref.u;
    const int x = std::clamp(mbx * 16 + (mv.x >> shift) + 64, -l.border, l.width + l.border - 1);
    const int y =
        std::clamp(mby * 16 + (mv.y >> shift) + (mbx & 3) * 4, -l.border, l.height + l.border - 4);
    const uint8_t *row = l.at(x, y);
    for (int r = 0; r < 4; ++r)
        __builtin_prefetch(row + r * l.stride);
    const int cx = std::clamp(x / 2, -c.border, c.width + c.border - 1);
    const int cy = std::clamp((mby * 16 + (mv.y >> shift)) / 2 + (mbx & 7), -c.border,
                              c.height + c.border - 1);
    const std::ptrdiff_t at = c.at(cx, cy) - c.storage.data();
    __builtin_prefetch(ref.u.storage.data() + at);
    __builtin_prefetch(ref.v.storage.data() + at);
}
#else
constexpr bool kPrefetchDestination = true;
[[gnu::always_inline]] inline void prefetchReference(const Picture &ref, int mbx, int mby, Mv mv,
                                                     bool quarter)
{
    const int shift = quarter ? 2 : 1;
    const Plane &l = ref.y, &c = ref.u;
    const int x = std::clamp(mbx * 16 + (mv.x >> shift) + 64, -l.border, l.width + l.border - 1);
    const int y = std::clamp(mby * 16 + (mv.y >> shift), -l.border, l.height + l.border - 17);
    const int odd = mbx & 1;
    const uint8_t *row = l.at(x, y + odd);
    for (int r = 0; r < 9 - odd; ++r)
        __builtin_prefetch(row + 2 * r * l.stride);
    const int cx = std::clamp(x / 2, -c.border, c.width + c.border - 1);
    const int cy = std::clamp(y / 2, -c.border, c.height + c.border - 9);
    const std::ptrdiff_t at = c.at(cx, cy + odd) - c.storage.data();
    for (int r = 0; r < 5 - odd; ++r) {
        __builtin_prefetch(ref.u.storage.data() + at + 2 * r * c.stride);
        __builtin_prefetch(ref.v.storage.data() + at + 2 * r * c.stride);
    }
}
#endif

// The same for the lines of cur that the macroblock four to the right
// writes, asked for to be written: a picture taken from the pool was last
// touched some pictures ago and is out of the caches, and a store that
// misses holds up the stores behind it.
[[gnu::always_inline]] inline void prefetchDestination(const Picture &cur, int mbx, int mby)
{
    const Plane &l = cur.y, &c = cur.u;
    const int x = std::min(mbx * 16 + 64, l.width + l.border - 1);
    const int odd = mbx & 1;
    const uint8_t *row = l.at(x, mby * 16 + odd);
    for (int r = 0; r < 8; ++r)
        __builtin_prefetch(row + 2 * r * l.stride, 1);
    const std::ptrdiff_t at = c.at(x / 2, mby * 8 + odd) - c.storage.data();
    for (int r = 0; r < 4; ++r) {
        __builtin_prefetch(cur.u.storage.data() + at + 2 * r * c.stride, 1);
        __builtin_prefetch(cur.v.storage.data() + at + 2 * r * c.stride, 1);
    }
}

// Both chroma blocks of macroblock (mbx, mby) displaced by c half samples:
// the planes share their geometry, so one position and one test serve both.
[[gnu::always_inline]] inline void predictChroma(const Picture &ref, Picture &cur, int mbx, int mby,
                                                 Mv c, int rounding, bool average)
{
    const Plane &u = ref.u;
    const int x = mbx * 8, y = mby * 8;
    const int px = x + (c.x >> 1), py = y + (c.y >> 1);
    const unsigned b = static_cast<unsigned>(u.border);
    const unsigned spanX = static_cast<unsigned>(u.width - 9) + 2 * b;
    const unsigned spanY = static_cast<unsigned>(u.height - 9) + 2 * b;
    if (static_cast<unsigned>(px) + b > spanX || static_cast<unsigned>(py) + b > spanY)
        [[unlikely]] {
        for (int p = 1; p < 3; ++p)
            predictHalfSample(ref.plane(p), x, y, c.x, c.y, 8, rounding, cur.plane(p).at(x, y),
                              cur.plane(p).stride, average);
        return;
    }
    static const dsp::Table &t = dsp::table();
    const dsp::HalfSampleFn kernel = t.halfSample[average];
    const std::ptrdiff_t from = u.at(px, py) - u.storage.data();
    const std::ptrdiff_t to = cur.u.at(x, y) - cur.u.storage.data();
    const int fx = c.x & 1, fy = c.y & 1;
    kernel(cur.u.storage.data() + to, cur.u.stride, ref.u.storage.data() + from, u.stride, 8, fx,
           fy, rounding);
    kernel(cur.v.storage.data() + to, cur.v.stride, ref.v.storage.data() + from, u.stride, 8, fx,
           fy, rounding);
}

}  // namespace

void predictMacroblock(const Picture &ref, Picture &cur, int mbx, int mby, const Mv *mv, bool four,
                       bool quarter, int rounding, bool average)
{
    prefetchReference(ref, mbx, mby, mv[0], quarter);
    // The average pass writes what the first one wrote, in the cache.
    if (kPrefetchDestination && !average)
        prefetchDestination(cur, mbx, mby);
    // One vector, or four equal ones, which read the same samples unless
    // they are quarter-sample ones with a fraction (the filter mirrors at
    // each block's edges): the luma in one call. A quarter-sample vector
    // to whole samples is the half-sample one of half its length, the
    // common case of a still background.
    const bool one = !four || (mv[1] == mv[0] && mv[2] == mv[0] && mv[3] == mv[0]);
    if (one && (!quarter || ((mv[0].x | mv[0].y) & 3) == 0)) {
        const Mv h = quarter ? Mv{mv[0].x / 2, mv[0].y / 2} : mv[0];
        const int x = mbx * 16, y = mby * 16;
        predictHalfSample(ref.y, x, y, h.x, h.y, 16, rounding, cur.y.at(x, y), cur.y.stride,
                          average);
        predictChroma(ref, cur, mbx, mby, Mv{chromaOfLuma(h.x), chromaOfLuma(h.y)}, rounding,
                      average);
        return;
    }
    Plane &dst = cur.y;
    for (int b = 0; b < (four ? 4 : 1); ++b) {
        const int x = mbx * 16 + (four ? (b & 1) * 8 : 0);
        const int y = mby * 16 + (four ? (b >> 1) * 8 : 0);
        const int size = four ? 8 : 16;
        if (quarter)
            predictQuarterSample(ref.y, x, y, mv[b].x, mv[b].y, size, rounding, dst.at(x, y),
                                 dst.stride, average);
        else
            predictHalfSample(ref.y, x, y, mv[b].x, mv[b].y, size, rounding, dst.at(x, y),
                              dst.stride, average);
    }
    // The chroma vector, half chroma samples.
    Mv c;
    if (four) {
        int sx = 0, sy = 0;
        for (int i = 0; i < 4; ++i) {
            sx += quarter ? mv[i].x / 2 : mv[i].x;
            sy += quarter ? mv[i].y / 2 : mv[i].y;
        }
        c = Mv{chromaOfLumaSum(sx), chromaOfLumaSum(sy)};
    } else {
        const int x = quarter ? mv[0].x / 2 : mv[0].x;
        const int y = quarter ? mv[0].y / 2 : mv[0].y;
        c = Mv{chromaOfLuma(x), chromaOfLuma(y)};
    }
    predictChroma(ref, cur, mbx, mby, c, rounding, average);
}

void copyMacroblock(const Picture &ref, Picture &cur, int mbx, int mby)
{
    prefetchReference(ref, mbx, mby, Mv{}, false);
    if (kPrefetchDestination)
        prefetchDestination(cur, mbx, mby);
    static const dsp::Table &t = dsp::table();
    const dsp::HalfSampleFn copy = t.halfSample[0];
    const int x = mbx * 16, y = mby * 16;
    copy(cur.y.at(x, y), cur.y.stride, ref.y.at(x, y), ref.y.stride, 16, 0, 0, 0);
    const std::ptrdiff_t at = ref.u.at(x / 2, y / 2) - ref.u.storage.data();
    const std::ptrdiff_t to = cur.u.at(x / 2, y / 2) - cur.u.storage.data();
    copy(cur.u.storage.data() + to, cur.u.stride, ref.u.storage.data() + at, ref.u.stride, 8, 0, 0,
         0);
    copy(cur.v.storage.data() + to, cur.v.stride, ref.v.storage.data() + at, ref.v.stride, 8, 0, 0,
         0);
}

namespace {

// The w x h samples of field refField of p from field position (x, y) on,
// each read position held inside the field (its rows 2 r + refField).
void gatherField(const Plane &p, int refField, int x, int y, int w, int h, uint8_t *buf,
                 int bufStride)
{
    const int rows = p.height / 2;
    for (int r = 0; r < h; ++r) {
        const uint8_t *row = p.at(0, 2 * std::clamp(y + r, 0, rows - 1) + refField);
        for (int c = 0; c < w; ++c)
            buf[r * bufStride + c] = row[std::clamp(x + c, 0, p.width - 1)];
    }
}

// Rows 0..3 of the 8x8 block in `block` into every other row of dst.
void storeChromaField(const uint8_t *block, uint8_t *dst, int dstStride, bool average)
{
    for (int r = 0; r < 4; ++r) {
        uint8_t *d = dst + r * dstStride;
        const uint8_t *s = block + r * 8;
        for (int c = 0; c < 8; ++c)
            d[c] = average ? static_cast<uint8_t>((d[c] + s[c] + 1) >> 1) : s[c];
    }
}

}  // namespace

void predictField(const Picture &ref, Picture &cur, int mbx, int mby, int field, int refField, Mv v,
                  bool quarter, int rounding, bool average)
{
    const int shift = quarter ? 2 : 1;
    const int fx = v.x & (quarter ? 3 : 1), fy = v.y & (quarter ? 3 : 1);
    uint8_t src[9][17];
    gatherField(ref.y, refField, mbx * 16 + (v.x >> shift), mby * 8 + (v.y >> shift), 17, 9, src[0],
                17);
    Plane &y = cur.y;
    uint8_t *dst = y.at(mbx * 16, mby * 16 + field);
    const int dstStride = 2 * y.stride;
    for (int half = 0; half < 2; ++half) {
        const uint8_t *s = src[0] + 8 * half;
        uint8_t *d = dst + 8 * half;
        if (quarter && (fx | fy))
            dsp::quarterSample(dsp::table(), d, dstStride, s, 17, 8, fx, fy, rounding, average);
        else if (average)
            halfSampleAverage(d, dstStride, s, 17, 8, fx, fy, rounding);
        else
            halfSamplePut(d, dstStride, s, 17, 8, fx, fy, rounding);
    }
    const int cx = chromaOfLuma(quarter ? v.x / 2 : v.x);
    const int cy = chromaOfLuma(quarter ? v.y >> 1 : v.y);
    for (int p = 1; p < 3; ++p) {
        uint8_t csrc[9][9], block[8][8];
        gatherField(ref.plane(p), refField, mbx * 8 + (cx >> 1), mby * 4 + (cy >> 1), 9, 9, csrc[0],
                    9);
        halfSamplePut(block[0], 8, csrc[0], 9, 8, cx & 1, cy & 1, rounding);
        Plane &c = cur.plane(p);
        storeChromaField(block[0], c.at(mbx * 8, mby * 8 + field), 2 * c.stride, average);
    }
}

}  // namespace decode::mpeg4
