// Global motion compensation's warp, worked out from a VOP's warping points.
#pragma once

#include <cstdint>

#include "reconstruction/mpeg4/mpeg4_mc.h"

namespace decode::mpeg4 {

struct GlobalMotion {
    Warp luma, chroma;  // for warpBlock; chroma in chroma samples
    // One point (or a warp that is one): a translation by offset, in
    // 1/2^(accuracy + 1) samples.
    bool translation = false;
    int64_t offset[2] = {0, 0};
};

// du, dv: the warping points' codes as decoded (warpingPoints of them, at
// most 3 used); accuracy: sprite_warping_accuracy (0..3); rounding: the
// VOP's rounding control.
GlobalMotion globalMotion(int width, int height, int accuracy, int warpingPoints, const int *du,
                          const int *dv, int rounding);

}  // namespace decode::mpeg4
