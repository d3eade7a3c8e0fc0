// SPDX-License-Identifier: BSD-2-Clause
// What the Microsoft MPEG-4 v3 parser yields: the values of each picture's
// headers and macroblocks, for the decoder and the report. Every callback
// has an empty default, so a consumer overrides what it uses.
#pragma once

#include <cstdint>
#include <cstring>

namespace inspect::msmpeg4 {

// The picture header.
struct FrameHeader {
    int index = 0;              // the frame's number in the file
    char type = 'I';            // I or P
    int quant = 1;              // 1..31
    int width = 0, height = 0;  // the display size (the container's)
    int mbW = 0, mbH = 0;
    // I frames: the slice code (0x17 one slice, 0x18 two, ...) and the
    // macroblock rows of a slice that it gives, mbH / (code - 0x16). P frames
    // keep the slices of the last I frame (one slice before the first).
    int sliceCode = 0;
    int sliceRows = 0;
    // Run-level table sets (0, 1, 2: the codes 0, 10, 11): rl for the
    // luminance blocks of intra macroblocks and for every block of inter
    // ones, rlChroma for the chrominance blocks of intra macroblocks. In P
    // frames the two are the same.
    int rl = 0;
    int rlChroma = 0;
    int dc = 0;  // DC table set, 0 or 1
    // P frames only.
    bool useSkip = false;  // each macroblock starts with a skip flag
    int mv = 0;            // motion vector table, 0 or 1
};

// One 8x8 block of a coded macroblock.
struct Block {
    bool coded = false;  // its bit of the coded block pattern
    // Intra blocks: the DC differential (sign applied) and whether it came
    // after the escape, as 8 bits.
    int dcDiff = 0;
    bool dcEscape = false;
    // The signed levels as coded (not dequantised), at their scan positions,
    // the escapes resolved; intra blocks start at position 1. Zero where no
    // event falls; events marks the positions that carry one (an escaped
    // level may be coded as 0).
    int16_t levels[64] = {};
    uint64_t events = 0;

    // Back to a block as constructed. Every level the parser writes sets
    // its bit of events, so a block without events is clear already.
    void reset()
    {
        // In halves, each a few vector stores: GCC makes a memset of more
        // than six such stores a `rep stos` on x86-64, slow to start.
        if (events) {
            std::memset(&levels[0], 0, 32 * sizeof levels[0]);
            std::memset(&levels[32], 0, 32 * sizeof levels[0]);
        }
        events = 0;
        coded = false;
        dcDiff = 0;
        dcEscape = false;
    }
};

struct Macroblock {
    int x = 0, y = 0;
    bool skipped = false;  // P frames: no further data, vector 0
    bool intra = true;
    // Bit 5 the first luminance block, down to bit 0 for the red-difference
    // block. I frames: the luminance bits after their prediction from the
    // neighbouring blocks, i.e. the pattern that says which blocks are coded.
    int cbp = 0;
    bool acPred = false;  // intra
    // Inter: the motion vector difference in half samples, -32..31 each,
    // from the code table or, after its escape, from two 6-bit fields
    // (value + 32).
    int mvdx = 0, mvdy = 0;
    bool mvEscape = false;
    Block blocks[6];      // four luminance, blue-difference, red-difference
    int escapes[3] = {};  // the escaped run-level events by escape mode (1 to 3)

    // Back to a macroblock as constructed, at (mbX, mbY).
    void reset(int mbX, int mbY)
    {
        x = mbX;
        y = mbY;
        skipped = false;
        intra = true;
        cbp = 0;
        acPred = false;
        mvdx = mvdy = 0;
        mvEscape = false;
        for (Block &b : blocks)
            b.reset();
        escapes[0] = escapes[1] = escapes[2] = 0;
    }
};

// What follows the last macroblock of an I frame.
struct FrameEnd {
    // The 17-bit extension was there: frame rate (frames per second, as an
    // integer), bit rate (units of 1024 bit/s) and the rounding switch of
    // the P frames that follow.
    bool extension = false;
    int frameRate = 0;
    int bitRate = 0;
    bool flipFlopRounding = false;
    // When the parser resynchronises (ParseOutput::resync): the raster index
    // of the macroblock at which a fault was met, from which on the
    // picture's data is lost (the format has no resynchronisation point
    // inside a picture); -1 when every macroblock was read. The fault is
    // reported as without resync.
    int lostFrom = -1;
    // The data ended there because the file did (MsMpeg4v3Parser's cut):
    // what was read before it is sound.
    bool lostAtCut = false;
};

class Sink {
public:
    virtual ~Sink() = default;
    // A frame's header was read; its macroblocks follow in raster order.
    virtual void frame(const FrameHeader &) {}
    virtual void macroblock(const Macroblock &) {}
    // Every macroblock of the frame was read, or (lostFrom) the rest was
    // lost. I frames carry their extension here; P frames give a default
    // FrameEnd.
    virtual void frameEnd(const FrameEnd &) {}
    // A frame without data (an empty AVI chunk): the previous picture
    // repeats.
    virtual void droppedFrame(int /*index*/) {}
};

}  // namespace inspect::msmpeg4
