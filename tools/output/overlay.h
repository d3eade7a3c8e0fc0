// SPDX-License-Identifier: BSD-2-Clause
// Pictures as RGB, and the --overlay drawing: each macroblock outlined in
// the colour of its type with the type's letter in its corner, and its
// motion vectors as lines from the centre of the block they move.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reconstruction/decoded.h"

namespace decode {

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3
    uint8_t *at(int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// The display area converted with the BT.601 studio-range matrix.
RgbImage toRgb(const Picture &pic);

// Draws info.mbs (mbW x mbH of the picture, raster order) over img; nothing
// when it is empty. Every stroke is clipped to the image.
void drawOverlay(RgbImage &img, const Picture &pic, const FrameInfo &info);

// The macroblock types the overlay has a colour and a letter for, one
// character each (MbDraw::type); any other is drawn as 'S'.
std::string overlayTypes();

}  // namespace decode
