// SPDX-License-Identifier: BSD-2-Clause
// The option parser and the help made from the same table.
#include "cli/options.h"

#include <cctype>
#include <string_view>

namespace cli {

namespace {

const OptionSpec *find(const ToolSpec &tool, std::string_view name)
{
    for (const OptionSpec &o : tool.options)
        if (name == o.name || (o.alias && name == o.alias))
            return &o;
    return nullptr;
}

// "y4m|yuv" -> "y4m or yuv"; "a|b|c" -> "a, b or c".
std::string choiceList(std::string_view choices)
{
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t bar = choices.find('|', start);
        const std::string_view one = choices.substr(start, bar - start);
        if (!out.empty())
            out += bar == std::string_view::npos ? " or " : ", ";
        out += one;
        if (bar == std::string_view::npos)
            return out;
        start = bar + 1;
    }
}

bool isChoice(std::string_view choices, std::string_view value)
{
    for (std::size_t start = 0;;) {
        const std::size_t bar = choices.find('|', start);
        if (choices.substr(start, bar - start) == value)
            return true;
        if (bar == std::string_view::npos)
            return false;
        start = bar + 1;
    }
}

// A whole number of decimal digits alone (no sign, no space), from min to max.
bool parseCount(const std::string &text, int64_t min, int64_t max, int64_t &value)
{
    if (text.empty())
        return false;
    int64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        if (v > (max - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    if (v < min)
        return false;
    value = v;
    return true;
}

std::string countFault(std::string_view spelling, const OptionSpec &o, const std::string &text)
{
    std::string what = std::string(spelling) + " needs ";
    if (o.max == std::numeric_limits<int64_t>::max())
        what += "a count of " + std::to_string(o.min) + " or more";
    else
        what += "a number from " + std::to_string(o.min) + " to " + std::to_string(o.max);
    return what + ", not '" + text + "'";
}

// Checks and records one option and its value; false with why set.
bool take(const OptionSpec &o, std::string_view spelling, std::optional<std::string> value,
          CommandLine &line, std::string &why)
{
    GivenOption given{o.id, value.value_or(""), 0};
    switch (o.takes) {
    case Takes::kNothing:
        if (value) {
            why = std::string(spelling) + " takes no value";
            return false;
        }
        break;
    case Takes::kOptional:
        if (value && o.choices && !isChoice(o.choices, *value)) {
            why = std::string(spelling) + " takes no value or =" + choiceList(o.choices) +
                  ", not '" + *value + "'";
            return false;
        }
        break;
    case Takes::kText:
        if (o.choices && !isChoice(o.choices, *value)) {
            why = std::string(spelling) + " takes " + choiceList(o.choices) + ", not '" + *value +
                  "'";
            return false;
        }
        break;
    case Takes::kCount:
        if (!parseCount(*value, o.min, o.max, given.number)) {
            why = countFault(spelling, o, *value);
            return false;
        }
        break;
    }
    line.options.push_back(std::move(given));
    return true;
}

std::string lowerCase(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The option's spellings as the help shows them, the short one first:
// "-q, --quiet", "--limit N, --frames N", "--trace, --trace=mb".
std::string spellings(const OptionSpec &o)
{
    auto spelt = [&](const char *name) {
        std::string s = name;
        if (o.takes == Takes::kOptional)
            return s + ", " + s + "=" + (o.choices ? o.choices : "VALUE");
        if (o.valueName)
            s += std::string(" ") + o.valueName;
        return s;
    };
    if (!o.alias)
        return spelt(o.name);
    const bool aliasFirst = o.alias[1] != '-' && o.name[1] == '-';
    return aliasFirst ? spelt(o.alias) + ", " + spelt(o.name)
                      : spelt(o.name) + ", " + spelt(o.alias);
}

constexpr std::size_t kHelpColumn = 21;

void addOption(std::string &out, const std::string &names, std::string_view help)
{
    std::string left = "  " + names;
    if (left.size() + 1 > kHelpColumn) {
        out += left + "\n";
        left.clear();
    }
    left.resize(kHelpColumn, ' ');
    for (std::size_t start = 0; start <= help.size();) {
        const std::size_t end = help.find('\n', start);
        out += left;
        out += help.substr(start, end - start);
        out += "\n";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        left.assign(kHelpColumn, ' ');
    }
}

}  // namespace

const GivenOption *CommandLine::last(int id) const
{
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}

bool parseCommandLine(const ToolSpec &tool, int argc, const char *const *argv, CommandLine &line,
                      std::string &why)
{
    const std::string noun = lowerCase(tool.input);
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-') {
            // "--name=value" for the long names; a short one takes the next
            // argument only.
            const std::size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
            const std::string spelling = arg.substr(0, eq);
            const OptionSpec *o = find(tool, spelling);
            if (!o) {
                why = "unknown option " + spelling;
                return false;
            }
            std::optional<std::string> value;
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (o->takes == Takes::kText || o->takes == Takes::kCount) {
                if (i + 1 >= argc) {
                    why = spelling + " needs a value (" + (o->valueName ? o->valueName : "") + ")";
                    return false;
                }
                value = argv[++i];
            }
            if (!take(*o, spelling, std::move(value), line, why))
                return false;
            continue;
        }
        if (line.input) {
            why = "more than one " + noun + ": " + *line.input + ", " + arg;
            return false;
        }
        if (arg.empty()) {
            why = "the " + noun + " name is empty";
            return false;
        }
        line.input = arg;
    }
    return true;
}

std::string helpText(const ToolSpec &tool)
{
    std::string out = std::string("usage: ") + tool.program + " [OPTIONS] [--] [" + tool.input +
                      "]\n" + tool.about;
    out += "Options (a value follows its option or an '=': --opt VALUE, --opt=VALUE):\n";
    for (const OptionSpec &o : tool.options)
        addOption(out, spellings(o), o.help);
    addOption(out, "--",
              std::string("ends the options: the ") + tool.input + " may then start with -");
    return out + tool.after;
}

int usageError(std::FILE *err, const char *program, const std::string &why)
{
    std::fprintf(err, "%s: %s\nTry '%s --help'.\n", program, why.c_str(), program);
    return kExitUsage;
}

}  // namespace cli
