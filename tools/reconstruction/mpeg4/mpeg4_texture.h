// SPDX-License-Identifier: BSD-2-Clause
// The texture of MPEG-4 Visual macroblocks: intra DC and AC prediction and
// the scan it selects, inverse quantisation (H.263's, or MPEG's with the
// layer's matrices) and the inverse DCT into the picture. The blocks come
// out for the coefficient log as mpeg4_decoder.cpp describes. A macroblock
// with field DCT (dct_type) holds the top field's rows in its upper luma
// blocks and the bottom field's in the lower ones.
#pragma once

#include <cstdint>
#include <vector>

#include "reconstruction/family.h"
#include "reconstruction/mpeg4/mpeg4_packets.h"
#include "reconstruction/picture.h"
#include "syntax/mpeg4_sink.h"

namespace decode::mpeg4 {

class Texture {
public:
    // The layer's inverse quantisation: its method and its matrices.
    void setLayer(const inspect::mpeg4::LayerHeader &h);
    // A VOP of mbW x mbH macroblocks whose header gives quantiser quant;
    // alternateScan: every block in the alternate vertical scan.
    void startVop(int mbW, int mbH, int quant, bool alternateScan = false);
    // Macroblock mb's quantiser, which its neighbours' AC prediction rescales.
    void setQuant(int mb, int qp) { qpOf_[static_cast<std::size_t>(mb)] = qp; }
    // Intra macroblock (mbx, mby) predicted, dequantised and transformed
    // into pic; coef gets its blocks as quantised levels after prediction,
    // the DC as the predicted level.
    void intra(const inspect::mpeg4::Macroblock &m, int mbx, int mby, const VideoPackets &packets,
               Picture &pic, int16_t (*coef)[64]);
    // Macroblock (mbx, mby) is not intra: its blocks predict nothing.
    void clearIntra(int mbx, int mby) { intraMb_[static_cast<std::size_t>(mby * mbW_ + mbx)] = 0; }
    // The residual of inter macroblock (mbx, mby) added to pic; coef, unless
    // null, gets its blocks: H.263 quantisation's dequantised, MPEG
    // quantisation's as levels.
    void interResidual(const inspect::mpeg4::Macroblock &m, int mbx, int mby, Picture &pic,
                       int16_t (*coef)[64]) const;

private:
    // Which neighbours of an intra macroblock its blocks may predict from:
    // intra and in the current video packet.
    struct Neighbours {
        bool left = false, aboveLeft = false, above = false;
    };
    bool available(const VideoPackets &packets, int mbx, int mby) const;
    // scale: the block's DC scaler at the macroblock's quantiser; row: the
    // H.263 dequantiser's row for it (null where the table has none).
    uint64_t intraBlock(const inspect::mpeg4::Macroblock &m, int block, int mbx, int mby,
                        const Neighbours &n, int scale, const int16_t *row, int16_t coef[64],
                        int16_t f[64]);

    bool mpegQuant_ = false;
    uint8_t zigzag_[64] = {};
    bool alternateScan_ = false;
    const uint8_t *scan_ = nullptr;          // the scan of inter blocks
    int intraW_[64] = {}, interW_[64] = {};  // natural order
    int mbW_ = 0;
    std::vector<int> qpOf_;
    // Whether each macroblock of the VOP is intra: the predictors of one
    // that is not are kNone, whatever its cells still hold.
    std::vector<uint8_t> intraMb_;
    IntraPredictorGrid luma_, cb_, cr_;
};

}  // namespace decode::mpeg4
