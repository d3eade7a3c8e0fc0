// SPDX-License-Identifier: BSD-2-Clause
// --times: each picture's display time, a line each.
#include <cstdio>

#include "output/muxer.h"
#include "output/output_file.h"

namespace decode {

namespace {

// Writes text only, so the picture itself is ignored and open() has nothing to prepare.
class TimesMuxer : public Muxer {
public:
    explicit TimesMuxer(OutputFile out)
        : out_(std::move(out))
    {
    }

    const char *name() const override { return "times"; }

    OutputStatus open(const Picture &, const FrameInfo &, const StreamDescription &) override
    {
        return {};
    }

    OutputStatus write(const Picture &, const FrameInfo &info) override
    {
        char line[64];
        // A negative time is printed as a dash. Either branch advances count_ once, so line
        // numbers stay in step with the pictures: time 1.5 for the fourth picture gives "1.500000
        // frame 3".
        if (info.time >= 0)
            std::snprintf(line, sizeof line, "%.6f  frame %ld\n", info.time, count_++);
        else
            std::snprintf(line, sizeof line, "-  frame %ld\n", count_++);
        return out_.write(line);
    }

    OutputStatus close() override { return out_.close(); }

private:
    OutputFile out_;
    long count_ = 0;
};

}  // namespace

// The name travels with the stream into OutputFile, which the muxer then owns until close().
std::unique_ptr<Muxer> makeTimesMuxer(std::FILE *out, std::string outName)
{
    return std::make_unique<TimesMuxer>(OutputFile(out, std::move(outName)));
}

}  // namespace decode
