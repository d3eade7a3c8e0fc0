// SPDX-License-Identifier: BSD-2-Clause
// Whether the memory holding an address is writable, from /proc/self/maps.
#ifndef ZR_TESTS_MULTILEVEL_MAPPING_H
#define ZR_TESTS_MULTILEVEL_MAPPING_H

#include <optional>

namespace zr::test {

// nullopt when the mappings cannot be read or do not cover the address.
std::optional<bool> mapped_writable(const void *p);

}  // namespace zr::test

#endif
