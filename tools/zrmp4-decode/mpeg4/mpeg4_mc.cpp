/*
 * Builds motion-compensated blocks from a reference plane, by a quarter-sample vector or by an
 * affine warp. The first filters rows, then columns, and gets odd quarters by averaging a half
 * sample with its nearer neighbour; the warp interpolates bilinearly, each pixel on its own. Both
 * extend the picture's edges and keep no state between calls.
 */
#include "mpeg4/mpeg4_mc.h"

#include <algorithm>

namespace decode::mpeg4 {

namespace {

uint8_t clip8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The 8-tap half-sample filter at i + 1/2, i = 0..size - 1, over
// s[0..size], mirrored past both ends (s[-1] = s[0], s[size + 1] = s[size],
// ...): the mirrored line is built once so that each tap is a plain load.
void lowpassLine(const int *s, int size, int rounding, int *h)
{
    int line[17 + 7];
    int *m = line + 3;
    for (int k = 0; k <= size; ++k)
        m[k] = s[k];
    for (int k = 1; k <= 3; ++k) {
        m[-k] = s[k - 1];
        m[size + k] = s[size + 1 - k];
    }
    for (int i = 0; i < size; ++i) {
        const int sum = 20 * (m[i] + m[i + 1]) - 6 * (m[i - 1] + m[i + 2]) +
                        3 * (m[i - 2] + m[i + 3]) - (m[i - 3] + m[i + 4]);
        // The weights sum to 32, hence the shift by 5: a flat line of 100 gives (3200 + 16 -
        // rounding) >> 5 = 100. Sharp edges can overshoot, so the result is clipped.
        h[i] = clip8((sum + 16 - rounding) >> 5);
    }
}

}  // namespace

// The vector counts quarter samples. size is at most 16, the limit of the local arrays; with
// average set, dst must already hold the prediction to blend with.
void predictQuarterSample(const Plane &ref, int x, int y, int mvx, int mvy, int size, int rounding,
                          uint8_t *dst, int dstStride, bool average)
{
    // The shift floors, so the fraction stays in 0..3: mvx = -3 gives -1 plus one quarter.
    const int px = x + (mvx >> 2), py = y + (mvy >> 2);
    const int fx = mvx & 3, fy = mvy & 3;
    const int n = size + 1;
    // The (size + 1)^2 samples the filters read, the edges extended.
    int full[17][17];
    const int b = ref.border;
    if (px >= -b && px + n <= ref.width + b && py >= -b && py + n <= ref.height + b) {
        // Within the border, which holds the extended edges already.
        for (int r = 0; r < n; ++r) {
            const uint8_t *row = ref.at(px, py + r);
            for (int c = 0; c < n; ++c)
                full[r][c] = row[c];
        }
    } else {
        for (int r = 0; r < n; ++r) {
            const uint8_t *row = ref.at(0, std::clamp(py + r, 0, ref.height - 1));
            for (int c = 0; c < n; ++c)
                full[r][c] = row[std::clamp(px + c, 0, ref.width - 1)];
        }
    }
    // With rounding 1 a half goes down: 10 and 11 average to 11 with rounding 0, to 10 with 1.
    auto avg = [&](int a, int b) { return (a + b + 1 - rounding) >> 1; };
    // Horizontal step on every row the vertical step reads.
    int hx[17][17];
    const int rows = fy ? n : size;
    for (int r = 0; r < rows; ++r) {
        int *out = hx[r];
        const int *in = full[r];
        if (fx == 0) {
            for (int i = 0; i < size; ++i)
                out[i] = in[i];
            continue;
        }
        int h[16];
        lowpassLine(in, size, rounding, h);
        // Quarter 3 lies between the half sample and the sample to its right, quarter 1 between it
        // and the left one.
        const int *near = fx == 3 ? in + 1 : in;
        for (int i = 0; i < size; ++i)
            out[i] = fx == 2 ? h[i] : avg(near[i], h[i]);
    }
    // Vertical step a row at a time over the mirrored rows, so that each
    // tap is one load across the row.
    const int *row[17 + 7];
    const int **m = row + 3;
    for (int k = 0; k < rows; ++k)
        m[k] = hx[k];
    if (fy) {
        // Here rows is size + 1, so hx[size] is filled; only pointers are mirrored, no samples are
        // copied.
        for (int k = 1; k <= 3; ++k) {
            m[-k] = hx[k - 1];
            m[size + k] = hx[size + 1 - k];
        }
    }
    for (int j = 0; j < size; ++j) {
        uint8_t *d = dst + j * dstStride;
        int v[16];
        if (fy == 0) {
            for (int i = 0; i < size; ++i)
                v[i] = m[j][i];
        } else {
            const int *near = fy == 3 ? m[j + 1] : m[j];
            for (int i = 0; i < size; ++i) {
                const int sum = 20 * (m[j][i] + m[j + 1][i]) - 6 * (m[j - 1][i] + m[j + 2][i]) +
                                3 * (m[j - 2][i] + m[j + 3][i]) - (m[j - 3][i] + m[j + 4][i]);
                const int h = clip8((sum + 16 - rounding) >> 5);
                v[i] = fy == 2 ? h : avg(near[i], h);
            }
        }
        // Blending with dst rounds a half up whatever rounding says.
        for (int i = 0; i < size; ++i)
            d[i] = static_cast<uint8_t>(average ? (d[i] + v[i] + 1) >> 1 : v[i]);
    }
}

void warpBlock(const Plane &ref, const Warp &w, int size, uint8_t *dst, int dstStride)
{
    const int s = 1 << w.shift;
    const int maxX = ref.width - 1, maxY = ref.height - 1;
    for (int j = 0; j < size; ++j) {
        for (int i = 0; i < size; ++i) {
            // Dropping 16 bits leaves units of 1/s sample, whose low shift bits are the fraction.
            const int64_t vx = (w.ox + w.dxx * i + w.dxy * j) >> 16;
            const int64_t vy = (w.oy + w.dyx * i + w.dyy * j) >> 16;
            const int fx = static_cast<int>(vx & (s - 1)), fy = static_cast<int>(vy & (s - 1));
            const int64_t sx = vx >> w.shift, sy = vy >> w.shift;
            // Both neighbours are clamped separately: for sx = -5 both become column 0, and the
            // fraction cancels out.
            const int x0 = static_cast<int>(std::clamp<int64_t>(sx, 0, maxX));
            const int x1 = static_cast<int>(std::clamp<int64_t>(sx + 1, 0, maxX));
            const int y0 = static_cast<int>(std::clamp<int64_t>(sy, 0, maxY));
            const int y1 = static_cast<int>(std::clamp<int64_t>(sy + 1, 0, maxY));
            const uint8_t *r0 = ref.at(0, y0), *r1 = ref.at(0, y1);
            const int top = r0[x0] * (s - fx) + r0[x1] * fx;
            const int bottom = r1[x0] * (s - fx) + r1[x1] * fx;
            // Each direction scales by s, so the sum carries a factor s * s, removed by the shift
            // of 2 * w.shift.
            dst[j * dstStride + i] =
                clip8((top * (s - fy) + bottom * fy + w.rounder) >> (2 * w.shift));
        }
    }
}

}  // namespace decode::mpeg4
