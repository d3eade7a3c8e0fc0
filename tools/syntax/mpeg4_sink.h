// SPDX-License-Identifier: BSD-2-Clause
// What the MPEG-4 Visual parser yields: the values of each picture's headers
// and macroblocks, for the decoder and the report. Every callback has an
// empty default, so a consumer overrides what it uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inspect::mpeg4 {

// The video object layer header's values that decoding uses.
struct LayerHeader {
    int objectType = 0;
    int verid = 1;
    int width = 0, height = 0;
    int mbW = 0, mbH = 0;
    int aspectRatioInfo = 1;  // 15: parWidth:parHeight
    int parWidth = 0, parHeight = 0;
    int timeIncrementResolution = 1;
    int timeIncrementBits = 1;
    bool fixedVopRate = false;
    int fixedVopTimeIncrement = 0;
    int spriteEnable = 0;  // 2: global motion compensation
    int warpingPoints = 0;
    int warpingAccuracy = 0;  // the warping points' precision: half to 1/16 sample
    int quantPrecision = 5;
    bool quantType = false;  // MPEG quantisation with matrices
    // Downloaded matrices in zigzag order, as sent: a list shorter than 64
    // repeats its last value to the end.
    bool loadIntraMatrix = false, loadInterMatrix = false;
    uint8_t intraMatrix[64] = {};
    uint8_t interMatrix[64] = {};
    bool quarterSample = false;
    bool resyncMarkerDisable = true;
    bool dataPartitioned = false;
    bool interlaced = false;  // frames of two fields: field DCT and field prediction
};

struct VopHeader {
    int64_t frame = 0;       // the frame's index in decoding order, as the parser counts
    char type = 'I';         // I, P, B, S
    int moduloTimeBase = 0;  // whole seconds (the count of modulo_time_base ones)
    int timeIncrement = 0;
    bool coded = true;  // false: no more fields, the picture repeats the last one
    int roundingType = 0;
    int intraDcVlcThr = 0;
    int quant = 0;
    int fcode = 1, bcode = 1;
    // Interlaced layers: the field shown first, and the alternate vertical
    // scan for every block.
    bool topFieldFirst = true;
    bool alternateVerticalScan = false;
    int warpingPoints = 0;  // S-VOPs: each point's du, dv codes as decoded
    int du[4] = {}, dv[4] = {};
};

// A group of VOPs header: its time code sets the second that the next VOP's
// modulo_time_base counts from.
struct GovHeader {
    int hours = 0, minutes = 0, seconds = 0;
    bool closed = false;
    bool brokenLink = false;
};

struct PacketHeader {
    int firstMb = 0;  // macroblock_number
    int quant = 0;    // quant_scale
};

// One motion vector difference as coded: motion_code and motion_residual of
// the horizontal, then the vertical component.
struct MotionDelta {
    int code[2] = {0, 0};
    int residual[2] = {0, 0};
};

// B-VOP macroblock types.
enum class BType { Direct, Interpolate, Backward, Forward };

// A macroblock's fields but its levels.
struct MacroblockFields {
    int index = 0;  // raster order
    // I-, P- and S-VOPs: not_coded. B-VOPs: the co-located macroblock of
    // the last reference was skipped, and this one codes no bits.
    bool notCoded = false;
    int type = 0;  // I-, P- and S-VOPs: the MCBPC macroblock type (tool_tables.h MbType)
    bool mcsel = false;
    bool acPred = false;
    int cbp = 0;         // six bits, block 0 (top-left luma) the highest
    int dquant = 0;      // the quantiser change coded (dquant or dbquant)
    int qp = 0;          // the quantiser after it
    bool dcVlc = false;  // intra DC coded apart from the AC events
    // Interlaced layers: dct_type (the luma blocks hold fields, not frame
    // rows), field_prediction, and each field's reference field (0 top,
    // 1 bottom) by direction (forward, backward) and field (top, bottom).
    bool fieldDct = false;
    bool fieldPrediction = false;
    uint8_t fieldRef[2][2] = {};
    // B-VOPs: modb said direct with no further bits; the type; its vector
    // differences: direct one delta, forward or backward one, interpolated
    // forward then backward. Field prediction codes two for each direction,
    // the top field's first.
    bool modbDirect = false;
    BType bType = BType::Direct;
    int vectors = 0;  // motion vector differences in mvd
    MotionDelta mvd[4];
    int dcDiff[6] = {};  // dct_dc_differential values when dcVlc
    // Each block's run-level events (0 where it is not coded), and the
    // escaped events of the macroblock by escape mode (1 to 3).
    uint8_t events[6] = {};
    // Where each block's events are: bit k for scan index k, the block's
    // nonzero levels (0 where the block is not coded).
    uint64_t coded[6] = {};
    int escapes[3] = {};
    // Data partitioning, resynchronising: the packet's second part was
    // damaged. The type, the vectors and (I-VOPs) the DC differences hold;
    // the coded block pattern, the quantiser and the levels do not.
    bool textureLost = false;
};

struct Macroblock : MacroblockFields {
    // Each coded block's signed levels at their scan positions; the DC at 0
    // when it is coded among the events (intra without dcVlc).
    int16_t levels[6][64] = {};
};

// vop() and macroblock() may refuse what they are given: false says the
// stream is faulty there, fault() how, and the parser makes that the
// frame's error.
class Sink {
public:
    virtual ~Sink() = default;
    // A piece of the input begins: a container's packet, or a piece of an
    // elementary stream. sequenceStart: it holds a visual object sequence
    // start code.
    virtual void chunk(bool /*sequenceStart*/) {}
    // The bytes of a user data field (encoders name themselves there).
    virtual void userData(std::string_view) {}
    virtual void layer(const LayerHeader &) {}
    virtual void groupOfVop(const GovHeader &) {}
    virtual bool vop(const VopHeader &) { return true; }
    virtual void packet(const PacketHeader &) {}
    // In decoding order; a data-partitioned packet's macroblocks after its
    // last partition.
    virtual bool macroblock(const Macroblock &) { return true; }
    // False: macroblock() reads nothing of what it is given and takes it,
    // so a caller that would keep a macroblock to give it later need not.
    virtual bool readsMacroblocks() const { return true; }
    // Resynchronising (the decoder's parse): macroblocks first to
    // first + count - 1 of the VOP were lost to a fault in their video
    // packet. Those of them already given are not to be trusted; one given
    // again after this is.
    virtual void lost(int /*first*/, int /*count*/) {}
    // Every macroblock of the VOP was read, or given up as lost.
    virtual void vopEnd() {}
    // Why the last callback that returned false refused.
    virtual const std::string &fault() const
    {
        static const std::string none;
        return none;
    }
};

}  // namespace inspect::mpeg4
