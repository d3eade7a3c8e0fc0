// SPDX-License-Identifier: BSD-2-Clause
// The tool's outputs: MD5 against the RFC 1321 vectors and against itself
// fed in pieces, the YUV4MPEG2 stream layout, the coefficient log's layout
// (FFmpeg's -debug dct_coeff), and the writers behind output/muxer.h: the
// choice of writer, the header's frame rate, files made only at the first
// picture, write failures on a full device, --md5's lines and --png-frame
// past the stream's end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_contents.h"
#include "output/coefficient_log.h"
#include "output/i420.h"
#include "output/md5.h"
#include "output/muxer.h"
#include "output/output_file.h"
#include "output/outputs.h"

namespace {

using namespace decode;
using zr::test::written_to;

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

TEST(Y4mMuxer, HeaderFramesAndDisplayArea)
{
    // 20x10 displays part of 32x16 coded samples: only the display area goes out.
    const Picture pic = testPicture(20, 10);
    const struct {
        const char *format;
        int rateNum, rateDen, aspectNum, aspectDen;
        char fieldOrder;
        const char *header;
    } kCases[] = {
        {"MPEG-4 Visual", 30000, 1001, 12, 11, 'p',
         "YUV4MPEG2 W20 H10 F30000:1001 Ip A12:11 C420mpeg2\n"},
        {"H.263", 0, 0, 0, 0, 'p', "YUV4MPEG2 W20 H10 F25:1 Ip A0:0 C420jpeg\n"},
        // Interlaced frames: the field shown first, as FFmpeg writes it.
        {"MPEG-4 Visual", 25, 1, 1, 1, 't', "YUV4MPEG2 W20 H10 F25:1 It A1:1 C420mpeg2\n"},
        {"MPEG-4 Visual", 25, 1, 1, 1, 'b', "YUV4MPEG2 W20 H10 F25:1 Ib A1:1 C420mpeg2\n"},
    };
    for (const auto &c : kCases) {
        std::FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        OutputStatus why;
        const std::unique_ptr<Muxer> w = makeMuxer("-", "y4m", why, f);
        ASSERT_TRUE(w) << why.message;
        FrameInfo info;
        info.frameRateNum = c.rateNum;
        info.frameRateDen = c.rateDen;
        info.aspectNum = c.aspectNum;
        info.aspectDen = c.aspectDen;
        info.fieldOrder = c.fieldOrder;
        ASSERT_TRUE(w->open(pic, info, StreamDescription{chromaSitingOf(c.format)}).ok());
        ASSERT_TRUE(w->write(pic, info).ok());
        ASSERT_TRUE(w->write(pic, info).ok());
        std::fflush(f);
        const std::string out = written_to(f);
        std::fclose(f);
        const std::string header = c.header;
        std::string frame = "FRAME\n";
        forEachI420Row(pic, [&](const uint8_t *row, std::size_t n) {
            frame.append(reinterpret_cast<const char *>(row), n);
        });
        EXPECT_EQ(frame.size(), 6u + 20 * 10 + 2 * 10 * 5);
        EXPECT_EQ(out, header + frame + frame) << c.format << " " << c.fieldOrder;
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
    const std::string out = written_to(f);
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

// A directory of its own under the system's temporary one, removed after.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zr-output-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchDir()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    bool ok() const { return !path_.empty(); }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string faultName(OutputStatus::Fault f)
{
    switch (f) {
    case OutputStatus::kOk:
        return "ok";
    case OutputStatus::kUsage:
        return "usage";
    case OutputStatus::kFile:
        return "file";
    case OutputStatus::kStream:
        return "stream";
    }
    return "?";
}

TEST(MakeMuxer, ChoosesByKindThenByExtension)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkdir((dir / "folder.y4m").c_str(), 0777), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
    const struct {
        const char *name, *kind;
        const char *want;  // the writer's name, or the fault
    } kCases[] = {
        {"out.y4m", "", "y4m"},
        {"UP.Y4M", "", "y4m"},
        {"out.yuv", "", "yuv"},
        {"out.I420", "", "yuv"},
        {"out.raw", "", "yuv"},
        {"two.dots.Yuv", "", "yuv"},
        {"-", "", "y4m"},
        {"-", "yuv", "yuv"},
        {"-", "y4m", "y4m"},
        // Devices and pipes are written as standard output is.
        {"/dev/null", "", "y4m"},
        {"/dev/null", "yuv", "yuv"},
        {"pipe", "", "y4m"},
        {"out.png", "", "usage"},
        {"out.mp4", "", "usage"},
        {"out", "", "usage"},
        {"out.y4m.gz", "", "usage"},
        {".y4m", "", "usage"},
        {"sub.y4m/out", "", "usage"},
        {"out.png", "yuv", "yuv"},
        {"out.y4m", "yuv", "yuv"},
        {"out.yuv", "y4m", "y4m"},
        {"out.yuv", "avi", "usage"},
        {"out.yuv", "Y4M", "usage"},
        {"no-dir/out.y4m", "", "file"},
        {"folder.y4m", "", "file"},
    };
    for (const auto &c : kCases) {
        const std::string name = c.name[0] == '-' || c.name[0] == '/' ? c.name : dir / c.name;
        const bool existed = exists(name);
        OutputStatus why;
        std::unique_ptr<Muxer> m = makeMuxer(name, c.kind, why);
        const std::string got = m ? m->name() : faultName(why.fault);
        EXPECT_EQ(got, c.want) << "-o " << c.name << " --muxer '" << c.kind << "': " << why.message;
        EXPECT_EQ(m == nullptr, !why.message.empty()) << c.name;
        if (got == "usage" && std::string(c.kind).empty()) {
            for (const char *kind : {".y4m", ".yuv", ".i420", ".raw", "--muxer"})
                EXPECT_NE(why.message.find(kind), std::string::npos)
                    << "the message should name " << kind << ": " << why.message;
        }
        if (got == "file") {
            EXPECT_NE(why.message.find(name), std::string::npos) << why.message;
        }
        if (m) {
            EXPECT_TRUE(m->close().ok()) << c.name;
        }
        if (c.name[0] != '-') {
            EXPECT_EQ(exists(name), existed)
                << "-o " << c.name << " made a file before any picture";
        }
    }
}

TEST(CheckCanCreate, FindsUnwritablePlacesWithoutMakingAnything)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::FILE *f = std::fopen((dir / "file").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
    const struct {
        std::string path;
        bool directory;
        int error;  // 0: ok
    } kCases[] = {
        {dir / "new", false, 0},
        {dir / "new", true, 0},
        {dir / "file", false, 0},
        {dir / "sub", true, 0},
        {dir / "sub/", true, 0},
        {dir / "sub/new/", true, 0},
        {dir / "file", true, ENOTDIR},
        {dir / "sub", false, EISDIR},
        {dir / "missing/new", false, ENOENT},
        {dir / "missing/new", true, ENOENT},
        {dir / "file/new", false, ENOTDIR},
    };
    for (const auto &c : kCases) {
        const OutputStatus s = checkCanCreate(c.path, c.directory);
        if (c.error == 0) {
            EXPECT_TRUE(s.ok()) << c.path << ": " << s.message;
        } else {
            EXPECT_EQ(s.fault, OutputStatus::kFile) << c.path;
            EXPECT_EQ(s.message, c.path + ": " + std::strerror(c.error));
        }
    }
    EXPECT_FALSE(exists(dir / "new"));
    // Permissions do not hold for root.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((dir / "sub").c_str(), 0500), 0);
        EXPECT_EQ(checkCanCreate(dir / "sub/new", false).message,
                  dir / "sub/new" + ": " + std::strerror(EACCES));
        EXPECT_EQ(checkCanCreate(dir / "sub", true).message,
                  dir / "sub" + ": " + std::strerror(EACCES));
        ASSERT_EQ(chmod((dir / "file").c_str(), 0400), 0);
        EXPECT_EQ(checkCanCreate(dir / "file", false).message,
                  dir / "file" + ": " + std::strerror(EACCES));
        chmod((dir / "sub").c_str(), 0700);
    }
}

FrameInfo rateInfo(int num, int den)
{
    FrameInfo info;
    info.frameRateNum = num;
    info.frameRateDen = den;
    return info;
}

// What the picture writer wrote for pictures, its status at each step kept.
std::string written(const std::string &path, std::string_view kind, const FrameInfo &info,
                    const StreamDescription &stream, const std::vector<Picture> &pics)
{
    OutputStatus why;
    std::unique_ptr<Muxer> m = makeMuxer(path, kind, why);
    EXPECT_NE(m, nullptr) << why.message;
    if (!m)
        return {};
    EXPECT_TRUE(m->open(pics.at(0), info, stream).ok());
    for (const Picture &p : pics)
        EXPECT_TRUE(m->write(p, info).ok());
    EXPECT_TRUE(m->close().ok());
    return fileText(path);
}

std::string i420Bytes(const Picture &pic)
{
    std::string s;
    forEachI420Row(pic, [&](const uint8_t *row, std::size_t n) {
        s.append(reinterpret_cast<const char *>(row), n);
    });
    return s;
}

TEST(Y4mMuxer, FrameRateInLowestTermsAnd25WhenUnknown)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Picture pic = testPicture(20, 10);
    const struct {
        int num, den;
        const char *rate;
    } kCases[] = {
        {30000, 1001, "30000:1001"},
        {60000, 2002, "30000:1001"},
        {15, 1, "15:1"},
        {10, 1, "10:1"},
        {50, 2, "25:1"},
        {30000, 1000, "30:1"},
        {0, 0, "25:1"},
        {0, 1, "25:1"},
        {24, 0, "25:1"},
        {-30, 1, "25:1"},
    };
    for (const auto &c : kCases) {
        const std::string out =
            written(dir / "rate.y4m", "", rateInfo(c.num, c.den), {ChromaSiting::kJpeg}, {pic});
        EXPECT_EQ(out.substr(0, out.find('\n') + 1),
                  std::string("YUV4MPEG2 W20 H10 F") + c.rate + " Ip A0:0 C420jpeg\n")
            << c.num << "/" << c.den;
    }
}

