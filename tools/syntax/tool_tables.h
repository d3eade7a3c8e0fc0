// SPDX-License-Identifier: BSD-2-Clause
// Code tables that the library does not export: the MCBPC codes of MPEG-4
// Visual and H.263, the intra DC size codes, and the escape limits of intra
// blocks.
#pragma once

#include "syntax/vlc.h"

namespace inspect {

// MCBPC values: 4 * macroblock type + chroma pattern; kMcbpcStuffing for the
// stuffing code.
enum MbType { kInter = 0, kInterQ = 1, kInter4V = 2, kIntra = 3, kIntraQ = 4, kInter4VQ = 5 };
constexpr int kMcbpcStuffing = -1;

const CodeTable &mcbpcIntraTable();  // I pictures (ISO B-6, H.263 Table 7)
const CodeTable &mcbpcInterTable();  // P pictures (ISO B-7, H.263 Table 8)
// B-VOP macroblock types (ISO B-4).
enum BMbType { kBDirect = 0, kBInterpolate = 1, kBBackward = 2, kBForward = 3 };
const CodeTable &bMbTypeTable();
const CodeTable &dcSizeLumaTable();    // ISO B-13
const CodeTable &dcSizeChromaTable();  // ISO B-14

// LMAX and RMAX of intra blocks (ISO/IEC 14496-2 Tables B-19 and B-21), taken
// from the exported intra coefficient table: the largest level coded for
// (last, run) and the largest run coded for (last, level).
int intraLmax(int last, int run);
int intraRmax(int last, int level);

}  // namespace inspect
