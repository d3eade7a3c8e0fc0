// SPDX-License-Identifier: BSD-2-Clause
// Damaged MPEG-4 Visual streams made from the fixtures at test time: the
// decoder puts out every picture, conceals exactly the macroblocks of the
// damaged video packet (the others bit-identical to the clean decode),
// keeps a data-partitioned packet's motion when only its texture is lost,
// and decodes a stream that starts on a P-VOP against mid-grey; with frame
// threads as with one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_contents.h"
#include "common/stream_decode.h"

namespace {

using zr::test::psnr;
using zr::test::read_fixture;

// The luma of each picture, and each macroblock's drawn type.
struct Shown {
    std::vector<std::vector<uint8_t>> luma;
    std::vector<std::vector<char>> types;
    bool operator==(const Shown &) const = default;
};

struct Decoded {
    Shown shown;
    std::vector<std::string> runs;
    int faults = 0;
};

Decoded decodeOn(const std::vector<uint8_t> &file, int threads)
{
    const zr::test::DecodedStream d =
        zr::test::decode_stream(file, {.threads = threads, .wantMbs = true});
    Decoded out;
    for (const decode::Picture &pic : d.pictures)
        out.shown.luma.push_back(zr::test::luma_of(pic));
    out.shown.types = d.mbTypes;
    for (const decode::Concealment &c : d.runs)
        out.runs.push_back(std::to_string(c.frame) + ":" + std::to_string(c.firstMb) + "+" +
                           std::to_string(c.mbCount) + " " + c.cause);
    out.faults = static_cast<int>(d.errors.size());
    return out;
}

// The decode on one thread, which three give too.
Decoded decodeAll(const std::vector<uint8_t> &file)
{
    Decoded one = decodeOn(file, 1);
    const Decoded three = decodeOn(file, 3);
    EXPECT_TRUE(three.shown == one.shown) << "the pictures differ with frame threads";
    EXPECT_EQ(three.runs, one.runs);
    EXPECT_EQ(three.faults, one.faults);
    return one;
}

// The video packets of a QCIF stream: each one's offset, VOP (counted from
// 0) and first macroblock, read after its resync marker (zeros, a one,
// then macroblock_number in 7 bits). A VOP's start code begins its first.
struct Packet {
    std::size_t at;
    int vop;
    int firstMb;
};

std::vector<Packet> packetsOf(const std::vector<uint8_t> &d)
{
    std::vector<Packet> out;
    int vop = -1;
    bool inVop = false;
    for (std::size_t i = 0; i + 8 < d.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] == 0)
            continue;
        if (d[i + 2] == 1) {
            inVop = d[i + 3] == 0xB6;
            if (inVop)
                out.push_back({i, ++vop, 0});
            continue;
        }
        if (!inVop)
            continue;
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v = v << 8 | d[i + static_cast<std::size_t>(k)];
        int pos = 0;
        while (!((v >> (63 - pos)) & 1))
            ++pos;
        out.push_back({i, vop, static_cast<int>((v >> (63 - pos - 7)) & 127)});
    }
    return out;
}

// Whether macroblock mb (QCIF) of two pictures' luma is identical.
bool sameMacroblock(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int mb)
{
    const int x0 = mb % 11 * 16, y0 = mb / 11 * 16;
    for (int y = y0; y < y0 + 16; ++y) {
        for (int x = x0; x < x0 + 16; ++x) {
            if (a[static_cast<std::size_t>(y * 176 + x)] !=
                b[static_cast<std::size_t>(y * 176 + x)])
                return false;
        }
    }
    return true;
}

