// SPDX-License-Identifier: BSD-2-Clause
// Microsoft MPEG-4 v3 pictures reconstructed from what the parser yields.
//
// The coefficient log holds each block as FFmpeg's decoder has it when it
// reconstructs the macroblock: intra blocks as quantised levels, block[0]
// the DC level after its prediction and the first row or column already
// AC-predicted; inter blocks dequantised, sign(l) * (2|l|q + ((q-1)|1)),
// as FFmpeg does while it reads them. An escaped inter level coded as 0
// comes out as -((q-1)|1) there, and here too.
//
// One picture comes out for each frame that carries data: a dropped frame
// (an empty packet) gives none, as an empty AVI chunk gives FFmpeg's
// decoder none. See README.md.
#pragma once

#include <cstdint>
#include <vector>

#include "reconstruction/decoded.h"
#include "reconstruction/display.h"
#include "reconstruction/family.h"
#include "syntax/msmpeg4_sink.h"

namespace decode {

class MsMpeg4Decoder : public inspect::msmpeg4::Sink, public FormatDecoder {
public:
    explicit MsMpeg4Decoder(DecodeContext &ctx);
    void frame(const inspect::msmpeg4::FrameHeader &h) override;
    void macroblock(const inspect::msmpeg4::Macroblock &mb) override;
    void frameEnd(const inspect::msmpeg4::FrameEnd &e) override;
    void finish() override;

    // The DC scalers of a quantiser (1..31): luminance and chrominance.
    static int lumaDcScale(int quant);
    static int chromaDcScale(int quant);
    // The rounded division of a stored DC by its scaler, as the predictor
    // takes it.
    static int scaledDc(int stored, int scale);

private:
    // A block's coefficients in natural order and the positions that may
    // be nonzero (bit i: coefs[i]).
    struct Coefs {
        int16_t coefs[64];
        uint64_t written;
    };

    void allocate(int width, int height);
    void intraBlock(const inspect::msmpeg4::Macroblock &mb, int b, Coefs &out);
    void interBlock(const inspect::msmpeg4::Block &blk, Coefs &out) const;
    void reconstructIntra(int b, int x, int y, Coefs &blk);
    struct BlockDst {
        uint8_t *at;  // the block's first sample
        int stride;
    };
    BlockDst blockAt(int b, int x, int y);
    void logCoefficients(int x, int y);
    void predictInter(int x, int y, int mvx, int mvy);

    DecodeContext &ctx_;
    Display display_;
    Picture cur_, ref_;
    bool inFrame_ = false;
    IntraPredictorGrid luma_, cb_, cr_;
    std::vector<Mv> mv_;  // per macroblock, a zero border left, above and right
    inspect::msmpeg4::FrameHeader header_;
    int yScale_ = 8, cScale_ = 8;
    bool noRounding_ = false, flipFlop_ = false;
    int frameRate_ = 0;
    std::vector<MbDraw> mbs_;
    // Zero between macroblocks: each block writes the positions it codes
    // and clears them once reconstructed.
    Coefs blocks_[6] = {};
};

}  // namespace decode
