// SPDX-License-Identifier: BSD-2-Clause
// The ring that feeds the library's reader, refilled behind it.
#include "syntax/ring_feed.h"

#include <algorithm>
#include <cstring>

namespace inspect {

RingFeed::RingFeed(std::size_t ringBytes)
    : storage_(std::max(ringBytes, kMinRingBytes) + 16)
    , size_(std::max(ringBytes, kMinRingBytes))
    , refillBelow_(size_ / 2)
{
    // The ring starts on a 16-byte boundary like a decoder's stream buffer.
    auto addr = reinterpret_cast<uintptr_t>(storage_.data());
    ring_ = storage_.data() + ((16 - (addr & 15)) & 15);
}

void RingFeed::start(std::span<const uint8_t> data)
{
    data_ = data;
    fed_ = 0;
    const std::size_t first = writeIndex_;
    // Fill the ring first: the window start takes up to 8 bytes at once.
    reader_.loadedBytes = 0;
    refill();
    Mp4Initbits(&reader_, ring_ + first, static_cast<uint32_t>(data.size()), ring_,
                ring_ + size_ - 1);
}

void RingFeed::refill()
{
    // Every ring byte before the reader's next byte is already in its window
    // and may be overwritten.
    const std::size_t room = size_ - (fed_ - taken());
    std::size_t left = room;
    while (left > 0) {
        const std::size_t run = std::min(left, size_ - writeIndex_);
        const std::size_t avail = fed_ < data_.size() ? data_.size() - fed_ : 0;
        const std::size_t copy = std::min(run, avail);
        if (copy > 0)
            std::memcpy(ring_ + writeIndex_, data_.data() + fed_, copy);
        if (run > copy)
            std::memset(ring_ + writeIndex_ + copy, 0, run - copy);
        fed_ += run;
        left -= run;
        writeIndex_ = (writeIndex_ + run) % size_;
    }
}

}  // namespace inspect
