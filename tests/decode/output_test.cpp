// The tool's outputs: MD5 against the RFC 1321 vectors and against itself
// fed in pieces, the YUV4MPEG2 stream layout, and the coefficient log's
// layout (FFmpeg's -debug dct_coeff).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "output/coefficient_log.h"
#include "output/frame_writers.h"
#include "output/md5.h"

namespace {

using namespace decode;

std::string md5Of(const std::string &s)
{
    Md5 m;
    m.update(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    return m.hex();
}

TEST(Md5, Rfc1321Vectors)
{
    const struct {
        const char *in, *digest;
    } kVectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &v : kVectors)
        EXPECT_EQ(md5Of(v.in), v.digest) << "\"" << v.in << "\"";
    // Lengths about a block's end, where the padding takes a second block.
    EXPECT_EQ(md5Of(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(md5Of(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(md5Of(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(Md5, PiecesGiveTheDigestOfTheWhole)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> data(5000);
    for (auto &b : data)
        b = static_cast<uint8_t>(rng());
    Md5 whole;
    whole.update(data.data(), data.size());
    const std::string want = whole.hex();
    for (int trial = 0; trial < 50; ++trial) {
        Md5 m;
        std::size_t at = 0;
        while (at < data.size()) {
            const std::size_t n = std::min<std::size_t>(rng() % 150, data.size() - at);
            m.update(data.data() + at, n);
            at += n;
        }
        ASSERT_EQ(m.hex(), want) << "trial " << trial;
    }
}

std::string captured(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    return s;
}

Picture testPicture(int w, int h)
{
    Picture pic;
    pic.allocate(w, h);
    for (int i = 0; i < 3; ++i) {
        Plane &p = pic.plane(i);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                *p.at(x, y) = static_cast<uint8_t>(i * 80 + x + 3 * y);
    }
    return pic;
}

TEST(I420Writer, Y4mHeaderFramesAndDisplayArea)
{
    // 20x10 displays part of 32x16 coded samples: only the display area goes out.
    const Picture pic = testPicture(20, 10);
    const struct {
        const char *format;
        int rateNum, rateDen, aspectNum, aspectDen;
        const char *header;
    } kCases[] = {
        {"MPEG-4 Visual", 30000, 1001, 12, 11,
         "YUV4MPEG2 W20 H10 F30000:1001 Ip A12:11 C420mpeg2\n"},
        {"H.263", 0, 0, 0, 0, "YUV4MPEG2 W20 H10 F25:1 Ip A0:0 C420jpeg\n"},
    };
    for (const auto &c : kCases) {
        std::FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        const std::string format = c.format;
        I420Writer w(f, true, &format);
        FrameInfo info;
        info.frameRateNum = c.rateNum;
        info.frameRateDen = c.rateDen;
        info.aspectNum = c.aspectNum;
        info.aspectDen = c.aspectDen;
        w.picture(pic, info);
        w.picture(pic, info);
        const std::string out = captured(f);
        std::fclose(f);
        const std::string header = c.header;
        std::string frame = "FRAME\n";
        forEachI420Row(pic, [&](const uint8_t *row, std::size_t n) {
            frame.append(reinterpret_cast<const char *>(row), n);
        });
        EXPECT_EQ(frame.size(), 6u + 20 * 10 + 2 * 10 * 5);
        EXPECT_EQ(out, header + frame + frame) << c.format;
    }
}

TEST(CoefficientLog, FfmpegLayout)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    CoefficientLog log(f);
    int16_t blocks[6][64] = {};
    blocks[0][0] = 13;
    blocks[0][63] = -2048;
    blocks[3][9] = -15160;  // six characters wide: FFmpeg's %5d
    blocks[5][1] = 32767;
    log.macroblock(3, 7, blocks);
    log.macroblock(4, 7, nullptr);
    const std::string out = captured(f);
    std::fclose(f);
    auto line = [](const int16_t *block) {
        std::string s;
        for (int i = 0; i < 64; ++i) {
            char field[8];
            std::snprintf(field, sizeof field, "%5d", block ? block[i] : 0);
            s += field;
        }
        return s + "\n";
    };
    std::string want = "DCT coeffs of MB at 3x7:\n";
    for (int b = 0; b < 6; ++b)
        want += line(blocks[b]);
    want += "DCT coeffs of MB at 4x7: not coded\n";
    for (int b = 0; b < 6; ++b)
        want += line(nullptr);
    EXPECT_EQ(out, want);
    EXPECT_NE(want.find("   13    0"), std::string::npos);
    EXPECT_NE(want.find("    0-2048\n"), std::string::npos);
    EXPECT_NE(want.find("    0-15160    0"), std::string::npos);
}

}  // namespace
