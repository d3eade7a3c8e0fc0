// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual vector prediction and vector decoding.
#include "reconstruction/mpeg4/mpeg4_vectors.h"

#include <cstddef>
#include <cstdlib>

namespace decode::mpeg4 {

namespace {

// A component from its prediction and its coded difference, wrapped into
// the range that fcode gives.
int decodeComponent(int pred, int code, int residual, int fcode)
{
    if (code == 0)
        return pred;
    const int shift = fcode - 1;
    int val = std::abs(code);
    if (shift) {
        val = ((val - 1) << shift) | residual;
        ++val;
    }
    if (code < 0)
        val = -val;
    val += pred;
    const int bits = 5 + fcode;
    const int range = 1 << bits;
    val &= range - 1;
    if (val >= range / 2)
        val -= range;
    return val;
}

}  // namespace

Mv predictVector(const Mv *field, int mbW, const VideoPackets &packets, int mbx, int mby, int block)
{
    // An 8x8 luma block's vector is a candidate when its macroblock lies in
    // the picture and in the current video packet (decoded before, or the
    // current macroblock).
    auto available = [&](int bx, int by) {
        return bx >= 0 && by >= 0 && bx < 2 * mbW && packets.current((by / 2) * mbW + bx / 2);
    };
    static const int kRightOffset[4] = {2, 1, 1, -1};
    const int bx = 2 * mbx + (block & 1), by = 2 * mby + (block >> 1);
    const int cand[3][2] = {{bx - 1, by}, {bx, by - 1}, {bx + kRightOffset[block], by - 1}};
    Mv v[3];
    int valid = 0, last = 0;
    for (int i = 0; i < 3; ++i) {
        if (available(cand[i][0], cand[i][1])) {
            v[i] = field[static_cast<std::size_t>(cand[i][1] * 2 * mbW + cand[i][0])];
            ++valid;
            last = i;
        }
    }
    if (valid == 0)
        return Mv{};
    if (valid == 1)
        return v[last];
    return median(v[0], v[1], v[2]);
}

Mv decodeVector(Mv pred, const inspect::mpeg4::MotionDelta &d, int fcode)
{
    return Mv{decodeComponent(pred.x, d.code[0], d.residual[0], fcode),
              decodeComponent(pred.y, d.code[1], d.residual[1], fcode)};
}

}  // namespace decode::mpeg4
