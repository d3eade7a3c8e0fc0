// SPDX-License-Identifier: BSD-2-Clause
// MD5 (RFC 1321) of a byte stream fed in pieces, for --md5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace decode {

class Md5 {
public:
    Md5() { reset(); }
    void reset();
    void update(const uint8_t *data, std::size_t size);
    // The digest of everything fed since the last reset, as 32 lower-case
    // hexadecimal digits. The state is left finished: reset before reuse.
    std::string hex();

private:
    void block(const uint8_t *p);

    uint32_t state_[4];
    uint64_t bytes_;
    uint8_t pending_[64];
};

}  // namespace decode