TEST(I420Muxers, WholeStreamsOfTheDisplayArea)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // 20x10 displays part of 32x16 coded samples; the second picture
    // differs from the first.
    const Picture a = testPicture(20, 10);
    Picture b = testPicture(20, 10);
    *b.v.at(9, 4) ^= 0xff;
    FrameInfo info = rateInfo(25, 1);
    info.aspectNum = 12;
    info.aspectDen = 11;
    const std::string frames = "FRAME\n" + i420Bytes(a) + "FRAME\n" + i420Bytes(b);
    EXPECT_EQ(i420Bytes(a).size(), 20u * 10 + 2 * 10 * 5);
    EXPECT_EQ(written(dir / "s.y4m", "", info, {ChromaSiting::kMpeg2}, {a, b}),
              "YUV4MPEG2 W20 H10 F25:1 Ip A12:11 C420mpeg2\n" + frames);
    EXPECT_EQ(written(dir / "s.yuv", "", info, {ChromaSiting::kMpeg2}, {a, b}),
              i420Bytes(a) + i420Bytes(b));
    // Standard output's stand-in.
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    OutputStatus why;
    std::unique_ptr<Muxer> m = makeMuxer("-", "", why, f);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->open(a, info, {ChromaSiting::kJpeg}).ok());
    ASSERT_TRUE(m->write(a, info).ok());
    ASSERT_TRUE(m->write(b, info).ok());
    ASSERT_TRUE(m->close().ok());
    EXPECT_EQ(written_to(f), "YUV4MPEG2 W20 H10 F25:1 Ip A12:11 C420jpeg\n" + frames);
    std::fclose(f);
}

