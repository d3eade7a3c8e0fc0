// SPDX-License-Identifier: BSD-2-Clause
// Decoded pictures: three 8-bit planes (4:2:0) with a border around each,
// so that motion compensation may read outside the picture (unrestricted
// motion vectors) once the edges are extended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace decode {

// Storage that starts as zeros without being written: calloc hands out
// zeroed memory, and a block it maps fresh from the system (as a picture's
// planes are) is zero already, so nothing clears it. Elements made without
// a value are left as the memory holds them, which in new storage is zero.
template <class T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U> &)
    {
    }
    T *allocate(std::size_t n)
    {
        if (void *p = std::calloc(n, sizeof(T)))
            return static_cast<T *>(p);
        throw std::bad_alloc();
    }
    void deallocate(T *p, std::size_t) { std::free(p); }
    template <class U>
    void construct(U *)
    {
    }
    template <class U, class... A>
    void construct(U *p, A &&...a)
    {
        ::new (static_cast<void *>(p)) U(static_cast<A &&>(a)...);
    }
    template <class U>
    bool operator==(const ZeroedAllocator<U> &) const
    {
        return true;
    }
};

struct Plane {
    int width = 0, height = 0;  // the coded area, whole macroblocks
    int border = 0;
    int stride = 0;
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> storage;

    // New storage, all zeros, for a w x h area with a border of b samples.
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
