// SPDX-License-Identifier: BSD-2-Clause
#include "code_lists.h"

#include "common/code_list_file.h"

#include <gtest/gtest.h>

namespace zr::test {

using zr::test::bit_string;
using zr::test::ListRow;

std::vector<ValueCode> mb_intra_codes()
{
    std::vector<ValueCode> out;
    for (const ListRow &r : zr::test::load_code_list("msmpeg4v3_mb_intra.tsv")) {
        int v = r.fields[0];
        if (v == 0) {
            EXPECT_EQ(r.code, "1");
            continue;
        }
        EXPECT_EQ(r.code[0], '0') << "value " << v;
        out.push_back({r.code.substr(1), v});
    }
    return out;
}

std::vector<ValueCode> mb_inter_codes()
{
    std::vector<ValueCode> out;
    for (const ListRow &r : zr::test::load_code_list("msmpeg4v3_mb_inter.tsv"))
        out.push_back({r.code, r.fields[0]});
    return out;
}

std::vector<ValueCode> dc_plain_codes(const std::string &file)
{
    std::vector<ValueCode> out;
    for (const ListRow &r : zr::test::load_code_list(file))
        out.push_back({r.code, r.escape ? 119 : r.fields[0]});
    return out;
}

std::string dc_escape_code(const std::string &file)
{
    for (const ListRow &r : zr::test::load_code_list(file)) {
        if (r.escape)
            return r.code;
    }
    ADD_FAILURE() << file << " has no escape row";
    return "";
}

std::vector<ValueCode> dc_escaped_codes(const std::string &file)
{
    std::vector<ValueCode> out;
    for (const ListRow &r : zr::test::load_code_list(file)) {
        if (!r.escape)
            out.push_back({r.code, r.fields[0]});
    }
    const std::string escape = dc_escape_code(file);
    for (int v = 119; v <= 255; ++v)
        out.push_back({escape + bit_string(unsigned(v), 8), v});
    return out;
}

std::vector<RunLevelCode> run_level_codes(const std::string &file)
{
    std::vector<RunLevelCode> out;
    for (const ListRow &r : zr::test::load_code_list(file)) {
        if (r.escape) {
            out.push_back({r.code + "00", 1, -1, -1});
            out.push_back({r.code + "01", 1, -1, 0});
            out.push_back({r.code + "1", 1, 0, -1});
            continue;
        }
        out.push_back({r.code, r.fields[0], r.fields[1], r.fields[2]});
    }
    return out;
}

std::vector<MvCode> mv_codes(const std::string &file)
{
    std::vector<MvCode> out;
    for (const ListRow &r : zr::test::load_code_list(file)) {
        if (r.escape)
            out.push_back({r.code, -128, -128});
        else
            out.push_back({r.code, r.fields[0], r.fields[1]});
    }
    return out;
}

}  // namespace zr::test