TEST(Outputs, FilesAreMadeAtTheFirstPictureOnly)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // An existing file is left as it was by a run that decodes nothing.
    {
        std::ofstream(dir / "old.yuv") << "before";
    }
    for (const char *name : {"new.y4m", "new.yuv", "old.yuv"}) {
        OutputStatus why;
        Outputs outputs;
        outputs.add(makeMuxer(dir / name, "", why));
        ASSERT_TRUE(why.ok()) << why.message;
        EXPECT_TRUE(outputs.close().ok());
        EXPECT_EQ(outputs.frames(), 0);
    }
    EXPECT_FALSE(exists(dir / "new.y4m"));
    EXPECT_FALSE(exists(dir / "new.yuv"));
    EXPECT_EQ(fileText(dir / "old.yuv"), "before");

    // The stream's description is asked for once, at the first picture.
    int described = 0;
    OutputStatus why;
    Outputs outputs([&] {
        ++described;
        return StreamDescription{ChromaSiting::kMpeg2};
    });
    outputs.add(makeMuxer(dir / "made.y4m", "", why));
    EXPECT_EQ(described, 0);
    const Picture pic = testPicture(20, 10);
    outputs.picture(pic, rateInfo(15, 1));
    outputs.picture(pic, rateInfo(15, 1));
    EXPECT_EQ(described, 1);
    EXPECT_TRUE(outputs.status().ok()) << outputs.status().message;
    EXPECT_TRUE(outputs.close().ok());
    EXPECT_EQ(outputs.frames(), 2);
    EXPECT_EQ(fileText(dir / "made.y4m"), "YUV4MPEG2 W20 H10 F15:1 Ip A0:0 C420mpeg2\nFRAME\n" +
                                              i420Bytes(pic) + "FRAME\n" + i420Bytes(pic));
}

