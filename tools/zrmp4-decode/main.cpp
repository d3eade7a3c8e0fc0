// SPDX-License-Identifier: BSD-2-Clause
// zrmp4-decode: decodes MPEG-4 Visual, H.263 and Microsoft MPEG-4 v3 streams
// to pictures through libzrmpeg4base.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/decode_options.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "input/demuxer.h"
#include "output/coefficient_log.h"
#include "output/muxer.h"
#include "output/outputs.h"
#include "reconstruction/decoder.h"
#include "report/report_observer.h"
#include "sample/sample.h"
#include "syntax/stream_parse.h"
#include "zrmpeg4base.h"

namespace {

using namespace decode;

constexpr const char *kProgram = "zrmp4-decode";
constexpr int kExitOk = 0, kExitBadInput = 1, kExitUsage = 2, kExitFile = 3;

int exitStatus(const OutputStatus &s)
{
    switch (s.fault) {
    case OutputStatus::kOk:
        return kExitOk;
    case OutputStatus::kUsage:
        return kExitUsage;
    case OutputStatus::kFile:
        return kExitFile;
    case OutputStatus::kStream:
        return kExitBadInput;
    }
    return kExitFile;
}

int outputFault(const OutputStatus &s)
{
    if (s.fault == OutputStatus::kUsage)
        return cli::usageError(stderr, kProgram, s.message);
    std::fprintf(stderr, "%s: %s\n", kProgram, s.message.c_str());
    return exitStatus(s);
}

// Standard output, checked: a failed write is an error of the run.
bool flushed() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// "zrmp4-decode: FILE: frame N, bit B (byte Y): message", one line each, and
// how many more there were.
void printErrors(const inspect::StreamReport &r)
{
    for (const inspect::ErrorReport &e : r.errors) {
        const std::string line = inspect::errorLine(r, e);
        std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
    }
    const int64_t more = r.errorCount - static_cast<int64_t>(r.errors.size());
    if (more > 0)
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, r.file.c_str(),
                     cli::counted(more, "more error").c_str());
}

// The concealed macroblocks, kept for standard error up to a bound (memory
// does not grow with the stream) and counted beyond it.
class ConcealmentLog : public ConcealmentSink {
public:
    void concealed(const Concealment &c) override
    {
        ++count_;
        if (kept_.size() < kKept)
            kept_.push_back(c);
    }
    // "zrmp4-decode: FILE: frame N: macroblocks A-B concealed (cause)".
    void print(const std::string &file) const
    {
        for (const Concealment &c : kept_) {
            const std::string mbs = c.mbCount == 1
                                        ? "macroblock " + std::to_string(c.firstMb)
                                        : "macroblocks " + std::to_string(c.firstMb) + "-" +
                                              std::to_string(c.firstMb + c.mbCount - 1);
            std::fprintf(stderr, "%s: %s: frame %lld: %s concealed (%s)\n", kProgram, file.c_str(),
                         static_cast<long long>(c.frame), mbs.c_str(), c.cause.c_str());
        }
        if (count_ > static_cast<int64_t>(kept_.size()))
            std::fprintf(
                stderr, "%s: %s: %s\n", kProgram, file.c_str(),
                cli::counted(count_ - static_cast<int64_t>(kept_.size()), "more concealed run")
                    .c_str());
    }

    // Something was concealed: the pictures are not what the stream codes.
    bool any() const { return count_ > 0; }

private:
    static constexpr std::size_t kKept = 100;
    std::vector<Concealment> kept_;
    int64_t count_ = 0;
};

// The pictures to the writers, with the progress line, until limit are out
// or a writer fails.
class Delivery : public FrameSink {
public:
    Delivery(Outputs &outputs, cli::Progress &progress, const input::Demuxer &in, int64_t limit)
        : outputs_(outputs)
        , progress_(progress)
        , in_(in)
        , limit_(limit)
    {
    }
    void picture(const Picture &pic, const FrameInfo &info) override
    {
        outputs_.picture(pic, info);
        progress_.update(outputs_.frames(), in_.bytesRead());
    }
    bool more() const
    {
        return outputs_.status().ok() && (limit_ < 0 || outputs_.frames() < limit_);
    }

private:
    Outputs &outputs_;
    cli::Progress &progress_;
    const input::Demuxer &in_;
    int64_t limit_;
};

}  // namespace

