// SPDX-License-Identifier: BSD-2-Clause
// A stand-in for the platform's video-engine access layer: a VeOps table whose
// reset and getRegisterBlock record every call, serving register blocks of
// plain words, and the two caller records pointing at it.
#ifndef TESTS_VE_VE_OPS_DOUBLE_H
#define TESTS_VE_VE_OPS_DOUBLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "zrmpeg4base.h"

namespace vetest {

class VeOpsDouble {
public:
    static constexpr size_t kWords = 16;
    struct Lookup {
        const VeOps *ops;  // the table the call came through
        void *handle;
        int32_t selector;
    };

    // Becomes the double that the table's functions serve; one at a time.
    VeOpsDouble();
    ~VeOpsDouble();
    VeOpsDouble(const VeOpsDouble &) = delete;
    VeOpsDouble &operator=(const VeOpsDouble &) = delete;

    // Two tables with the same functions at different addresses, and two
    // handles, so that a test can tell which one a call used.
    VeOps table = {};
    VeOps second_table = {};
    void *handle() { return &handle_token_; }
    void *second_handle() { return &second_token_; }

    Mp4VeControlRecord control = {};
    Mp4VeResetRecord reset_record = {};

    // Blocks by selector: 0 core, 1 MPEG, 3 mode-2 block; any other selector
    // gets `unknown`.
    uint32_t core[kWords] = {};
    uint32_t mpeg[kWords] = {};
    uint32_t mode2[kWords] = {};
    uint32_t unknown[kWords] = {};
    static uint32_t &at(uint32_t *block, uint32_t offset) { return block[offset / 4]; }
    // When set, served for selectors 0 to 3 instead of the arrays above.
    volatile uint32_t *serve[4] = {};

    std::vector<Lookup> lookups;
    std::vector<int32_t> selectors() const;
    std::vector<void *> resets;  // handles reset was called with
    int32_t reset_result = 0;
    int unexpected_slot_calls = 0;
    // Runs inside getRegisterBlock, after call number n (from 1) is recorded
    // and before its block is returned.
    std::function<void(size_t n, int32_t selector)> on_lookup;

private:
    friend struct DoubleSlots;
    char handle_token_ = 0;
    char second_token_ = 0;
};

}  // namespace vetest

#endif  // TESTS_VE_VE_OPS_DOUBLE_H