TEST(Md5Muxer, LinesOfEachFrameAndTheTotal)
{
    // 20x10 of 'a' in the display area, other bytes outside it: the frame
    // is 300 bytes of 'a' as I420 (digests from Python's hashlib).
    Picture pic;
    pic.allocate(20, 10);
    for (int i = 0; i < 3; ++i) {
        Plane &p = pic.plane(i);
        std::fill(p.storage.begin(), p.storage.end(), uint8_t{'#'});
        for (int y = 0; y < (i ? 5 : 10); ++y)
            for (int x = 0; x < (i ? 10 : 20); ++x)
                *p.at(x, y) = 'a';
    }
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::unique_ptr<Muxer> m = makeMd5Muxer(f, "log");
    ASSERT_TRUE(m->open(pic, {}, {}).ok());
    ASSERT_TRUE(m->write(pic, {}).ok());
    ASSERT_TRUE(m->write(pic, {}).ok());
    ASSERT_TRUE(m->close().ok());
    EXPECT_EQ(written_to(f), "4e5475d125a33c6190718e75adc1b704  frame 0\n"
                             "4e5475d125a33c6190718e75adc1b704  frame 1\n"
                             "f5091e6f3df8500fadf1c3ca00e10caf  total\n");
    std::fclose(f);
    // No picture: the total of nothing.
    f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(makeMd5Muxer(f, "log")->close().ok());
    EXPECT_EQ(written_to(f), "d41d8cd98f00b204e9800998ecf8427e  total\n");
    std::fclose(f);
}

bool havePng() { return pngLibrary() != "none"; }

