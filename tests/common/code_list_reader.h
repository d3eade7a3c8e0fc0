// SPDX-License-Identifier: BSD-2-Clause
// A reader of the code lists (src/tables/codes/*.tsv), kept apart from the
// library's constexpr parser so that the tables are checked against the
// lists by an independent walk; the tests and the benchmarks share it.
#ifndef ZR_TESTS_COMMON_CODE_LIST_READER_H
#define ZR_TESTS_COMMON_CODE_LIST_READER_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zr::test {

struct ListRow {
    std::vector<int> fields;  // the columns before the code; 0 where empty
    bool escape = false;
    std::string code;  // '0'/'1', first stream bit first
};

// The rows of the code list at `path`, in file order; false when the file
// cannot be read.
inline bool read_code_list(const std::string &path, std::vector<ListRow> &rows)
{
    rows.clear();
    std::ifstream in(path);
    if (!in.good())
        return false;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t'))
            cols.push_back(col);
        ListRow row;
        row.code = cols.back();
        for (size_t i = 0; i + 1 < cols.size(); ++i) {
            if (cols[i] == "escape")
                row.escape = true;
            row.fields.push_back(
                cols[i].empty() || cols[i] == "escape" ? 0 : std::atoi(cols[i].c_str()));
        }
        rows.push_back(row);
    }
    return true;
}

// `width` bits of v, most significant first.
inline std::string bit_string(unsigned v, int width)
{
    std::string s;
    for (int i = width - 1; i >= 0; --i)
        s += char('0' + ((v >> i) & 1));
    return s;
}

inline bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The codes that `bits` begins with (a prefix code gives at most one).
inline std::vector<const ListRow *> codes_beginning(const std::vector<ListRow> &rows,
                                                    const std::string &bits)
{
    std::vector<const ListRow *> found;
    for (const ListRow &row : rows) {
        if (starts_with(bits, row.code))
            found.push_back(&row);
    }
    return found;
}

// The codes longer than `bits` that begin with it: `bits` alone does not
// decide between them.
inline std::vector<const ListRow *> codes_extending(const std::vector<ListRow> &rows,
                                                    const std::string &bits)
{
    std::vector<const ListRow *> found;
    for (const ListRow &row : rows) {
        if (row.code.size() > bits.size() && starts_with(row.code, bits))
            found.push_back(&row);
    }
    return found;
}

}  // namespace zr::test

#endif