// Bytes past a packet's header overwritten with a pattern that no
// macroblock parses through.
TEST(Concealment, DamagedPacketIsConcealedAloneAndTheRestDecodes)
{
    const std::vector<uint8_t> clean = read_fixture("mpeg4_resync.m4v");
    ASSERT_FALSE(clean.empty());
    const std::vector<Packet> packets = packetsOf(clean);
    // The I-VOP's packets: the damaged one is the sixth.
    ASSERT_GE(packets.size(), 8u);
    const Packet &hit = packets[5], &after = packets[6];
    ASSERT_EQ(hit.vop, 0);
    ASSERT_EQ(after.vop, 0);
    std::vector<uint8_t> damaged = clean;
    for (std::size_t i = hit.at + 12; i < hit.at + 40; ++i)
        damaged[i] = 0xFF;

    const Decoded ref = decodeAll(clean), got = decodeAll(damaged);
    EXPECT_EQ(ref.faults, 0);
    EXPECT_TRUE(ref.runs.empty());
    EXPECT_GE(got.faults, 1);
    ASSERT_EQ(got.shown.luma.size(), ref.shown.luma.size());
    const std::vector<std::string> expected = {"0:" + std::to_string(hit.firstMb) + "+" +
                                               std::to_string(after.firstMb - hit.firstMb) +
                                               " video packet damaged"};
    EXPECT_EQ(got.runs, expected);
    for (int mb = 0; mb < 99; ++mb) {
        const bool inHit = mb >= hit.firstMb && mb < after.firstMb;
        EXPECT_EQ(sameMacroblock(got.shown.luma[0], ref.shown.luma[0], mb), !inHit)
            << "macroblock " << mb;
    }
    // The packet is filled from its neighbours (the I-VOP has no picture
    // before it); the P-VOPs that predict from it stay as close.
    for (std::size_t i = 0; i < ref.shown.luma.size(); ++i)
        EXPECT_GT(psnr(got.shown.luma[i], ref.shown.luma[i]), 22.0) << "picture " << i;
}

TEST(Concealment, StreamStartingOnAPVopDecodesAgainstGrey)
{
    const std::vector<uint8_t> clean = read_fixture("mpeg4_resync.m4v");
    const std::vector<Packet> packets = packetsOf(clean);
    std::size_t firstP = 0;
    for (const Packet &p : packets) {
        if (p.vop == 1) {
            firstP = p.at;
            break;
        }
    }
    ASSERT_GT(firstP, packets[0].at);
    std::vector<uint8_t> cut(clean.begin(),
                             clean.begin() + static_cast<std::ptrdiff_t>(packets[0].at));
    cut.insert(cut.end(), clean.begin() + static_cast<std::ptrdiff_t>(firstP), clean.end());

    const Decoded ref = decodeAll(clean), got = decodeAll(cut);
    ASSERT_EQ(got.shown.luma.size() + 1, ref.shown.luma.size());
    ASSERT_FALSE(got.runs.empty());
    EXPECT_EQ(got.runs[0].substr(0, 2), "0:");
    EXPECT_NE(got.runs[0].find("no reference picture"), std::string::npos) << got.runs[0];
    // Its intra macroblocks decode as in the clean stream; every other one
    // predicts from the grey picture and is reported (skipped ones show it).
    std::vector<int> reported(99, 0);
    for (const std::string &r : got.runs) {
        ASSERT_EQ(r.substr(0, 2), "0:") << r;
        const int first = std::stoi(r.substr(2)), count = std::stoi(r.substr(r.find('+') + 1));
        for (int mb = first; mb < first + count; ++mb)
            reported[static_cast<std::size_t>(mb)] = 1;
    }
    int grey = 0;
    for (int mb = 0; mb < 99; ++mb) {
        const char type = got.shown.types[0][static_cast<std::size_t>(mb)];
        EXPECT_EQ(reported[static_cast<std::size_t>(mb)], type != 'I') << "macroblock " << mb;
        if (type == 'I') {
            EXPECT_TRUE(sameMacroblock(got.shown.luma[0], ref.shown.luma[1], mb)) << mb;
        }
        if (type == 'S') {
            ++grey;
            EXPECT_EQ(
                got.shown.luma[0][static_cast<std::size_t>(mb % 11 * 16 + mb / 11 * 16 * 176)],
                0x80);
        }
    }
    EXPECT_GT(grey, 0);
}