TEST(PngMuxer, OneFrameOrNoneAndTheFrameAskedPastTheEnd)
{
    if (!havePng())
        GTEST_SKIP() << "built without libpng";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const Picture pic = testPicture(20, 10);
    const struct {
        long only;
        int pictures;
        std::vector<std::string> files;
        const char *closing;  // the close's message, "" when ok
    } kCases[] = {
        {2, 3, {"frame-00002.png"}, ""},
        {-1, 2, {"frame-00000.png", "frame-00001.png"}, ""},
        {3, 3, {}, "--png-frame 3: the stream ended after 3 frames"},
        {999, 1, {}, "--png-frame 999: the stream ended after 1 frame"},
        {0, 0, {}, "--png-frame 0: the stream ended after 0 frames"},
    };
    int run = 0;
    for (const auto &c : kCases) {
        const std::string pngDir = dir / ("png" + std::to_string(run++));
        OutputStatus why;
        std::unique_ptr<Muxer> m = makePngMuxer(pngDir, c.only, true, why);
        ASSERT_NE(m, nullptr) << why.message;
        EXPECT_EQ(m->name(), std::string("png"));
        for (int i = 0; i < c.pictures; ++i) {
            if (i == 0) {
                ASSERT_TRUE(m->open(pic, {}, {}).ok());
            }
            const OutputStatus s = m->write(pic, {});
            ASSERT_TRUE(s.ok()) << s.message;
        }
        const OutputStatus closed = m->close();
        EXPECT_EQ(closed.message, c.closing) << "--png-frame " << c.only;
        EXPECT_EQ(faultName(closed.fault), *c.closing ? "stream" : "ok");
        std::vector<std::string> files;
        if (exists(pngDir))
            for (const auto &e : std::filesystem::directory_iterator(pngDir))
                files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files) << "--png-frame " << c.only;
        // The directory is made with the first PNG.
        EXPECT_EQ(exists(pngDir), !c.files.empty()) << pngDir;
        for (const std::string &name : files) {
            const std::string data = fileText(pngDir + "/" + name);
            EXPECT_EQ(data.substr(0, 8), "\x89PNG\r\n\x1a\n");
            EXPECT_EQ(data.substr(12, 12), std::string("IHDR\0\0\0\x14\0\0\0\x0a", 12));
        }
    }
    OutputStatus why;
    EXPECT_EQ(makePngMuxer(dir / "missing/png", -1, false, why), nullptr);
    EXPECT_EQ(why.fault, OutputStatus::kFile);
}

// Each writer on /dev/full: the failure comes back from a write or the
// close, with the device's reason. A short run fits in the stream's buffer
// and fails at the close's flush; a long one fails in a write.
TEST(Outputs, WriteFailuresOnAFullDeviceAreReported)
{
    if (!exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // The first PNG's name leads to the device.
    ASSERT_EQ(symlink("/dev/full", (dir / "frame-00000.png").c_str()), 0);
    const std::string full = std::string("/dev/full: ") + std::strerror(ENOSPC);
    const Picture pic = testPicture(20, 10);
    std::vector<std::string> kinds = {"y4m", "yuv", "md5"};
    if (havePng())
        kinds.push_back("png");
    for (const int pictures : {3, 200}) {
        for (const std::string &kind : kinds) {
            std::FILE *device = nullptr;
            std::unique_ptr<Muxer> m;
            OutputStatus why;
            std::string want = full;
            if (kind == "md5") {
                device = std::fopen("/dev/full", "w");
                ASSERT_NE(device, nullptr);
                m = makeMd5Muxer(device, "/dev/full");
            } else if (kind == "png") {
                m = makePngMuxer(dir.path(), -1, false, why);
                want = dir / "frame-00000.png" + ": " + std::strerror(ENOSPC);
            } else {
                m = makeMuxer("/dev/full", kind, why);
            }
            ASSERT_NE(m, nullptr) << kind << ": " << why.message;
            // A second writer on a working file goes on to the end.
            std::FILE *log = std::tmpfile();
            ASSERT_NE(log, nullptr);
            Outputs outputs;
            outputs.add(std::move(m));
            outputs.add(makeMd5Muxer(log, "log"));
            for (int i = 0; i < pictures; ++i)
                outputs.picture(pic, {});
            const OutputStatus s = outputs.close();
            EXPECT_EQ(faultName(s.fault), "file") << kind << ", " << pictures << " pictures";
            EXPECT_EQ(s.message, want) << kind << ", " << pictures << " pictures";
            const std::string lines = written_to(log);
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), pictures + 1);
            std::fclose(log);
            if (device)
                std::fclose(device);
        }
        // The coefficient log, beside the writers: a macroblock is 2.3 kB.
        std::FILE *device = std::fopen("/dev/full", "w");
        ASSERT_NE(device, nullptr);
        CoefficientLog log(device, "/dev/full");
        const int16_t blocks[6][64] = {};
        for (int i = 0; i < (pictures > 3 ? 100 : 1); ++i)
            log.macroblock(i, 0, blocks);
        EXPECT_EQ(log.status().ok(), pictures <= 3);
        const OutputStatus s = log.close();
        EXPECT_EQ(faultName(s.fault), "file");
        EXPECT_EQ(s.message, full) << pictures;
        std::fclose(device);
    }
}

}  // namespace
