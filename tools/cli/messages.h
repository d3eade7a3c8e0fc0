// SPDX-License-Identifier: BSD-2-Clause
// Words of the tools' messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// n and the noun in the number n takes: "1 frame", "0 frames",
// "3 more errors"; plural defaults to the noun with an "s".
std::string counted(int64_t n, std::string_view noun, std::string_view plural = {});

}  // namespace cli
