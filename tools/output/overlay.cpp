// SPDX-License-Identifier: BSD-2-Clause
// The --overlay drawing and the RGB conversion under it.
#include "output/overlay.h"

#include <algorithm>
#include <cstdlib>

namespace decode {

namespace {

uint8_t clip(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct Colour {
    uint8_t r, g, b;
};

// A colour and a 3x5 glyph (rows top to bottom, 3 bits each, MSB left) per
// macroblock type.
struct TypeLook {
    char type;
    Colour colour;
    uint8_t glyph[5];
};

constexpr TypeLook kLooks[] = {
    {'I', {255, 40, 40}, {7, 2, 2, 2, 7}},   {'P', {40, 220, 40}, {6, 5, 6, 4, 4}},
    {'4', {40, 120, 255}, {5, 5, 7, 1, 1}},  {'S', {150, 150, 150}, {7, 4, 7, 1, 7}},
    {'G', {255, 220, 0}, {7, 4, 5, 5, 7}},   {'D', {0, 220, 220}, {6, 5, 5, 5, 6}},
    {'F', {120, 255, 120}, {7, 4, 6, 4, 4}}, {'B', {255, 140, 0}, {6, 5, 6, 5, 6}},
    {'X', {230, 0, 230}, {5, 5, 2, 5, 5}},
};

const TypeLook &lookOf(char type)
{
    for (const TypeLook &l : kLooks)
        if (l.type == type)
            return l;
    return kLooks[3];
}

void dot(RgbImage &img, int x, int y, Colour c)
{
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return;
    uint8_t *p = img.at(x, y);
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void line(RgbImage &img, int x0, int y0, int x1, int y1, Colour c)
{
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        dot(img, x0, y0, c);
        if (x0 == x1 && y0 == y1)
            return;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

std::string overlayTypes()
{
    std::string types;
    for (const TypeLook &l : kLooks)
        types += l.type;
    return types;
}

RgbImage toRgb(const Picture &pic)
{
    RgbImage img;
    img.width = pic.width;
    img.height = pic.height;
    img.rgb.resize(static_cast<std::size_t>(pic.width) * pic.height * 3);
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t *py = pic.y.at(0, y), *pu = pic.u.at(0, y / 2), *pv = pic.v.at(0, y / 2);
        uint8_t *d = img.at(0, y);
        for (int x = 0; x < pic.width; ++x, d += 3) {
            // 16.16 fixed point of 1.164, 1.596, 0.392, 0.813, 2.017.
            const int l = 76284 * (py[x] - 16), u = pu[x / 2] - 128, v = pv[x / 2] - 128;
            d[0] = clip((l + 104595 * v + 32768) >> 16);
            d[1] = clip((l - 25690 * u - 53281 * v + 32768) >> 16);
            d[2] = clip((l + 132186 * u + 32768) >> 16);
        }
    }
    return img;
}

void drawOverlay(RgbImage &img, const Picture &pic, const FrameInfo &info)
{
    if (info.mbs.size() != static_cast<std::size_t>(pic.mbW) * pic.mbH)
        return;
    const Colour white{255, 255, 255}, black{0, 0, 0};
    for (int my = 0; my < pic.mbH; ++my)
        for (int mx = 0; mx < pic.mbW; ++mx) {
            const MbDraw &mb = info.mbs[static_cast<std::size_t>(my) * pic.mbW + mx];
            const TypeLook &look = lookOf(mb.type);
            const int x0 = mx * 16, y0 = my * 16;
            line(img, x0, y0, x0 + 15, y0, look.colour);
            line(img, x0, y0, x0, y0 + 15, look.colour);
            // The letter on a dark ground, so that it reads on any picture.
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx)
                    dot(img, x0 + 1 + gx, y0 + 1 + gy, black);
            for (int gy = 0; gy < 5; ++gy)
                for (int gx = 0; gx < 3; ++gx)
                    if (look.glyph[gy] >> (2 - gx) & 1)
                        dot(img, x0 + 2 + gx, y0 + 2 + gy, look.colour);
            // One vector moves the macroblock, four its 8x8 blocks.
            const int n = std::clamp(mb.vectors, 0, 4);
            for (int i = 0; i < n; ++i) {
                const int cx = n == 4 ? x0 + 4 + (i & 1) * 8 : x0 + 8;
                const int cy = n == 4 ? y0 + 4 + (i >> 1) * 8 : y0 + 8;
                // Half-sample units; a stroke longer than the picture is cut.
                const int ex = cx + std::clamp(mb.mvx[i] / 2, -4096, 4096);
                const int ey = cy + std::clamp(mb.mvy[i] / 2, -4096, 4096);
                line(img, cx, cy, ex, ey, white);
                dot(img, cx, cy, look.colour);
            }
        }
}

}  // namespace decode
