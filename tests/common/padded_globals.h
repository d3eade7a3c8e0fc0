// SPDX-License-Identifier: BSD-2-Clause
// Whether exported tables' symbol sizes include sanitizer padding: Clang's
// AddressSanitizer pads each global with a redzone and counts it in the
// symbol's size (the library and the tests are built by one compiler).
#ifndef ZR_TESTS_COMMON_PADDED_GLOBALS_H
#define ZR_TESTS_COMMON_PADDED_GLOBALS_H

#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZR_GLOBALS_PADDED 1
#endif
#endif

namespace zr::test {
#ifdef ZR_GLOBALS_PADDED
inline constexpr bool kGlobalsPadded = true;
#else
inline constexpr bool kGlobalsPadded = false;
#endif
}  // namespace zr::test

#endif
