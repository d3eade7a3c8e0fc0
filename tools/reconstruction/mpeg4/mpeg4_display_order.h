// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual's display order: decoded VOPs in, in decoding order, and
// pictures out in display order. A reference (I-, P- or S-VOP) waits for the
// next reference or the end of the input; a B-VOP goes out at once.
//
// Packed B-frames (a B-VOP in the container packet of the reference before
// it, the DivX mark) need nothing more: the B-VOP is decoded after its
// future reference, which is still held, so it goes out before it. Every
// coded VOP is shown, the last packed B-VOP included, however the input or
// the sequence ends; FFmpeg's decoder keeps such a B-VOP for the next
// packet and never shows it when none comes.
#pragma once

#include <memory>
#include <vector>

#include "reconstruction/decoded.h"
#include "reconstruction/display.h"
#include "reconstruction/picture.h"

namespace decode::mpeg4 {

// A decoded VOP's picture as it waits to be shown.
struct DecodedPicture {
    Picture pic;
    char type = 'I';          // I, P, B or S
    std::vector<MbDraw> mbs;  // for the overlay
    double time = -1;         // display time in seconds; negative when unknown
    // Decoded on a frame thread: shown before its macroblocks are all
    // drawn (they are read once it is handed on), so mbs is not read here.
    bool drawnLater = false;
};

class DisplayOrder {
public:
    explicit DisplayOrder(Display &out)
        : out_(out)
    {
    }
    // The whole picture of the last VOP; held until it is shown.
    void picture(std::shared_ptr<const DecodedPicture> p);
    // Shows the reference held back: at the end of the input, and before
    // the references change size.
    void flush();
    // While out's show() runs: the picture it shows, for a caller of the
    // frame sink that holds it to read later (it is not written again
    // while held).
    const std::shared_ptr<const DecodedPicture> &showing() const { return showing_; }

private:
    void show(std::shared_ptr<const DecodedPicture> p);
    Display &out_;
    std::shared_ptr<const DecodedPicture> showing_;
    std::shared_ptr<const DecodedPicture> reference_;  // the last reference, not yet shown
};

}  // namespace decode::mpeg4
