// SPDX-License-Identifier: BSD-2-Clause
// Storage for the exported tables.
//
// Every exported table is declared in the public header as a plain C array
// and computed here at compile time. A C array cannot be initialised from a
// constexpr value, so the computed value lives in a hidden object of a
// struct type with the same layout, and the exported name is an alias of it:
// one object, the exported symbol carrying the header's type and size.
#ifndef ZR_TABLES_TABLE_STORAGE_H
#define ZR_TABLES_TABLE_STORAGE_H

#include <stddef.h>

namespace zr::tables {

template <typename T, size_t N>
struct Array {
    T v[N];

    constexpr T &operator[](size_t i) { return v[i]; }
    constexpr const T &operator[](size_t i) const { return v[i]; }
    static constexpr size_t size() { return N; }
};

template <typename A>
struct StorageOfImpl;
template <typename T, size_t N>
struct StorageOfImpl<T[N]> {
    using type = Array<T, N>;
};
template <typename T, size_t N>
struct StorageOfImpl<const T[N]> {
    using type = const Array<T, N>;
};

// The storage type of an exported array: StorageOf<decltype(mp4_DQtab)>.
template <typename A>
using StorageOf = typename StorageOfImpl<A>::type;

}  // namespace zr::tables

// Defines the exported array `name` (declared in the public header, which
// must be included first) with the compile-time value `value`, an
// zr::tables::Array of the header's element type and count. Read-only
// arrays land in .rodata, writable ones in .data; nothing runs at load.
#define ZR_DEFINE_TABLE(name, value)                                                               \
    extern "C" {                                                                                   \
    /* Declared extern first: a const object keeps external linkage. */                            \
    extern __attribute__((visibility("hidden"))) ::zr::tables::StorageOf<decltype(name)>           \
        name##_storage;                                                                            \
    constinit ::zr::tables::StorageOf<decltype(name)> name##_storage = (value);                    \
    }                                                                                              \
    static_assert(sizeof(name##_storage) == sizeof(name), #name " layout");                        \
    extern "C" decltype(name) name __attribute__((alias(#name "_storage")))

#endif
