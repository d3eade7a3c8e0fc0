// SPDX-License-Identifier: BSD-2-Clause
// Picture planes: their allocation and the extension of their edges.
#include "reconstruction/picture.h"

#include <cstring>

namespace decode {

void Plane::allocate(int w, int h, int b)
{
    width = w;
    height = h;
    border = b;
    stride = w + 2 * b;
    // Always new storage (never the old one resized), so that it is zero.
    storage = decltype(storage)(static_cast<std::size_t>(stride) * (h + 2 * b));
}

void Plane::extendEdges()
{
    for (int y = 0; y < height; ++y) {
        uint8_t *row = at(0, y);
        std::memset(row - border, row[0], border);
        std::memset(row + width, row[width - 1], border);
    }
    const uint8_t *top = at(-border, 0);
    const uint8_t *bottom = at(-border, height - 1);
    for (int y = 1; y <= border; ++y) {
        std::memcpy(at(-border, -y), top, stride);
        std::memcpy(at(-border, height - 1 + y), bottom, stride);
    }
}

void Picture::allocate(int w, int h)
{
    width = w;
    height = h;
    mbW = (w + 15) / 16;
    mbH = (h + 15) / 16;
    y.allocate(mbW * 16, mbH * 16, kLumaBorder);
    u.allocate(mbW * 8, mbH * 8, kLumaBorder / 2);
    v.allocate(mbW * 8, mbH * 8, kLumaBorder / 2);
}

}  // namespace decode
