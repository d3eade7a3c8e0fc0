// zrmp4-decode: decodes MPEG-4 Visual, H.263 and Microsoft MPEG-4 v3 streams
// to pictures through libzrmpeg4base.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "h263/h263_decoder.h"
#include "input.h"
#include "mpeg4/mpeg4_decoder.h"
#include "msmpeg4/msmpeg4_decoder.h"

namespace {

using namespace decode;

// Raw I420 of the display area of each picture.
class YuvWriter : public FrameSink {
public:
    explicit YuvWriter(std::FILE *out)
        : out_(out)
    {
    }
    void picture(const Picture &pic, const FrameInfo &) override
    {
        for (int i = 0; i < 3; ++i) {
            const Plane &p = pic.plane(i);
            const int w = i ? (pic.width + 1) / 2 : pic.width;
            const int h = i ? (pic.height + 1) / 2 : pic.height;
            for (int y = 0; y < h; ++y)
                std::fwrite(p.at(0, y), 1, static_cast<std::size_t>(w), out_);
        }
    }

private:
    std::FILE *out_;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[2], "-o") != 0) {
        std::cerr << "usage: zrmp4-decode INPUT -o OUT.yuv\n";
        return 2;
    }
    std::FILE *out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 3;
    }
    YuvWriter writer(out);
    DecodeContext ctx;
    ctx.frames = &writer;
    Mpeg4Decoder mpeg4(ctx);
    H263Decoder h263(ctx);
    MsMpeg4Decoder msmpeg4(ctx);
    inspect::SyntaxSink sink;
    sink.mpeg4 = &mpeg4;
    sink.h263 = &h263;
    sink.msmpeg4 = &msmpeg4;
    inspect::StreamReport report;
    inspect::parseFile(argv[1], inspect::InputOptions{}, report, sink);
    mpeg4.finish();
    h263.finish();
    msmpeg4.finish();
    std::fclose(out);
    inspect::printErrors(std::cerr, report);
    return report.ok() ? 0 : 1;
}
