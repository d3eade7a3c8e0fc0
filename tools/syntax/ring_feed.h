// SPDX-License-Identifier: BSD-2-Clause
// The stream reaches the bit reader through a small ring buffer that is
// refilled behind the reader as it advances, never as one whole buffer, so
// the reader's seam path runs on real data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zrmpeg4base.h"

namespace inspect {

class RingFeed {
public:
    static constexpr std::size_t kDefaultRingBytes = 4096;
    static constexpr std::size_t kMinRingBytes = 64;

    explicit RingFeed(std::size_t ringBytes = kDefaultRingBytes);

    // Binds the reader to data, which continues the ring where the previous
    // data ended. Bytes past the data's end read as zeros.
    void start(std::span<const uint8_t> data);

    // Refills the ring behind the reader; call before every read that
    // consumes bits (a peek reads the reader's window only).
    void topUp()
    {
        if (fed_ - taken() < refillBelow_)
            refill();
    }

    Mp4BitReader *reader() { return &reader_; }
    std::size_t ringBytes() const { return size_; }

private:
    // Bytes of the current data taken into the reader's window so far.
    std::size_t taken() const { return static_cast<uint32_t>(reader_.loadedBytes); }
    void refill();

    std::vector<uint8_t> storage_;
    uint8_t *ring_ = nullptr;
    std::size_t size_ = 0;
    std::size_t refillBelow_ = 0;
    std::size_t writeIndex_ = 0;  // ring index of the next byte to write
    std::span<const uint8_t> data_;
    std::size_t fed_ = 0;  // bytes of the current data (or zeros) written
    Mp4BitReader reader_{};
};

}  // namespace inspect
