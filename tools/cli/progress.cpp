// SPDX-License-Identifier: BSD-2-Clause
// The progress line on a terminal.
#include "cli/progress.h"

#include <unistd.h>

#include <chrono>

#include "cli/messages.h"

namespace cli {

namespace {

constexpr double kInterval = 0.1;  // seconds: at most 10 lines a second

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Standard output is the tools' data, whatever it is connected to.
std::FILE *ifTerminal(std::FILE *out)
{
    return out && fileno(out) != STDOUT_FILENO && isatty(fileno(out)) ? out : nullptr;
}

}  // namespace

Progress::Progress(const char *program, std::FILE *out, int64_t totalBytes)
    : Progress(program, ifTerminal(out), totalBytes, steadySeconds)
{
}

Progress::Progress(const char *program, std::FILE *out, int64_t totalBytes, Clock clock)
    : program_(program)
    , out_(out)
    , totalBytes_(totalBytes)
    , clock_(std::move(clock))
    , start_(clock_())
{
}

std::string Progress::line(const char *program, int64_t frames, double seconds, int64_t bytesRead,
                           int64_t totalBytes)
{
    std::string s = std::string(program) + ": " + counted(frames, "frame");
    char part[64];
    if (seconds > 0) {
        std::snprintf(part, sizeof part, ", %.1f fps", static_cast<double>(frames) / seconds);
        s += part;
    }
    if (totalBytes > 0 && bytesRead >= 0) {
        const int64_t share = bytesRead >= totalBytes ? 100 : bytesRead * 100 / totalBytes;
        std::snprintf(part, sizeof part, ", %lld %%", static_cast<long long>(share));
        s += part;
    }
    return s;
}

void Progress::show(double now)
{
    std::string text = line(program_, frames_, now - start_, bytesRead_, totalBytes_);
    const std::size_t width = text.size();
    if (width < width_)
        text.append(width_ - width, ' ');
    width_ = width;
    std::fprintf(out_, "\r%s", text.c_str());
    std::fflush(out_);
    lastShown_ = now;
    shownOnce_ = true;
    pending_ = false;
}

void Progress::update(int64_t frames, int64_t bytesRead)
{
    if (!out_)
        return;
    frames_ = frames;
    bytesRead_ = bytesRead;
    pending_ = true;
    const double now = clock_();
    if (!shownOnce_ || now - lastShown_ >= kInterval)
        show(now);
}

void Progress::finish()
{
    if (!out_ || (!shownOnce_ && !pending_))
        return;
    if (pending_)
        show(clock_());
    std::fputs("\n", out_);
    std::fflush(out_);
    shownOnce_ = false;
    width_ = 0;
}

}  // namespace cli
