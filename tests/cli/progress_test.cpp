// SPDX-License-Identifier: BSD-2-Clause
// The progress line against a clock the test moves: its words, the share
// read, at most 10 lines a second, the line blanked where a shorter one
// overwrites it and ended with a newline; shown on a terminal only, never
// on standard output. And the message words for counts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/messages.h"
#include "cli/progress.h"
#include "common/file_contents.h"

namespace {

using namespace cli;
using zr::test::written_to;

TEST(Counted, SingularAndPlural)
{
    EXPECT_EQ(counted(1, "frame"), "1 frame");
    EXPECT_EQ(counted(2, "frame"), "2 frames");
    EXPECT_EQ(counted(0, "frame"), "0 frames");
    EXPECT_EQ(counted(1, "more error"), "1 more error");
    EXPECT_EQ(counted(3, "more error"), "3 more errors");
    EXPECT_EQ(counted(1, "entry", "entries"), "1 entry");
    EXPECT_EQ(counted(12, "entry", "entries"), "12 entries");
    EXPECT_EQ(counted(-1, "frame"), "-1 frames");
}

TEST(Progress, LineWords)
{
    const struct {
        int64_t frames;
        double seconds;
        int64_t bytes, total;
        const char *want;
    } kCases[] = {
        {120, 2.0, 410, 1000, "zrmp4-decode: 120 frames, 60.0 fps, 41 %"},
        {1, 0.0, -1, 0, "zrmp4-decode: 1 frame"},
        {0, 1.0, 5, 0, "zrmp4-decode: 0 frames, 0.0 fps"},
        {7, 3.0, 999, 1000, "zrmp4-decode: 7 frames, 2.3 fps, 99 %"},
        {5, 1.0, 2000, 1000, "zrmp4-decode: 5 frames, 5.0 fps, 100 %"},
        {5, 1.0, -1, 1000, "zrmp4-decode: 5 frames, 5.0 fps"},
        {5, 1.0, 0, 1000, "zrmp4-decode: 5 frames, 5.0 fps, 0 %"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(Progress::line("zrmp4-decode", c.frames, c.seconds, c.bytes, c.total), c.want);
}

TEST(Progress, TenLinesASecondAtMostAndANewlineAtTheEnd)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    double now = 100.0;
    {
        Progress p("zrmp4-decode", f, 1000, [&] { return now; });
        EXPECT_TRUE(p.showing());
        now = 100.5;
        p.update(1, 100);  // the first is shown
        now = 100.55;
        p.update(2, 200);  // 0.05 s after it: not
        now = 100.65;
        p.update(3, 300);  // 0.15 s after it
        now = 101.0;
        p.update(100, 400);
        now = 101.05;
        p.update(101, 500);  // not shown, but finish shows it
        now = 102.0;
        p.finish();
        p.finish();  // once ended, nothing more
    }
    EXPECT_EQ(written_to(f), "\rzrmp4-decode: 1 frame, 2.0 fps, 10 %"
                             "\rzrmp4-decode: 3 frames, 4.6 fps, 30 %"
                             "\rzrmp4-decode: 100 frames, 100.0 fps, 40 %"
                             // a character shorter: blanked to the old end
                             "\rzrmp4-decode: 101 frames, 50.5 fps, 50 % "
                             "\n");
    std::fclose(f);

    // Nothing when no frame came, and no share without the input's size.
    f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Progress p("p", f, 0, [&] { return now; });
        p.finish();
        p.update(4, 300);
        p.finish();
    }
    EXPECT_EQ(written_to(f), "\rp: 4 frames\n");
    std::fclose(f);
}

TEST(Progress, OnATerminalOnly)
{
    // A file is no terminal, and -q gives no stream.
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Progress file("p", f, 10), quiet("p", nullptr, 10);
        EXPECT_FALSE(file.showing());
        EXPECT_FALSE(quiet.showing());
        for (Progress *p : {&file, &quiet}) {
            p->update(1, 5);
            p->finish();
        }
    }
    EXPECT_EQ(written_to(f), "");
    std::fclose(f);

    // A pseudo-terminal is one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    std::FILE *terminal = std::fopen(ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    {
        Progress p("p", terminal, 0);
        EXPECT_TRUE(p.showing());
        p.update(2, 1);
        p.finish();
    }
    // Standard output, on the terminal too, never shows it.
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    ASSERT_GE(savedOut, 0);
    ASSERT_EQ(dup2(fileno(terminal), STDOUT_FILENO), STDOUT_FILENO);
    const bool onStdout = Progress("p", stdout, 0).showing();
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
    EXPECT_FALSE(onStdout);
    std::fclose(terminal);
    std::string seen;
    char buf[256];
    pollfd pfd{master, POLLIN, 0};
    while (poll(&pfd, 1, 200) > 0 && (pfd.revents & POLLIN)) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find('\n') != std::string::npos)
            break;
    }
    close(master);
    EXPECT_EQ(seen.substr(0, 14), "\rp: 2 frames, ") << seen;
}

}  // namespace
