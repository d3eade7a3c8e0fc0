// SPDX-License-Identifier: BSD-2-Clause
// The progress line: on standard error, only when it is a terminal, one
// line rewritten in place ("zrmp4-decode: 120 frames, 58.3 fps, 41 %") and
// ended with a newline; never on standard output, whatever it is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace cli {

class Progress {
public:
    // Seconds from any fixed start, never going back.
    using Clock = std::function<double()>;

    // program's line on out when out is a terminal; none when out is null
    // (-q), no terminal, or standard output. totalBytes: the input's size, <= 0 when it is
    // not known (a pipe): the share read is shown only when it is.
    Progress(const char *program, std::FILE *out, int64_t totalBytes);
    // On out whatever it is, with the time from clock.
    Progress(const char *program, std::FILE *out, int64_t totalBytes, Clock clock);

    bool showing() const { return out_ != nullptr; }

    // frames done and bytesRead of the input so far (< 0: not known). The
    // line is rewritten at most 10 times a second: the first update shows,
    // later ones only 0.1 s after the last shown.
    void update(int64_t frames, int64_t bytesRead);
    // After an update: shows the last one and ends the line. Nothing when
    // there was none.
    void finish();

    // The line: "PROG: N frames", then ", R fps" over seconds > 0, then
    // ", P %" of totalBytes when both sizes are known (0 to 100).
    static std::string line(const char *program, int64_t frames, double seconds, int64_t bytesRead,
                            int64_t totalBytes);

private:
    void show(double now);

    const char *program_;
    std::FILE *out_;
    int64_t totalBytes_;
    Clock clock_;
    double start_;
    double lastShown_ = 0;
    bool shownOnce_ = false;
    bool pending_ = false;
    int64_t frames_ = 0, bytesRead_ = -1;
    std::size_t width_ = 0;  // of the line shown last, to blank what is left of it
};

}  // namespace cli
