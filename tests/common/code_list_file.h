// SPDX-License-Identifier: BSD-2-Clause
// The code lists as the tests read them: by file name from the source
// tree's src/tables/codes (ZR_CODES_DIR), a missing list failing the test.
#ifndef ZR_TESTS_COMMON_CODE_LIST_FILE_H
#define ZR_TESTS_COMMON_CODE_LIST_FILE_H

#include "common/code_list_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zr::test {

inline std::vector<ListRow> load_code_list(const std::string &file)
{
    std::vector<ListRow> rows;
    EXPECT_TRUE(read_code_list(std::string(ZR_CODES_DIR) + "/" + file, rows))
        << "cannot open code list " << file;
    return rows;
}

}  // namespace zr::test

#endif
