/*
 * Reads tab-separated code lists from ZR_CODES_DIR and turns them into the bit-string tables that
 * tests compare against. Each public builder goes through read_code_list, which splits rows into
 * value fields and a final code column, then converts the fields to numbers and gives escape rows
 * a form of its own. Nothing is cached, so each call reads its file again. Problems in a list are
 * recorded as gtest failures without stopping the read.
 */
#include "code_lists.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zr::test {
namespace {

std::vector<std::string> split_tabs(const std::string &line)
{
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t'))
        out.push_back(cell);
    // getline yields no cell after a final tab, so "5\t" would give only "5" and the value would
    // be taken for the code.
    if (!line.empty() && line.back() == '\t')
        out.push_back("");
    return out;
}

std::string binary(int v, int bits)
{
    std::string s;
    for (int i = bits - 1; i >= 0; --i)
        s += char('0' + ((v >> i) & 1));
    return s;
}

}  // namespace

// A file that cannot be opened records a failure and gives an empty list, so callers' loops simply
// do not run.
std::vector<ListRow> read_code_list(const std::string &file)
{
    const std::string path = std::string(ZR_CODES_DIR) + "/" + file;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::vector<ListRow> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        // Stripped before the blank test, so a CRLF blank line is skipped too and no code ends in
        // '\r'.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> cells = split_tabs(line);
        ListRow row;
        row.code = cells.back();
        cells.pop_back();
        row.fields = cells;
        EXPECT_EQ(row.code.find_first_not_of("01"), std::string::npos) << path << ": " << line;
        rows.push_back(row);
    }
    return rows;
}

std::vector<ValueCode> mb_intra_codes()
{
    std::vector<ValueCode> out;
    for (const ListRow &r : read_code_list("msmpeg4v3_mb_intra.tsv")) {
        int v = std::stoi(r.fields[0]);
        if (v == 0) {
            EXPECT_EQ(r.code, "1");
            continue;
        }
        // The leading 0 separates these codes from value 0's lone "1"; it is dropped, so "0101"
        // would be listed as "101".
        EXPECT_EQ(r.code[0], '0') << "value " << v;
        out.push_back({r.code.substr(1), v});
    }
    return out;
}

std::vector<ValueCode> mb_inter_codes()
{
    std::vector<ValueCode> out;
    for (const ListRow &r : read_code_list("msmpeg4v3_mb_inter.tsv"))
        out.push_back({r.code, std::stoi(r.fields[0])});
    return out;
}

std::vector<ValueCode> dc_plain_codes(const std::string &file)
{
    std::vector<ValueCode> out;
    // The escape is listed as 119, the first value that dc_escaped_codes spells out after it.
    for (const ListRow &r : read_code_list(file))
        out.push_back({r.code, r.fields[0] == "escape" ? 119 : std::stoi(r.fields[0])});
    return out;
}

std::string dc_escape_code(const std::string &file)
{
    for (const ListRow &r : read_code_list(file)) {
        if (r.fields[0] == "escape")
            return r.code;
    }
    ADD_FAILURE() << file << " has no escape row";
    return "";
}

std::vector<ValueCode> dc_escaped_codes(const std::string &file)
{
    std::vector<ValueCode> out;
    for (const ListRow &r : read_code_list(file)) {
        if (r.fields[0] != "escape")
            out.push_back({r.code, std::stoi(r.fields[0])});
    }
    const std::string escape = dc_escape_code(file);
    // Escaped values follow the escape code as 8 bits, highest first: 119 appends "01110111".
    for (int v = 119; v <= 255; ++v)
        out.push_back({escape + binary(v, 8), v});
    return out;
}

std::vector<RunLevelCode> run_level_codes(const std::string &file)
{
    std::vector<RunLevelCode> out;
    for (const ListRow &r : read_code_list(file)) {
        if (r.fields[0] == "escape") {
            // One escape row becomes three entries; none of the suffixes 00, 01 and 1 begins
            // another, so they stay distinguishable. The -1 and 0 fields tell them apart.
            out.push_back({r.code + "00", 1, -1, -1});
            out.push_back({r.code + "01", 1, -1, 0});
            out.push_back({r.code + "1", 1, 0, -1});
            continue;
        }
        out.push_back(
            {r.code, std::stoi(r.fields[0]), std::stoi(r.fields[1]), std::stoi(r.fields[2])});
    }
    return out;
}

std::vector<MvCode> mv_codes(const std::string &file)
{
    std::vector<MvCode> out;
    for (const ListRow &r : read_code_list(file)) {
        if (r.fields[0] == "escape")
            out.push_back({r.code, -128, -128});
        else
            out.push_back({r.code, std::stoi(r.fields[0]), std::stoi(r.fields[1])});
    }
    return out;
}

}  // namespace zr::test
