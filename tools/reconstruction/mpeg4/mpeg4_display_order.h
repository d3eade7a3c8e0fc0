// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual's display order: decoded VOPs in, in decoding order, and
// pictures out in display order. A reference (I-, P- or S-VOP) waits for the
// next reference or the end of the input; a B-VOP goes out at once.
//
// Packed B-frames (a B-VOP in the container packet of the reference before
// it, marked by the DivX user data) come out as FFmpeg's decoder shows them.
// It takes one VOP a packet and keeps the rest of the packet, from its next
// VOP if that is an I- or B-VOP, for the next packet; what it keeps at the
// end of the input, or when a packet starts a new sequence, it never shows.
// B-pictures in that place wait here for the next packet.
#pragma once

#include <memory>
#include <string_view>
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
};

class DisplayOrder {
public:
    explicit DisplayOrder(Display &out)
        : out_(out)
    {
    }
    // The stream's user data: "DivX503b1393p", "DivX501Build413p" (a final
    // p) mark packed B-frames.
    void userData(std::string_view text);
    // A container packet begins; with sequenceStart, a new sequence, which
    // drops the B-pictures kept from the last packet.
    void packet(bool sequenceStart);
    // A VOP header (I, P, B or S), coded or not, before its picture.
    void vop(char type);
    // The whole picture of the last VOP; held until it is shown.
    void picture(std::shared_ptr<const DecodedPicture> p);
    // Shows the reference held back: at the end of the input, and before
    // the references change size.
    void flush();

private:
    Display &out_;
    std::shared_ptr<const DecodedPicture> reference_;  // the last reference, not yet shown
    bool packed_ = false;
    int packetVops_ = 0;        // VOP headers of this packet so far
    bool keeping_ = false;      // the rest of this packet is kept
    bool packetKeeps_ = false;  // this packet kept a VOP
    bool lastPacketKept_ = false;
    bool vopKept_ = false;  // the last VOP is kept
    std::vector<std::shared_ptr<const DecodedPicture>> kept_;
};

}  // namespace decode::mpeg4
