// SPDX-License-Identifier: BSD-2-Clause
// The option parser over tables of argument vectors (both spellings of a
// value, values missing, bad numbers, unknown options, "--", "-"), both
// tools' command lines and the faults their scripts rely on, and the help
// made from the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "cli/decode_options.h"
#include "cli/inspect_options.h"
#include "cli/options.h"
#include "common/file_contents.h"
#include "output/overlay.h"
#include "syntax/ring_feed.h"

namespace {

using namespace cli;
using zr::test::written_to;

// The parser's ring limits and the feed's are separate constants. Comparing them at compile time
// stops the build when one side changes alone; the expected texts below spell the same numbers
// out, 64 and 4096, and have to follow by hand.
static_assert(kRingMin == inspect::RingFeed::kMinRingBytes);
static_assert(kRingDefault == inspect::RingFeed::kDefaultRingBytes);

// argv for a parser: the program's name, then args.
struct Argv {
    // The pointers refer to the characters of this object's own copy of the arguments, so that a
    // temporary vector can be passed in. Leave `strings` unchanged once the pointers are taken,
    // and do not copy an Argv, since the copy's pointers would still lead into the first object.
    explicit Argv(const std::vector<std::string> &args)
        : strings(args)
    {
        pointers.push_back("prog");
        for (const std::string &s : strings)
            pointers.push_back(s.c_str());
    }
    // The program's name is counted, so an empty argument list gives 1. There is no null pointer
    // after the last argument: the count is the only bound.
    int argc() const { return static_cast<int>(pointers.size()); }
    const char *const *argv() const { return pointers.data(); }

