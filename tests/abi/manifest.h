// SPDX-License-Identifier: BSD-2-Clause
// The ABI manifest (abi/zrmpeg4base.abi): one tab-separated row per exported
// symbol and per record of the public header.
#ifndef ZR_TESTS_ABI_MANIFEST_H
#define ZR_TESTS_ABI_MANIFEST_H

#include <cstdint>
#include <string>
#include <vector>

namespace zr::test {

struct ManifestRow {
    std::string name;
    std::string kind;    // func, object or record
    long size = -1;      // -1 for "-"
    std::string access;  // rw, ro or -
    std::string hash;    // 16 hex digits or -
    int line = 0;
};

// Reads the manifest; on a malformed row returns false with a message.
bool read_manifest(const std::string &path, std::vector<ManifestRow> &rows, std::string &error);

// FNV-1a, 64-bit, as the manifest's hash column holds it (16 lower-case hex digits).
std::string fnv1a64_hex(const std::vector<uint8_t> &bytes);

}  // namespace zr::test

#endif
