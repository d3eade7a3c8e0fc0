// SPDX-License-Identifier: BSD-2-Clause
// The code lists of src/tables/codes/, read at run time, and the lists of
// (code, result) that each exported multi-level table must decode.
#ifndef ZR_TESTS_MULTILEVEL_CODE_LISTS_H
#define ZR_TESTS_MULTILEVEL_CODE_LISTS_H

#include <string>
#include <vector>

namespace zr::test {

struct ValueCode {
    std::string code;
    int value;
};

struct RunLevelCode {
    std::string code;
    int last, run, level;
};

struct MvCode {
    std::string code;
    int x, y;
};

// Intra macroblock pattern: the 63 codes of values 1..63 without their
// leading 0.
std::vector<ValueCode> mb_intra_codes();
std::vector<ValueCode> mb_inter_codes();
// A DC list as it stands, the escape as value 119.
std::vector<ValueCode> dc_plain_codes(const std::string &file);
// A DC list with values 119..255 coded as the escape and 8 bits.
std::vector<ValueCode> dc_escaped_codes(const std::string &file);
// The escape's code of a DC list.
std::string dc_escape_code(const std::string &file);
// A run-level list with its escape E replaced by E00, E01 and E1.
std::vector<RunLevelCode> run_level_codes(const std::string &file);
// A motion-vector list, the escape as (-128, -128).
std::vector<MvCode> mv_codes(const std::string &file);

}  // namespace zr::test

#endif
