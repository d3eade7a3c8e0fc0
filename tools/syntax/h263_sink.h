// SPDX-License-Identifier: BSD-2-Clause
// What the H.263 and H.263+ parser yields: the values of each picture's
// headers and macroblocks, for the decoder and the report. Every callback
// has an empty default, so a consumer overrides what it uses.
#pragma once

#include <cstdint>
#include <string>

#include "syntax/coefficients.h"

namespace inspect::h263 {

// The picture header, with what an H.263+ picture without UFEP keeps from
// the last one with it.
struct PictureHeader {
    int index = 0;  // the picture in decoding order (as the parser counts frames)
    int tr = 0;     // temporal reference (TR, with ETR), modulo trWrap
    int trWrap = 256;
    char type = 'I';            // I or P
    bool plus = false;          // PLUSPTYPE
    int sourceFormat = 0;       // 1 sub-QCIF .. 5 16CIF, 6 custom (CPFMT)
    int width = 0, height = 0;  // display size
    int mbW = 0, mbH = 0;       // the macroblocks that cover the picture
    int quant = 0;              // PQUANT
    bool cpm = false;
    bool umv = false;                       // Annex D, H.263 (1996) form: MVD codes unchanged
    bool umvPlus = false;                   // Annex D in PLUSPTYPE: its own MVD codes
    bool ap = false;                        // Annex F
    bool aic = false;                       // Annex I
    bool df = false;                        // Annex J
    bool ss = false;                        // Annex K, slices in scan order
    bool aiv = false;                       // Annex S, alternative inter VLC
    bool mq = false;                        // Annex T
    int rtype = 0;                          // rounding type of half-sample interpolation (RTYPE)
    int parNum = 12, parDen = 11;           // pixel aspect ratio (CPFMT's PAR or EPAR)
    bool customPcf = false;                 // a picture clock other than 30000/1001 Hz
    int clockNum = 30000, clockDen = 1001;  // the picture clock frequency
};

// A GOB header (GBSC, GN, GFID, GQUANT) before macroblock firstMb.
struct GobHeader {
    int gn = 0;
    int gfid = 0;
    int quant = 0;  // GQUANT
    int firstMb = 0;
};

// A slice header (Annex K) before macroblock mba.
struct SliceHeader {
    int mba = 0;
    int quant = 0;  // SQUANT
    int gfid = 0;
};

// Macroblocks the parser could not read, when it resynchronises
// (ParseOutput::resync): from firstMb up to endMb, where it goes on at a GOB
// or slice header (the picture's macroblock count when it found none).
struct Loss {
    int firstMb = 0;
    int endMb = 0;
    // A fault was met at firstMb in the GOB or slice that starts at
    // segmentMb; false: a header numbered a later GOB or slice than the one
    // expected at firstMb (a skipped one), and what came before is sound.
    bool fault = true;
    int segmentMb = 0;
    // The fault is the end of the data (the file was cut inside the
    // picture): what was read before it is sound.
    bool cut = false;
};

// The macroblock's type as MCBPC codes it.
enum class MbKind { Inter = 0, InterQ = 1, Inter4V = 2, Intra = 3, IntraQ = 4, Inter4VQ = 5 };

// Annex I's prediction modes (INTRA_MODE).
enum class IntraMode { None = -1, Dc = 0, Vertical = 1, Horizontal = 2 };

struct Macroblock {
    int index = 0;  // in raster order over the covering macroblocks
    int x = 0, y = 0;
    bool coded = true;  // COD is 0 (always in an I picture); the rest only then
    MbKind kind = MbKind::Intra;
    int cbpc = 0;  // from MCBPC, Cb in bit 1
    int cbpy = 0;  // as it applies: an inter macroblock's code already inverted
    int cbp = 0;   // the six blocks, block 0 (top-left luma) in bit 5
    // DQUANT as coded, when present: 2 bits (a step; with Annex T '1' and the
    // step's bit) or, with Annex T, 6 bits ('0' and the new quantiser).
    int dquantLength = 0;  // 0 when absent
    int dquantCode = 0;
    int quant = 0;  // the quantiser after DQUANT
    IntraMode intraMode = IntraMode::None;
    int vectors = 0;      // 0, 1 or 4
    int mvd[4][2] = {};   // differences as decoded, half samples (x, y)
    int intraDc[6] = {};  // INTRADC as coded (1..254, 255), intra without Annex I
    // Each block's events: how many, their scan indices (bit k for index k;
    // from 1 with a separate INTRADC) and their signed levels at those
    // indices, zero at the others. A block not coded has no events, and its
    // levels are not written.
    uint8_t events[6] = {};
    uint64_t positions[6] = {};
    int16_t levels[6][64];
    // The escaped events of the macroblock, all in the third place: H.263's
    // one escape is fixed-length, as MPEG-4 Visual's third mode.
    int escapes[3] = {};
    // The blocks of an inter macroblock coded with Annex I's intra table
    // (Annex S), block 0 in bit 5 as in cbp.
    int intraTableBlocks = 0;
    bool intra() const { return kind == MbKind::Intra || kind == MbKind::IntraQ; }
};

// picture() may refuse the picture: false says the stream is faulty there,
// fault() how, and the parser makes that the frame's error.
class Sink {
public:
    virtual ~Sink() = default;
    // The picture header, once parsed and checked.
    virtual bool picture(const PictureHeader &) { return true; }
    virtual void gob(const GobHeader &) {}
    virtual void slice(const SliceHeader &) {}
    // Each macroblock in order, skipped ones included.
    virtual void macroblock(const Macroblock &) {}
    // With resync: macroblocks lost, in order with the others; a GOB or
    // slice header follows unless endMb is the picture's count.
    virtual void lost(const Loss &) {}
    // After the picture's last macroblock (before its trailing stuffing is
    // checked); with resync, also after a fault, as if the picture were
    // whole.
    virtual void pictureEnd() {}
    // Why the last callback that returned false refused.
    virtual const std::string &fault() const
    {
        static const std::string none;
        return none;
    }
};

}  // namespace inspect::h263
