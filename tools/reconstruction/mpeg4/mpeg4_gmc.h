// SPDX-License-Identifier: BSD-2-Clause
// Global motion compensation: the warp worked out from a VOP's warping
// points, and an S-VOP's global motion as its macroblocks use it.
#pragma once

#include <cstdint>

#include "reconstruction/family.h"
#include "reconstruction/mpeg4/mpeg4_mc.h"
#include "reconstruction/picture.h"
#include "syntax/mpeg4_sink.h"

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

// An S-VOP's global motion: the warp of each plane and the vector that each
// macroblock with global motion stands for.
class VopGlobalMotion {
public:
    // For an S-VOP of layer.
    void setup(const inspect::mpeg4::LayerHeader &layer, const inspect::mpeg4::VopHeader &vop);
    // The mean of the warp's vectors over macroblock (mbx, mby), in the
    // layer's vector units and the VOP's vector range: what the macroblock
    // gives its neighbours to predict from.
    Mv vector(int mbx, int mby) const;
    // Macroblock (mbx, mby) of cur warped from ref.
    void predict(const Picture &ref, Picture &cur, int mbx, int mby) const;

private:
    Mv clamp(Mv v) const;
    Warp luma_{}, chroma_{};
    bool translation_ = true;  // one vector for every macroblock: constant_
    Mv constant_;
    int accuracy_ = 0, quarter_ = 0, fcode_ = 1;
};

}  // namespace decode::mpeg4