    std::vector<std::string> strings;
    std::vector<const char *> pointers;
};

// The arguments as one line for failure messages. Each is quoted, so an empty argument or one with
// spaces stays visible: a and an empty string give 'a' ''.
std::string joined(const std::vector<std::string> &args)
{
    std::string s;
    for (const std::string &a : args)
        s += (s.empty() ? "'" : " '") + a + "'";
    return s;
}

// These ids also serve as indexes into kNames and kTable, so the three lists must keep the same
// order and length. A new option goes to the same place in each of them.
enum { kFlag, kText, kCount, kRanged, kChoice, kTrace, kShort, kQuiet };
const char *const kNames[] = {"flag", "text", "count", "ranged", "choice", "trace", "s", "quiet"};

// One entry for each way an option can behave: flags, free text, a count with and without limits,
// a fixed choice, a value that may be left out, a one-letter name and an alias. An entry that sets
// no `takes` is a flag. The names, value names and limits reappear word for word in the expected
// faults below, so changing an entry here changes those texts too.
constexpr OptionSpec kTable[] = {
    {.id = kFlag, .name = "--flag", .help = "a flag"},
    {.id = kText, .name = "--text", .help = "a text", .takes = Takes::kText, .valueName = "X"},
    {.id = kCount,
     .name = "--count",
     .help = "a count",
     .takes = Takes::kCount,
     .valueName = "N",
     .alias = "--number"},
    {.id = kRanged,
     .name = "--ranged",
     .help = "a number in a range",
     .takes = Takes::kCount,
     .valueName = "B",
     .min = 64,
     .max = 1000},
    {.id = kChoice,
     .name = "--choice",
     .help = "one of two",
     .takes = Takes::kText,
     .valueName = "a|b",
     .choices = "a|b"},
    {.id = kTrace,
     .name = "--trace",
     .help = "a flag or =mb",
     .takes = Takes::kOptional,
     .choices = "mb"},
    {.id = kShort, .name = "-s", .help = "a short one", .takes = Takes::kText, .valueName = "S"},
    {.id = kQuiet, .name = "--quiet", .help = "quiet", .alias = "-q"},
};

const ToolSpec kTool = {"prog", "INPUT", "About.\n", kTable, "After.\n"};

// The parse as one line: each option given, "name=value" for those with a
// value (a count's number), then "input=NAME"; or the fault.
std::string parsed(const ToolSpec &tool, const std::vector<std::string> &args)
{
    const Argv a(args);
    CommandLine line;
    std::string why;
    if (!parseCommandLine(tool, a.argc(), a.argv(), line, why))
        return "fault: " + why;
    // A parse that succeeds must leave the fault text empty, and this checks it for every row that
    // is expected to parse.
    EXPECT_TRUE(why.empty());
    std::string s;
    for (const GivenOption &o : line.options) {
        s += s.empty() ? "" : " ";
        s += kNames[o.id];
        // The lookup goes to kTable and not to `tool`, so this helper suits only a tool whose ids
        // are indexes into that table.
        const Takes takes = kTable[o.id].takes;
        // An option with an optional value prints its = even when none was given, so a bare
        // --trace shows as "trace=". A count prints the converted number rather than the text,
        // which shows that the conversion took place.
        if (takes != Takes::kNothing)
            s.append("=").append(takes == Takes::kCount ? std::to_string(o.number) : o.value);
    }
    // The input is printed last wherever it stood among the arguments, so "in.m4v --flag" reads
    // "flag input=in.m4v".
    if (line.input)
        s.append(s.empty() ? "input=" : " input=").append(*line.input);
    return s;
}

TEST(ParseCommandLine, ArgumentVectors)
{
    // An option that needs a value takes the next argument whatever it looks like, even --flag or
    // --, whereas --trace takes one only after =, so in "--trace mb" the mb becomes the input. A
    // long option is split at its first =, which leaves a=b as the value of --text=a=b; -s=v is
    // not split and is unknown as a whole. The largest count is 2^63 - 1, and one more is a fault,
    // not a wrapped number. Only the first -- ends the options; a second one is an input name.
    const struct {
        std::vector<std::string> args;
        const char *want;
    } kCases[] = {
        {{}, ""},
        // Both spellings of a value, and a value that looks like an option.
        {{"--text", "x"}, "text=x"},
        {{"--text=x"}, "text=x"},
        {{"--text=a=b"}, "text=a=b"},
        {{"--text="}, "text="},
        {{"--text", "--flag"}, "text=--flag"},
        {{"--text", "-"}, "text=-"},
        {{"-s", "v"}, "s=v"},
        {{"-s", "--"}, "s=--"},
        // Values missing.
        {{"--text"}, "fault: --text needs a value (X)"},
        {{"--flag", "--count"}, "fault: --count needs a value (N)"},
        {{"-s"}, "fault: -s needs a value (S)"},
        // Counts, by either name, and the name given in the fault.
        {{"--count", "7"}, "count=7"},
        {{"--count=0"}, "count=0"},
        {{"--number", "7"}, "count=7"},
        {{"--count", "9223372036854775807"}, "count=9223372036854775807"},
        {{"--count", "-1"}, "fault: --count needs a count of 0 or more, not '-1'"},
        {{"--count", "x"}, "fault: --count needs a count of 0 or more, not 'x'"},
        {{"--count="}, "fault: --count needs a count of 0 or more, not ''"},
        {{"--count", "+5"}, "fault: --count needs a count of 0 or more, not '+5'"},
        {{"--count", " 5"}, "fault: --count needs a count of 0 or more, not ' 5'"},
        {{"--count", "5 "}, "fault: --count needs a count of 0 or more, not '5 '"},
        {{"--count", "1e3"}, "fault: --count needs a count of 0 or more, not '1e3'"},
        {{"--count", "0x10"}, "fault: --count needs a count of 0 or more, not '0x10'"},
        {{"--count", "9223372036854775808"},
         "fault: --count needs a count of 0 or more, not '9223372036854775808'"},
        {{"--number=x"}, "fault: --number needs a count of 0 or more, not 'x'"},
        {{"--ranged", "64"}, "ranged=64"},
        {{"--ranged=1000"}, "ranged=1000"},
        {{"--ranged", "63"}, "fault: --ranged needs a number from 64 to 1000, not '63'"},
        {{"--ranged", "1001"}, "fault: --ranged needs a number from 64 to 1000, not '1001'"},
        // Choices, and a value that only '=' gives.
        {{"--choice", "b"}, "choice=b"},
        {{"--choice=c"}, "fault: --choice takes a or b, not 'c'"},
        {{"--trace"}, "trace="},
        {{"--trace=mb"}, "trace=mb"},
        {{"--trace", "mb"}, "trace= input=mb"},
        {{"--trace=all"}, "fault: --trace takes no value or =mb, not 'all'"},
        {{"--trace="}, "fault: --trace takes no value or =mb, not ''"},
        // Flags, repeated or given a value.
        {{"-q", "--quiet", "--flag"}, "quiet quiet flag"},
        {{"--flag=1"}, "fault: --flag takes no value"},
        // Unknown options.
        {{"--bogus"}, "fault: unknown option --bogus"},
        {{"--bogus=3"}, "fault: unknown option --bogus"},
        {{"-x"}, "fault: unknown option -x"},
        {{"-s=v"}, "fault: unknown option -s=v"},
        {{"---flag"}, "fault: unknown option ---flag"},
        {{"--Flag"}, "fault: unknown option --Flag"},
        // The input: one, "-" for standard input, after "--" whatever it is.
        {{"in.m4v"}, "input=in.m4v"},
        {{"in.m4v", "--flag"}, "flag input=in.m4v"},
        {{"-"}, "input=-"},
        {{"--", "--flag"}, "input=--flag"},
        {{"--", "-"}, "input=-"},
        {{"--flag", "--", "-x"}, "flag input=-x"},
        {{
             "--",
             "--",
         },
         "input=--"},
        {{"a", "b"}, "fault: more than one input: a, b"},
        {{"a", "--", "b"}, "fault: more than one input: a, b"},
        {{"-", "-"}, "fault: more than one input: -, -"},
        {{""}, "fault: the input name is empty"},
        {{"--", ""}, "fault: the input name is empty"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(parsed(kTool, c.args), c.want) << joined(c.args);
}

TEST(ParseCommandLine, TheLastOfARepeatedOptionHolds)
{
    // --number is an alias of --count, so both land under one id and the later of the two holds,
    // whichever name was used.
    const Argv a({"--count", "1", "--number=2", "--text", "x", "--text=y"});
    CommandLine line;
    std::string why;
    ASSERT_TRUE(parseCommandLine(kTool, a.argc(), a.argv(), line, why)) << why;
    // A null result means that the option was not given. The assertion ends the test here, before
    // the next line would follow such a pointer.
    ASSERT_NE(line.last(kCount), nullptr);
    EXPECT_EQ(line.last(kCount)->number, 2);
    EXPECT_EQ(line.last(kText)->value, "y");
    EXPECT_FALSE(line.has(kFlag));
    EXPECT_EQ(line.last(kFlag), nullptr);
}

TEST(UsageError, OneLineAndThePointerToHelp)
{
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The return value is the exit status for a usage error, the same 2 that the inspector's help
    // lists.
    EXPECT_EQ(usageError(f, "zrmp4-decode", "unknown option --bogus"), 2);
    // The text has to be read back before the file is closed, because a file from tmpfile is
    // deleted on closing.
    const std::string text = written_to(f);
    std::fclose(f);
    EXPECT_EQ(text, "zrmp4-decode: unknown option --bogus\nTry 'zrmp4-decode --help'.\n");
}

// Keeps an input that was not given apart from one with an empty name: the first prints none
// without quotes, the second two quotes with nothing between them.
std::string optional(const std::optional<std::string> &s) { return s ? "'" + *s + "'" : "none"; }

// Runs the decoder's parser and writes the settings as one line, or the fault. Names and numbers
// are printed even at their defaults, while switches appear only when set, so an option that
// disturbs a setting it should not touch makes the whole line differ.
std::string decoded(const std::vector<std::string> &args)
{
    const Argv a(args);
    DecodeSettings s;
    std::string why;
    if (!parseDecodeArguments(a.argc(), a.argv(), s, why))
        return "fault: " + why;
    std::ostringstream o;
    o << "input=" << optional(s.input) << " o='" << s.output << "' muxer='" << s.muxer << "' png='"
      << s.pngDir << "' limit=" << s.limit << " stream=" << s.stream << " png-frame=" << s.pngFrame
      << (s.md5 ? " md5" : "") << (s.overlay ? " overlay" : "")
      << (s.coefficients ? " coefficients" : "") << (s.strict ? " strict" : "")
      << (s.quiet ? " quiet" : "") << (s.help ? " help" : "") << (s.version ? " version" : "")
      << (s.threads ? " threads=" + std::to_string(s.threads) : "");
    return o.str();
}

TEST(DecodeArguments, SettingsAndFaults)
{
    // Each of the three options that print text clashes with pictures on standard output in the
    // same way, and the message names all three whichever one was given.
    const std::string kSharedStdout = "fault: -o - writes the pictures on standard output: --md5, "
                                      "--times and --coefficients need it";
    // What a command line without options leaves behind. -1 stands for not given in the three
    // numbers, which works because the parser accepts no negative count from the user.
    const std::string plain = "o='' muxer='' png='' limit=-1 stream=-1 png-frame=-1";
    // Two kinds of fault are covered: those of a single argument, such as a bad number, and those
    // of a combination, such as --overlay without --png. The second kind is not raised when help
    // or version is asked for: "-o - --md5" is a fault, but with --help in front it parses.
    // --frames and --limit set the same limit. An empty name after -o or --png is a fault of its
    // own and does not count as the option being left out.
    const struct {
        std::vector<std::string> args;
        std::string want;
    } kCases[] = {
        {{}, "input=none " + plain},
        {{"-"}, "input='-' " + plain},
        {{"in.avi", "--frames", "5"},
         "input='in.avi' o='' muxer='' png='' limit=5 stream=-1 png-frame=-1"},
        {{"--limit=5"}, "input=none o='' muxer='' png='' limit=5 stream=-1 png-frame=-1"},
        {{"--stream", "2", "-o", "-", "--muxer=yuv", "-q"},
         "input=none o='-' muxer='yuv' png='' limit=-1 stream=2 png-frame=-1 quiet"},
        {{"--png", "d", "--png-frame=3", "--overlay", "--coefficients", "--md5", "-o", "x.y4m"},
         "input=none o='x.y4m' muxer='' png='d' limit=-1 stream=-1 png-frame=3 md5 overlay "
         "coefficients"},
        // Help and version stand whatever else is wrong with the options.
        {{"--help", "-o", "-", "--md5"},
         "input=none o='-' muxer='' png='' limit=-1 stream=-1 png-frame=-1 md5 help"},
        {{"--version", "--overlay"},
         "input=none o='' muxer='' png='' limit=-1 stream=-1 png-frame=-1 overlay version"},
        {{"-h"}, "input=none " + plain + " help"},
        {{"--strict", "in.263"}, "input='in.263' " + plain + " strict"},
        {{"--strict=yes"}, "fault: --strict takes no value"},
        // Faults the tool's scripts look for.
        {{"--no-such-option", "x"}, "fault: unknown option --no-such-option"},
        {{"--frames", "x", "in"}, "fault: --frames needs a count of 0 or more, not 'x'"},
        {{"--frames"}, "fault: --frames needs a value (N)"},
        {{"a", "b"}, "fault: more than one input: a, b"},
        {{"--png-frame", "1", "x"},
         "fault: --png-frame and --overlay draw PNGs: they need --png DIR"},
        {{"--overlay"}, "fault: --png-frame and --overlay draw PNGs: they need --png DIR"},
        {{"-o", "-", "--md5"}, kSharedStdout},
        {{"-o", "-", "--coefficients"}, kSharedStdout},
        {{"-o", "-", "--times"}, kSharedStdout},
        {{"--muxer", "yuv"}, "fault: --muxer chooses the kind of -o: it needs -o FILE"},
        {{"-o", "x", "--muxer=avi"}, "fault: --muxer takes y4m or yuv, not 'avi'"},
        {{"-o", ""}, "fault: -o needs a file name, not ''"},
        {{"--png="}, "fault: --png needs a directory name, not ''"},
        {{"--stream", "-1"}, "fault: --stream needs a count of 0 or more, not '-1'"},
        {{"--threads", "64", "in.m4v"}, "input='in.m4v' " + plain + " threads=64"},
        {{"--threads=0"}, "input=none " + plain},
        {{"--threads", "65"}, "fault: --threads needs a number from 0 to 64, not '65'"},
        {{"--threads=-1"}, "fault: --threads needs a number from 0 to 64, not '-1'"},
        {{""}, "fault: the input name is empty"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(decoded(c.args), c.want) << joined(c.args);
}

// The inspector's counterpart of decoded(). --trace=mb sets two switches and prints "trace mb",
// while a bare --trace prints only the first.
std::string inspected(const std::vector<std::string> &args)
{
    const Argv a(args);
    InspectSettings s;
    std::string why;
    if (!parseInspectArguments(a.argc(), a.argv(), s, why))
        return "fault: " + why;
    std::ostringstream o;
    o << "input=" << optional(s.input) << " ring=" << s.ring << " limit=" << s.limit
      << " stream=" << s.stream << (s.json ? " json" : "") << (s.frames ? " frames" : "")
      << (s.trace ? " trace" : "") << (s.traceMb ? " mb" : "") << (s.strict ? " strict" : "")
      << (s.quiet ? " quiet" : "") << (s.help ? " help" : "") << (s.version ? " version" : "");
    return o.str();
}

TEST(InspectArguments, SettingsAndFaults)
{
    // The ring's range is tried on both sides of each end: 63 and 16777217 are faults, while
    // 16777216 is taken. 67 shows that a size need not be a multiple of four. A file name that
    // starts with a dash is read as an option unless -- comes before it. --trace with --json is a
    // fault of combination, and as in the decoder --help lets it pass. The inspector has its own
    // wording for input faults: it says "file" where the decoder says "input".
    const struct {
        std::vector<std::string> args;
        const char *want;
    } kCases[] = {
        {{}, "input=none ring=4096 limit=-1 stream=-1"},
        // The inspector's --frames is a flag: what follows is the input.
        {{"--frames", "f"}, "input='f' ring=4096 limit=-1 stream=-1 frames"},
        {{"--json", "--limit", "3", "--stream=1", "-"},
         "input='-' ring=4096 limit=3 stream=1 json"},
        {{"--ring=67", "f"}, "input='f' ring=67 limit=-1 stream=-1"},
        {{"--ring", "67", "--", "f"}, "input='f' ring=67 limit=-1 stream=-1"},
        {{"--ring", "16777216"}, "input=none ring=16777216 limit=-1 stream=-1"},
        {{"--", "-dash.263"}, "input='-dash.263' ring=4096 limit=-1 stream=-1"},
        {{"--trace"}, "input=none ring=4096 limit=-1 stream=-1 trace"},
        {{"--trace=mb", "-q"}, "input=none ring=4096 limit=-1 stream=-1 trace mb quiet"},
        {{"--strict", "--json", "f"}, "input='f' ring=4096 limit=-1 stream=-1 json strict"},
        {{"--trace", "--json", "--help"},
         "input=none ring=4096 limit=-1 stream=-1 json trace help"},
        // Faults the tool's scripts look for.
        {{""}, "fault: the file name is empty"},
        {{"--ring"}, "fault: --ring needs a value (BYTES)"},
        {{"--ring", "63", "f"}, "fault: --ring needs a number from 64 to 16777216, not '63'"},
        {{"--ring", "16777217"},
         "fault: --ring needs a number from 64 to 16777216, not '16777217'"},
        {{"--ring=abc", "f"}, "fault: --ring needs a number from 64 to 16777216, not 'abc'"},
        {{"--ring="}, "fault: --ring needs a number from 64 to 16777216, not ''"},
        {{"--bogus"}, "fault: unknown option --bogus"},
        {{"f", "f"}, "fault: more than one file: f, f"},
        {{"--trace=all", "f"}, "fault: --trace takes no value or =mb, not 'all'"},
        {{"--trace", "--json", "f"},
         "fault: --trace writes text lines; it does not go with --json"},
        {{"-dash.263"}, "fault: unknown option -dash.263"},
        {{"--frames=3"}, "fault: --frames takes no value"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(inspected(c.args), c.want) << joined(c.args);
}

bool says(const std::string &help, const std::string &what)
{
    return help.find(what) != std::string::npos;
}

// Every option of a table in its help, each line in 80 columns.
void checkHelp(const ToolSpec &tool, const std::vector<std::string> &mustSay)
{
    const std::string help = helpText(tool);
    // rfind with a start of 0 can match at the very beginning only, so this tests that the help
    // opens with the usage line without searching the rest of the text.
    EXPECT_EQ(help.rfind(std::string("usage: ") + tool.program + " [OPTIONS] [--] [", 0), 0u);
    for (const OptionSpec &o : tool.options) {
        // A name has to follow two spaces or a comma and a space, the places where an entry begins
        // or goes on with a further name. A mention inside a sentence, after one space, does not
        // count.
        EXPECT_TRUE(says(help, std::string("  ") + o.name) ||
                    says(help, std::string(", ") + o.name))
            << tool.program << " --help lacks " << o.name;
        // Most options have no second name and their alias is null, which must not reach the
        // string built from it.
        if (o.alias) {
            EXPECT_TRUE(says(help, std::string("  ") + o.alias) ||
                        says(help, std::string(", ") + o.alias))
                << tool.program << " --help lacks " << o.alias;
        }
    }
    for (const std::string &what : mustSay)
        EXPECT_TRUE(says(help, what)) << tool.program << " --help lacks \"" << what << "\"";
    // The width is checked line by line on the finished text, so a long entry in a table shows up
    // here too. getline drops the line break, so 80 counts only what is printed.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << tool.program << ": " << line;
}

// Said by both tools: what they read, standard input, the stream chosen.
const std::vector<std::string> kBoth = {
    "MP4",        "3GP",        "MOV",           "Matroska",    "ASF",
    "AVI",        ".m4v",       ".cmp",          ".263",        " - reads standard input",
    "--limit N",  "--stream N", "v:N",           "-q, --quiet", "--version",
    "-h, --help", "\n  --   ",  "Exit status: 0"};

TEST(Help, TheDecodersListsEveryOptionAndTheOverlaysLegend)
{
    // Starts from a copy of the shared phrases and adds the decoder's own, so kBoth stays the same
    // for the inspector's test.
    std::vector<std::string> phrases = kBoth;
    // The options of the tool's earlier help, and those added since.
    for (const char *o : {"-o FILE", "--md5", "--limit N, --frames N", "--png DIR", "--png-frame K",
                          "--overlay", "--coefficients", "--strict", "--muxer y4m|yuv", ".y4m",
                          ".yuv", ".i420", ".raw", "whole samples", "white line"})
        phrases.push_back(o);
    checkHelp(decodeTool(), phrases);

    // The legend's letters are the overlay's types, each with its meaning.
    const std::string help = helpText(decodeTool());
    // The search for letters starts at the legend, because the list of options above it is also
    // indented and could yield letters of its own.
    const std::size_t legend = help.find("The overlay outlines");
    // Without this stop a missing legend would pass npos to substr, which throws instead of
    // reporting a plain failure.
    ASSERT_NE(legend, std::string::npos);
    std::istringstream lines(help.substr(legend));
    // Entries "L meaning", two spaces before each.
    std::string letters;
    for (std::string line; std::getline(lines, line);) {
        // Only indented lines hold entries. This also passes over the legend's opening sentence,
        // which starts at the first column.
        if (line.rfind("  ", 0) != 0)
            continue;
        // Starting at 2 and stopping two short of the end keeps line[i - 2] and line[i + 2] inside
        // the line.
        for (std::size_t i = 2; i + 2 < line.size(); ++i) {
            // An entry is a single character with two spaces before it and one after, followed by
            // a lowercase word. In "  X some words" the X counts; in "  some words" the s does
            // not, because a letter follows it and not a space. Several entries may share a line.
            // The cast is needed because islower is undefined for negative char values.
            const bool entry = line[i - 1] == ' ' && line[i - 2] == ' ' && line[i] != ' ' &&
                               line[i + 1] == ' ' &&
                               std::islower(static_cast<unsigned char>(line[i + 2]));
            if (entry)
                letters += line[i];
        }
    }
    std::string types = decode::overlayTypes();
    // Both sides are sorted because the legend may list the types in another order. Repeats are
    // kept, so a letter explained twice fails just as a missing or surplus one does.
    std::sort(letters.begin(), letters.end());
    std::sort(types.begin(), types.end());
    EXPECT_EQ(letters, types) << "the legend's letters against the overlay's types";
}

TEST(Help, TheInspectorsListsEveryOption)
{
    std::vector<std::string> phrases = kBoth;
    // Besides the options these phrases pin the exit statuses 1 to 4 with the start of their
    // meanings; status 0 is among the phrases shared by both tools.
    for (const char *o : {"--json", "--frames", "--ring BYTES", "--trace", "--trace=mb", "--strict",
                          "1 a defect", "2 a usage error", "3 the input", "4 the report"})
        phrases.push_back(o);
    checkHelp(inspectTool(), phrases);
    // --frames is a switch in this tool and takes a count in the decoder, so a help text that
    // shows it with an N would describe the wrong one.
    EXPECT_FALSE(says(helpText(inspectTool()), "--frames N"));
}

}  // namespace