int main(int argc, char **argv)
{
    cli::DecodeSettings o;
    std::string why;
    if (!cli::parseDecodeArguments(argc, argv, o, why))
        return cli::usageError(stderr, kProgram, why);
    if (o.help) {
        std::fputs(cli::helpText(cli::decodeTool()).c_str(), stdout);
        return flushed() ? kExitOk : kExitFile;
    }
    if (o.version) {
        std::printf("%s %d.%d.%d\ncontainers: %s\npng: %s\n", kProgram, ZRMPEG4BASE_VERSION_MAJOR,
                    ZRMPEG4BASE_VERSION_MINOR, ZRMPEG4BASE_VERSION_PATCH,
                    input::containerLibrary().c_str(), pngLibrary().c_str());
        return flushed() ? kExitOk : kExitFile;
    }

    inspect::StreamReport report;
    // The frames are counted, not kept: memory does not grow with the
    // stream's length.
    report.frames.setListener([](const inspect::FrameReport &) {}, false);
    Outputs outputs([&] { return StreamDescription{chromaSitingOf(report.format)}; });
    OutputStatus status;
    if (!o.output.empty()) {
        std::unique_ptr<Muxer> m = makeMuxer(o.output, o.muxer, status);
        if (!m)
            return outputFault(status);
        outputs.add(std::move(m));
    }
    if (o.md5)
        outputs.add(makeMd5Muxer());
    if (o.times)
        outputs.add(makeTimesMuxer());
    if (!o.pngDir.empty()) {
        std::unique_ptr<Muxer> m = makePngMuxer(o.pngDir, o.pngFrame, o.overlay, status);
        if (!m)
            return outputFault(status);
        outputs.add(std::move(m));
    }
    CoefficientLog log(stdout);
    DecoderOptions decoderOptions;
    if (o.coefficients)
        decoderOptions.coefficients = &log;
    decoderOptions.wantMbs = o.overlay;
    ConcealmentLog concealed;
    decoderOptions.concealed = &concealed;
    decoderOptions.parser.strict = o.strict;
    decoderOptions.threads = static_cast<int>(o.threads);

    input::Options inputOptions;
    inputOptions.stream = static_cast<int>(o.stream);
    std::unique_ptr<input::Demuxer> in;
    if (o.input) {
        report.file = *o.input;
        in = input::openFile(*o.input, inputOptions);
    } else {
        report.file = std::string(inspect::sampleName()) + " (built-in sample)";
        in = input::openMemory(inspect::sampleStream(), inputOptions);
    }
    cli::Progress progress(kProgram, o.quiet ? nullptr : stderr, in->size());
    Delivery delivery(outputs, progress, *in, o.limit);
    // Nothing prints the frames' counts: the macroblocks are not counted.
    inspect::ReportObserver observer(report, false);
    StreamDecoder decoder(decoderOptions, delivery, [&] { return delivery.more(); });
    // Stopped at --limit (or a writer's failure): the frames not read are no
    // fault of the stream.
    const bool stopped =
        !inspect::drive(*in, decoder.observing(observer), decoder) || decoder.stopped();
    progress.finish();
    const OutputStatus written = outputs.close();
    const OutputStatus logged = log.close();
    printErrors(report);
    concealed.print(report.file);
    if (report.unreadable)
        return kExitFile;
    if (!written.ok())
        return outputFault(written);
    if (!logged.ok())
        return outputFault(logged);
    if (concealed.any())
        return kExitBadInput;
    return (stopped ? report.errors.empty() : report.ok()) ? kExitOk : kExitBadInput;
}
