// SPDX-License-Identifier: BSD-2-Clause
// MPEG-4 Visual motion vectors: the median prediction of a P- or S-VOP's
// vectors, a vector from its prediction and coded difference, and B-VOP
// direct mode's vectors from the co-located one.
#pragma once

#include "reconstruction/family.h"
#include "reconstruction/mpeg4/mpeg4_packets.h"
#include "syntax/mpeg4_sink.h"

namespace decode::mpeg4 {

// The prediction of luma block `block` (0..3) of macroblock (mbx, mby) from
// field, the vectors of the VOP's 8x8 luma blocks (2 mbW a row): the median
// of the left, above and above-right candidates, each of a macroblock in the
// picture and in the current video packet; one missing counts as a zero
// vector, two missing leave the third, none leaves zero.
Mv predictVector(const Mv *field, int mbW, const VideoPackets &packets, int mbx, int mby,
                 int block);

// A vector from its prediction and its coded difference, wrapped into the
// range that fcode (1..7) gives.
Mv decodeVector(Mv pred, const inspect::mpeg4::MotionDelta &d, int fcode);

// Direct mode's vectors of a block from the co-located block's vector col
// in the next reference, the coded delta, and the distances trb (the past
// reference to the B-VOP) and trd (between the references, above 0).
struct DirectVectors {
    Mv forward, backward;
};
inline DirectVectors directVectors(Mv col, Mv delta, int trb, int trd)
{
    DirectVectors d;
    d.forward.x = col.x * trb / trd + delta.x;
    d.forward.y = col.y * trb / trd + delta.y;
    d.backward.x = delta.x ? d.forward.x - col.x : col.x * (trb - trd) / trd;
    d.backward.y = delta.y ? d.forward.y - col.y : col.y * (trb - trd) / trd;
    return d;
}

}  // namespace decode::mpeg4