// The I-VOP's last video packet cut out: the packet before it reads to the
// VOP's end without a resync marker after it, and is kept whole; only the
// cut packet's macroblocks are concealed.
TEST(Concealment, PartitionedLastPacketCutLosesItAlone)
{
    const std::vector<uint8_t> clean = read_fixture("mpeg4_partitioned.m4v");
    ASSERT_FALSE(clean.empty());
    const std::vector<Packet> packets = packetsOf(clean);
    std::size_t last = 0;
    while (last + 1 < packets.size() && packets[last + 1].vop == 0)
        ++last;
    ASSERT_GE(last, 1u) << "the I-VOP has one packet";
    ASSERT_LT(last + 1, packets.size());
    const Packet &cut = packets[last], &before = packets[last - 1];
    std::vector<uint8_t> damaged(clean.begin(), clean.begin() + static_cast<long>(cut.at));
    damaged.insert(damaged.end(), clean.begin() + static_cast<long>(packets[last + 1].at),
                   clean.end());

    const Decoded ref = decodeAll(clean), got = decodeAll(damaged);
    ASSERT_EQ(got.shown.luma.size(), ref.shown.luma.size());
    ASSERT_FALSE(got.runs.empty());
    EXPECT_EQ(got.runs[0].substr(0, got.runs[0].find(' ')),
              "0:" + std::to_string(cut.firstMb) + "+" + std::to_string(99 - cut.firstMb));
    for (int mb = before.firstMb; mb < cut.firstMb; ++mb)
        EXPECT_TRUE(sameMacroblock(got.shown.luma[0], ref.shown.luma[0], mb))
            << "macroblock " << mb;
}

// The first P-VOP's packet damaged past its motion marker: its inter
// macroblocks are predicted by their own vectors, so those that code no
// residual come out as in the clean decode.
TEST(Concealment, PartitionedTextureDamageKeepsTheMotion)
{
    const std::vector<uint8_t> clean = read_fixture("mpeg4_partitioned.m4v");
    ASSERT_FALSE(clean.empty());
    const std::vector<Packet> packets = packetsOf(clean);
    std::size_t vop = 0, end = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (packets[i].vop == 1 && !vop) {
            vop = packets[i].at;
            end = i + 1 < packets.size() ? packets[i + 1].at : clean.size();
        }
    }
    ASSERT_GT(vop, 0u);
    // motion_marker: 1 1111 0000 0000 0001 (17 bits), at any bit.
    std::size_t marker = 0;
    for (std::size_t bit = vop * 8 + 40; bit + 17 < end * 8 && !marker; ++bit) {
        uint32_t v = 0;
        for (int k = 0; k < 17; ++k) {
            const std::size_t b = bit + static_cast<std::size_t>(k);
            v = v << 1 | ((clean[b / 8] >> (7 - b % 8)) & 1);
        }
        if (v == 0x1F001)
            marker = bit / 8 + 3;
    }
    ASSERT_GT(marker, 0u);
    std::vector<uint8_t> damaged = clean;
    ASSERT_LT(marker + 60, end);
    for (std::size_t i = marker + 20; i < marker + 60; ++i)
        damaged[i] = 0xFF;

    const Decoded ref = decodeAll(clean), got = decodeAll(damaged);
    ASSERT_EQ(got.shown.luma.size(), ref.shown.luma.size());
    ASSERT_FALSE(got.runs.empty());
    for (const std::string &r : got.runs)
        EXPECT_NE(r.find("1:"), std::string::npos) << r;
    EXPECT_NE(got.runs[0].find("texture damaged"), std::string::npos) << got.runs[0];
    // Display order puts the P-VOP second. Its inter macroblocks keep their
    // types; those that coded no residual match the clean decode.
    int same = 0;
    for (int mb = 0; mb < 99; ++mb)
        same += sameMacroblock(got.shown.luma[1], ref.shown.luma[1], mb);
    EXPECT_GT(same, 0);
    EXPECT_LT(same, 99);
    for (int mb = 0; mb < 99; ++mb) {
        const char type = ref.shown.types[1][static_cast<std::size_t>(mb)];
        if (type != 'I') {
            EXPECT_EQ(got.shown.types[1][static_cast<std::size_t>(mb)], type) << mb;
        }
    }
}

}  // namespace
