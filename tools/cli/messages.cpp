// SPDX-License-Identifier: BSD-2-Clause
// Words of the tools' messages.
#include "cli/messages.h"

namespace cli {

std::string counted(int64_t n, std::string_view noun, std::string_view plural)
{
    std::string out = std::to_string(n) + " ";
    if (n == 1)
        return out.append(noun);
    if (!plural.empty())
        return out.append(plural);
    return out.append(noun).append("s");
}

}  // namespace cli
