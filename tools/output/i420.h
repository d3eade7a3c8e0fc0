// SPDX-License-Identifier: BSD-2-Clause
// A picture's display area in the I420 layout, row by row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reconstruction/picture.h"

namespace decode {

// Calls fn(row, bytes) for each row of the picture's display area, the Y
// plane's then Cb's then Cr's: the I420 layout.
template <class Fn>
void forEachI420Row(const Picture &pic, Fn &&fn)
{
    for (int i = 0; i < 3; ++i) {
        const Plane &p = pic.plane(i);
        const int w = i ? (pic.width + 1) / 2 : pic.width;
        const int h = i ? (pic.height + 1) / 2 : pic.height;
        for (int y = 0; y < h; ++y)
            fn(p.at(0, y), static_cast<std::size_t>(w));
    }
}

}  // namespace decode
