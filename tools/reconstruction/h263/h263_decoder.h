// SPDX-License-Identifier: BSD-2-Clause
// H.263 and H.263+ pictures reconstructed from what the parser yields.
//
// The parser hands over each macroblock as it reads it; the vectors are
// predicted then, and the picture is reconstructed once its last macroblock
// is in, since overlapped block motion compensation (Annex F) needs the
// vectors of the macroblock to the right and the deblocking filter (Annex J)
// runs over the whole picture. Macroblocks the parser lost (it
// resynchronises at GOB and slice headers) are made up then, after the
// decoded ones: from the reference picture or from their neighbours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reconstruction/decoded.h"
#include "reconstruction/display.h"
#include "reconstruction/family.h"
#include "syntax/h263_sink.h"

namespace decode {

class H263Decoder : public inspect::h263::Sink, public FormatDecoder {
public:
    explicit H263Decoder(DecodeContext &ctx);
    bool picture(const inspect::h263::PictureHeader &h) override;
    void gob(const inspect::h263::GobHeader &h) override;
    void slice(const inspect::h263::SliceHeader &h) override;
    void macroblock(const inspect::h263::Macroblock &mb) override;
    void lost(const inspect::h263::Loss &l) override;
    void pictureEnd() override;
    const std::string &fault() const override { return fault_; }
    void finish() override;

    // A macroblock as reconstruction needs it.
    struct Mb {
        bool coded = false;  // COD 0
        bool intra = false;
        bool four = false;
        int quant = 0;
        int segment = 0;  // first macroblock of its GOB or slice
        int cbp = 0;
        inspect::h263::IntraMode mode = inspect::h263::IntraMode::None;
        Mv mv[4];  // luma vectors of the four 8x8 blocks, half samples
        // Where each block's coefficients may be, for the inverse DCT: bit
        // 8 * row + col clear wherever the coefficient is zero.
        uint64_t nonzero[6] = {};
    };
    // A macroblock's six blocks in natural order, placed as the parser hands
    // the macroblock over: its coded blocks (an intra macroblock's six)
    // dequantised; with the coefficient log (all six blocks of a coded
    // macroblock) or Annex I's prediction, which work on them, the levels,
    // an intra DC as coded.
    struct Blocks {
        int16_t b[6][64];
    };

    // What became of each macroblock of the picture.
    enum class Fate : uint8_t {
        Decoded,
        Missing,  // not handed over (never with resync, which ends the picture whole)
        Suspect,  // decoded just before a fault, in the same GOB or slice
        Damaged,  // lost to a fault
        Skipped,  // in a GOB or slice the stream lacks
        Cut,      // after the end of the data
    };

private:
    void predictVectors(const inspect::h263::Macroblock &in, Mb &mb);
    void reconstruct(int index);
    void copySkipped(int first, int n);
    bool keepsLevels(const Mb &mb) const;
    void predictIntra(int index, int16_t (*blocks)[64]);
    void interPrediction(int index);
    bool decoded(int index) const;
    void conceal();
    void concealTemporal(int index);
    void concealSpatial(int index);
    int boundaryCost(int index) const;
    bool temporalConcealment() const;
    void smoothFilledEdges();
    void report();
    void blankReference(int width, int height);
    void extendReference(int reach);

    DecodeContext &ctx_;
    Display display_;
    inspect::h263::PictureHeader pic_;
    bool inPicture_ = false;
    int segment_ = 0;
    std::vector<Mb> mbs_;
    std::vector<MbDraw> draw_;    // for the overlay
    std::vector<Blocks> blocks_;  // by macroblock, in raster order
    Picture cur_, ref_;
    bool haveRef_ = false;
    // How far ref_'s edges are extended into its border, luma samples:
    // prediction reads only what its vectors may reach.
    int refReach_ = 0;
    bool blankRef_ = false;  // this P picture predicts from the blank picture
    bool damaged_ = false;   // some macroblock of this picture is not decoded
    std::vector<Fate> fate_;
    std::vector<Mv> refMv_;  // each macroblock's vector in the reference picture
    std::string fault_;      // why the last picture was refused
    // Annex I's predictors of each plane (luma, Cb, Cr); kNoDc where a
    // block cannot predict.
    IntraPredictorGrid aic_[3];
};

}  // namespace decode
