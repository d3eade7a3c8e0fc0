// SPDX-License-Identifier: BSD-2-Clause
// A frame's counts from its macroblock records.
#include "report/frame_counts.h"

#include <bit>

#include "syntax/tool_tables.h"

namespace inspect {

namespace {

void addEscapes(Counts &c, const int (&escapes)[3])
{
    for (int i = 0; i < 3; ++i) {
        c.escapesByMode[i] += escapes[i];
        c.escapes += escapes[i];
    }
}

int codedBlocks(int cbp) { return std::popcount(static_cast<unsigned>(cbp & 63)); }

}  // namespace

Counts FrameCounts::take()
{
    const Counts c = c_;
    c_ = Counts{};
    return c;
}

void FrameCounts::macroblock(const mpeg4::Macroblock &m)
{
    Counts &c = c_;
    ++c.macroblocks;
    // A B-VOP's macroblock is skipped (its co-located one was), direct or
    // one of the three vector modes; the others' are skipped, intra, or
    // inter with global motion, one or four vectors.
    if (bVop_) {
        if (m.notCoded)
            ++c.skippedMbs;
        else if (m.modbDirect || m.bType == mpeg4::BType::Direct)
            ++c.directMbs;
        else
            ++c.interMbs;
    } else if (m.notCoded) {
        ++(m.mcsel ? c.gmcMbs : c.skippedMbs);
    } else if (m.type == kIntra || m.type == kIntraQ) {
        ++c.intraMbs;
    } else if (m.mcsel) {
        ++c.gmcMbs;
    } else {
        ++(m.vectors == 4 ? c.inter4vMbs : c.interMbs);
    }
    c.quantChanges += m.dquant != 0;
    c.motionVectors += m.vectors;
    c.codedBlocks += codedBlocks(m.cbp);
    c.intraDc += m.dcVlc ? 6 : 0;
    for (const uint8_t n : m.events)
        c.coefficients += n;
    addEscapes(c, m.escapes);
}

void FrameCounts::macroblock(const h263::Macroblock &m)
{
    Counts &c = c_;
    ++c.macroblocks;
    if (!m.coded) {
        ++c.skippedMbs;
        return;
    }
    if (m.intra())
        ++c.intraMbs;
    else
        ++(m.vectors == 4 ? c.inter4vMbs : c.interMbs);
    c.quantChanges += m.dquantLength > 0;
    c.motionVectors += m.vectors;
    c.codedBlocks += codedBlocks(m.cbp);
    // INTRADC comes apart from the events in every intra block, save with
    // advanced intra coding.
    c.intraDc += m.intra() && !aic_ ? 6 : 0;
    for (int b = 0; b < 6; ++b) {
        if (m.cbp & (32 >> b))
            c.coefficients += m.events[b];
    }
    addEscapes(c, m.escapes);
}

void FrameCounts::macroblock(const msmpeg4::Macroblock &m)
{
    Counts &c = c_;
    ++c.macroblocks;
    if (m.skipped) {
        ++c.skippedMbs;
        return;
    }
    if (m.intra) {
        ++c.intraMbs;
        c.intraDc += 6;
    } else {
        ++c.interMbs;
        ++c.motionVectors;
        c.mvEscapes += m.mvEscape;
    }
    c.codedBlocks += codedBlocks(m.cbp);
    for (const msmpeg4::Block &b : m.blocks) {
        c.coefficients += std::popcount(b.events);
        c.dcEscapes += b.dcEscape;
    }
    addEscapes(c, m.escapes);
}

}  // namespace inspect
