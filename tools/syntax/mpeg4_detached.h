// SPDX-License-Identifier: BSD-2-Clause
// VOPs whose macroblocks are parsed apart from the stream's parser (on a
// frame thread of the decoder): once a VOP's header is read, the parse of
// its macroblocks needs only what is copied here, and the next VOP's header
// nothing of it. A B-VOP's parse reads its future reference's skipped
// macroblocks, which that reference's parse writes: the two are ordered by
// the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "syntax/mpeg4_syntax.h"
#include "syntax/ring_feed.h"
#include "syntax/stream_records.h"
#include "syntax/syntax_sink.h"

namespace inspect::mpeg4 {

// A coded VOP whose header the stream's parser read, the last start code
// of its piece: what the rest of its parse reads, copied. The stream's
// parser goes on at the next piece, as it would after reading the VOP.
struct DetachedVop {
    std::shared_ptr<const std::vector<uint8_t>> piece;  // the whole piece the VOP is in
    std::size_t start = 0;                              // its start code's byte in piece
    int64_t bitBase = 0;                                // piece's first bit in the input
    int64_t headerBits = 0;                             // from the start code to the macroblocks
    Vol vol;
    Vop vop;
    FrameRecord frame;  // as the header left it
    // A B-VOP's: the last I- or P-VOP's skipped macroblocks, to be read once
    // that VOP is parsed; an I- or P-VOP's: where its parse writes its own.
    std::shared_ptr<std::vector<uint8_t>> skipped;
    // Errors of the piece's parse found before this VOP: its own come
    // after them in the piece's result.
    std::size_t errorsBefore = 0;
};

// Where the stream's parser offers its coded VOPs (ParserOptions::vops).
class VopHandoff {
public:
    virtual ~VopHandoff() = default;
    // True when the caller takes vop (moved from): the stream's parser
    // numbers the frame and leaves its values, record and errors to
    // parseDetached(). False: the stream's parser reads it as any other.
    virtual bool take(DetachedVop &vop) = 0;
    // The stream's parser reads the macroblocks of the coded VOP whose
    // header it read last itself (it was not offered, or not taken): what
    // they depend on (the skipped macroblocks of the VOPs taken, the
    // pictures its decoder reads) is to be done first.
    virtual void readHere() = 0;
};

// The rest of vop's parse, as the stream's parser would have read it
// (resynchronising after a fault, as ParserOptions::resync): its values to
// observer.values() then consumer, its departures and its frame record to
// observer; returns its errors. feed: the reader's ring, the caller's own.
ParseResult parseDetached(const DetachedVop &vop, RingFeed &feed, bool strict,
                          StreamObserver &observer, Sink &consumer);

}  // namespace inspect::mpeg4
