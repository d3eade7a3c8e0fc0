// SPDX-License-Identifier: BSD-2-Clause
// The video packets of an MPEG-4 Visual VOP: a macroblock predicts its
// vectors and its intra DC and AC only from macroblocks of its own packet.
#pragma once

#include <cstddef>
#include <vector>

namespace decode::mpeg4 {

class VideoPackets {
public:
    // A VOP of mbs macroblocks, none decoded yet, in its first packet.
    void start(int mbs)
    {
        of_.assign(static_cast<std::size_t>(mbs), -1);
        current_ = 0;
    }
    // A new video packet begins.
    void next() { ++current_; }
    // Macroblock mb (0..mbs - 1) is decoded now, in the current packet.
    void enter(int mb) { of_[static_cast<std::size_t>(mb)] = current_; }
    // Macroblock mb was decoded in the current packet, or is being decoded.
    bool current(int mb) const { return of_[static_cast<std::size_t>(mb)] == current_; }

private:
    std::vector<int> of_;  // each macroblock's packet, -1 before it is decoded
    int current_ = 0;
};

}  // namespace decode::mpeg4
