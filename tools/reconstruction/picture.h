// SPDX-License-Identifier: BSD-2-Clause
// Decoded pictures: three 8-bit planes (4:2:0) with a border around each,
// so that motion compensation may read outside the picture (unrestricted
// motion vectors) once the edges are extended.
#pragma once

#include <cstdint>
#include <vector>

namespace decode {

struct Plane {
    int width = 0, height = 0;  // the coded area, whole macroblocks
    int border = 0;
    int stride = 0;
    std::vector<uint8_t> storage;

    void allocate(int w, int h, int b);
    uint8_t *at(int x, int y) { return storage.data() + (y + border) * stride + x + border; }
    const uint8_t *at(int x, int y) const
    {
        return storage.data() + (y + border) * stride + x + border;
    }
    // Copies the outermost samples of the coded area into the border.
    void extendEdges();
};

struct Picture {
    int width = 0, height = 0;  // the display size
    int mbW = 0, mbH = 0;
    Plane y, u, v;

    static constexpr int kLumaBorder = 48;  // quarter-sample and GMC reach included

    // Planes covering whole macroblocks of a width x height picture.
    void allocate(int width, int height);
    void extendEdges()
    {
        y.extendEdges();
        u.extendEdges();
        v.extendEdges();
    }
    Plane &plane(int i) { return i == 0 ? y : i == 1 ? u : v; }
    const Plane &plane(int i) const { return i == 0 ? y : i == 1 ? u : v; }
};

}  // namespace decode
