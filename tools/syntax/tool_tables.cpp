// SPDX-License-Identifier: BSD-2-Clause
// The tool's own code lists and the escape limits taken from the library's tables.
#include "syntax/tool_tables.h"

#include <array>

namespace inspect {

const CodeTable &mcbpcIntraTable()
{
    static const CodeTable t("MCBPC (I)", {
                                              {"1", 4 * kIntra + 0},
                                              {"001", 4 * kIntra + 1},
                                              {"010", 4 * kIntra + 2},
                                              {"011", 4 * kIntra + 3},
                                              {"0001", 4 * kIntraQ + 0},
                                              {"000001", 4 * kIntraQ + 1},
                                              {"000010", 4 * kIntraQ + 2},
                                              {"000011", 4 * kIntraQ + 3},
                                              {"000000001", kMcbpcStuffing},
                                          });
    return t;
}

const CodeTable &mcbpcInterTable()
{
    static const CodeTable t("MCBPC (P)", {
                                              {"1", 4 * kInter + 0},
                                              {"0011", 4 * kInter + 1},
                                              {"0010", 4 * kInter + 2},
                                              {"000101", 4 * kInter + 3},
                                              {"011", 4 * kInterQ + 0},
                                              {"0000111", 4 * kInterQ + 1},
                                              {"0000110", 4 * kInterQ + 2},
                                              {"000000101", 4 * kInterQ + 3},
                                              {"010", 4 * kInter4V + 0},
                                              {"0000101", 4 * kInter4V + 1},
                                              {"0000100", 4 * kInter4V + 2},
                                              {"00000101", 4 * kInter4V + 3},
                                              {"00011", 4 * kIntra + 0},
                                              {"00000100", 4 * kIntra + 1},
                                              {"00000011", 4 * kIntra + 2},
                                              {"0000011", 4 * kIntra + 3},
                                              {"000100", 4 * kIntraQ + 0},
                                              {"000000100", 4 * kIntraQ + 1},
                                              {"000000011", 4 * kIntraQ + 2},
                                              {"000000010", 4 * kIntraQ + 3},
                                              {"000000001", kMcbpcStuffing},
                                              {"00000000010", 4 * kInter4VQ + 0},
                                              {"0000000001100", 4 * kInter4VQ + 1},
                                              {"0000000001110", 4 * kInter4VQ + 2},
                                              {"0000000001111", 4 * kInter4VQ + 3},
                                          });
    return t;
}

const CodeTable &bMbTypeTable()
{
    static const CodeTable t("MB_TYPE (B)", {
                                                {"1", kBDirect},
                                                {"01", kBInterpolate},
                                                {"001", kBBackward},
                                                {"0001", kBForward},
                                            });
    return t;
}

const CodeTable &dcSizeLumaTable()
{
    static const CodeTable t("dct_dc_size_luminance", {
                                                          {"011", 0},
                                                          {"11", 1},
                                                          {"10", 2},
                                                          {"010", 3},
                                                          {"001", 4},
                                                          {"0001", 5},
                                                          {"00001", 6},
                                                          {"000001", 7},
                                                          {"0000001", 8},
                                                          {"00000001", 9},
                                                          {"000000001", 10},
                                                          {"0000000001", 11},
                                                          {"00000000001", 12},
                                                      });
    return t;
}

const CodeTable &dcSizeChromaTable()
{
    static const CodeTable t("dct_dc_size_chrominance", {
                                                            {"11", 0},
                                                            {"10", 1},
                                                            {"01", 2},
                                                            {"001", 3},
                                                            {"0001", 4},
                                                            {"00001", 5},
                                                            {"000001", 6},
                                                            {"0000001", 7},
                                                            {"00000001", 8},
                                                            {"000000001", 9},
                                                            {"0000000001", 10},
                                                            {"00000000001", 11},
                                                            {"000000000001", 12},
                                                        });
    return t;
}

namespace {

struct IntraLimits {
    std::array<std::array<int, 64>, 2> lmax{};  // [last][run]
    std::array<std::array<int, 64>, 2> rmax{};  // [last][level]
};

const IntraLimits &intraLimits()
{
    static const IntraLimits limits = [] {
        IntraLimits l;
        for (auto &row : l.rmax)
            row.fill(-1);
        auto add = [&](const Mp4VlcEntry *t, int n) {
            for (int i = 0; i < n; ++i) {
                if (t[i].val == kTcoefEscapeVal)
                    continue;
                const int last = (t[i].val >> 12) & 1;
                const int run = (t[i].val >> 6) & 63;
                const int level = t[i].val & 63;
                l.lmax[last][run] = std::max(l.lmax[last][run], level);
                l.rmax[last][level] = std::max(l.rmax[last][level], run);
            }
        };
        add(mp4_tableB16_1, 112);
        add(mp4_tableB16_2, 96);
        add(mp4_tableB16_3, 120);
        return l;
    }();
    return limits;
}

}  // namespace

int intraLmax(int last, int run)
{
    return (run >= 0 && run < 64) ? intraLimits().lmax[last ? 1 : 0][run] : 0;
}

int intraRmax(int last, int level)
{
    return (level >= 0 && level < 64) ? intraLimits().rmax[last ? 1 : 0][level] : -1;
}

}  // namespace inspect
