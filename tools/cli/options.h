// SPDX-License-Identifier: BSD-2-Clause
// The tools' command lines: options declared once in a table, from which
// both the parser and the --help text are made. The conventions are GNU's,
// as ffprobe, ffmpeg and dav1d users know them: "--opt value" and
// "--opt=value" alike, "--" ends the options, "-" is standard input, one
// input, and a usage fault is one line and a pointer to --help.
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// The exit status of a usage fault, in both tools.
constexpr int kExitUsage = 2;

enum class Takes {
    kNothing,   // a flag: "--md5"; "--md5=x" is a fault
    kText,      // "--png DIR" or "--png=DIR"
    kCount,     // a whole number from min to max: "--limit 10", "--limit=10"
    kOptional,  // a flag, or with '=' a value: "--trace", "--trace=mb"
};

struct OptionSpec {
    int id;            // the tool's name for it, given back when it is found
    const char *name;  // "--limit", "-o"
    const char *help;  // its help: lines of at most 59 columns, '\n' between
    Takes takes = Takes::kNothing;
    const char *valueName = nullptr;  // the value in the help ("N", "FILE")
    const char *alias = nullptr;      // another spelling ("--frames", "-q")
    const char *choices = nullptr;    // "y4m|yuv": the only values allowed
    int64_t min = 0, max = std::numeric_limits<int64_t>::max();  // a kCount's range
};

// A tool's command line as its --help shows it.
struct ToolSpec {
    const char *program;  // "zrmp4-decode"
    const char *input;    // the input's name in the usage line ("INPUT", "FILE")
    const char *about;    // the lines after the usage line, each ending in '\n'
    std::span<const OptionSpec> options;
    const char *after;  // the lines after the options (legends, exit statuses)
};

struct GivenOption {
    int id;
    std::string value;   // as given; "" for a flag or a kOptional without '='
    int64_t number = 0;  // a kCount's value
};

struct CommandLine {
    std::vector<GivenOption> options;  // in the order given
    std::optional<std::string> input;  // the one argument that is no option; "-" standard input

    bool has(int id) const { return last(id) != nullptr; }
    // The last one given of an option: a repeated option's last value holds.
    const GivenOption *last(int id) const;
};

// Parses argv[1] to argv[argc - 1] against tool's options. Returns false
// with why set to the fault, worded to follow "PROG: ": an unknown option,
// a value missing, given to a flag, not among the choices, or not a whole
// number in range, a second input, an empty input name.
bool parseCommandLine(const ToolSpec &tool, int argc, const char *const *argv, CommandLine &line,
                      std::string &why);

// The --help text: the usage line, about, each option with its help, "--",
// then after.
std::string helpText(const ToolSpec &tool);

// Prints "PROG: why" and "Try 'PROG --help'." on err; returns kExitUsage.
int usageError(std::FILE *err, const char *program, const std::string &why);

}  // namespace cli
