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
// decoder none. A picture whose data is lost from a macroblock on (the
// parser's FrameEnd::lostFrom) comes out with the lost macroblocks, and the
// suspect ones decoded just before them, concealed; each concealed run goes
// to DecodeContext::concealed. See README.md.
#pragma once

#include <cstdint>
#include <vector>

#include "reconstruction/decoded.h"
#include "reconstruction/display.h"
#include "reconstruction/dsp/dsp.h"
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
    // scaledDc with the scaler's inverse, dcInverse(scale), worked out once.
    static uint64_t dcInverse(int scale);
    static int dividedDc(int stored, int scale, uint64_t inverse);

    // A block's coefficients in natural order and, for an intra block, the
    // positions that may be nonzero (bit i: coefs[i]).
    struct Coefs {
        int16_t coefs[64];
        uint64_t written;
    };

    void allocate(int width, int height);
    const IntraPredictor &predictorAt(IntraPredictorGrid &grid, bool luma, int bx, int by) const;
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

    // What each macroblock of the picture under way was, for concealment.
    enum class MbKind : uint8_t { Intra, Inter, Skipped };
    int suspectStart(int lost) const;
    void conceal(int from, int lost, const char *cause);
    void concealTemporal(int i, int from);
    void concealSpatial(int i);
    bool previousLooksAlike(int decoded) const;
    int boundaryCost(int x, int y) const;
    void report(int first, int count, const char *cause) const;
    void reportUnreferenced(int end) const;

    DecodeContext &ctx_;
    const dsp::Table &dsp_;
    Display display_;
    Picture cur_, ref_;
    bool inFrame_ = false;
    bool haveRef_ = false;  // ref_ holds a decoded picture, not the blank one
    std::vector<MbKind> kinds_;
    // Per macroblock: cur_ holds there what ref_ holds, as after a skipped
    // macroblock of the picture before, so that one skipped again needs no
    // copy. Each macroblock reads its entry and writes it for the next
    // picture.
    std::vector<uint8_t> unchanged_;
    IntraPredictorGrid luma_, cb_, cr_;
    std::vector<Mv> mv_;     // per macroblock, a zero border left, above and right
    std::vector<Mv> refMv_;  // mv_ of the reference picture (zero for intra ones)
    inspect::msmpeg4::FrameHeader header_;
    int yScale_ = 8, cScale_ = 8;
    uint64_t yInverse_ = dcInverse(8), cInverse_ = dcInverse(8);
    bool noRounding_ = false, flipFlop_ = false;
    int frameRate_ = 0;
    std::vector<MbDraw> mbs_;
    // Zero between macroblocks: each block writes the positions it codes
    // and is cleared once reconstructed.
    Coefs blocks_[6] = {};
};

}  // namespace decode
