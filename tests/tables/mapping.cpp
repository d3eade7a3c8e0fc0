// SPDX-License-Identifier: BSD-2-Clause
#include "mapping.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace zr::test {

// Scans the process's own mapping list line by line, skips lines that do not parse, and answers
// from the first range that covers the address.
std::optional<bool> mapped_writable(const void *p)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::string perms;
        in >> std::hex >> lo >> dash >> hi >> perms;
        if (!in || dash != '-' || perms.size() < 2)
            continue;
        // The end is exclusive, so an address equal to hi belongs elsewhere.
        if (at >= lo && at < hi)
            return perms[1] == 'w';
    }
    return std::nullopt;
}

}  // namespace zr::test
