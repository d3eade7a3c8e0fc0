// SPDX-License-Identifier: BSD-2-Clause
// Compile-time reader of the code lists in src/tables/codes/.
//
// A code list is tab-separated text: '#' comment lines, one header line, then
// one row per code. Every column but the last is an integer, empty, or the
// word "escape" (which marks the format's escape row); the last column is the
// code as a bit string, first stream bit on the left. The build embeds each
// file unchanged as a string literal (codes/<file>.tsv.inc).
#ifndef ZR_TABLES_CODE_LIST_H
#define ZR_TABLES_CODE_LIST_H

#include <stddef.h>
#include <stdint.h>

namespace zr::tables {

inline constexpr int kMaxCodeLen = 63;
inline constexpr int kMaxFields = 3;

struct Code {
    uint64_t bits;  // right-aligned: the first stream bit is bit len - 1
    int len;

    // Bit i of the code counted from its first bit.
    constexpr int bit(int i) const { return int((bits >> (len - 1 - i)) & 1); }
};

struct CodeRow {
    int32_t field[kMaxFields];  // the columns before the code, 0 where empty
    bool escape;                // the row of the format's escape code
    Code code;
};

template <size_t N>
struct CodeList {
    CodeRow row[N];
    int fields;  // number of columns before the code

    static constexpr size_t size() { return N; }
};

namespace detail {

constexpr const char *skip_line(const char *p)
{
    while (*p != '\0' && *p != '\n')
        ++p;
    return *p == '\n' ? p + 1 : p;
}

// The first data line: past the comments and the header.
constexpr const char *first_row(const char *p)
{
    while (*p == '#')
        p = skip_line(p);
    return skip_line(p);
}

constexpr bool blank_line(const char *p) { return *p == '\n' || *p == '\r' || *p == '\0'; }

constexpr bool is_end(char c) { return c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

// Builds fail at this call when a list is malformed.
inline void malformed_code_list() {}

}  // namespace detail

constexpr size_t count_rows(const char *text)
{
    size_t n = 0;
    for (const char *p = detail::first_row(text); *p != '\0'; p = detail::skip_line(p)) {
        if (!detail::blank_line(p))
            ++n;
    }
    return n;
}

template <size_t N>
constexpr CodeList<N> parse_code_list(const char *text)
{
    CodeList<N> list{};
    list.fields = -1;
    size_t n = 0;
    for (const char *p = detail::first_row(text); *p != '\0'; p = detail::skip_line(p)) {
        if (detail::blank_line(p))
            continue;
        CodeRow row{};
        int column = 0;
        const char *q = p;
        for (;;) {
            const char *end = q;
            while (!detail::is_end(*end))
                ++end;
            if (*end != '\t') {
                // The last column: the code.
                if (end == q || end - q > kMaxCodeLen)
                    detail::malformed_code_list();
                for (const char *c = q; c != end; ++c) {
                    if (*c != '0' && *c != '1')
                        detail::malformed_code_list();
                    row.code.bits = row.code.bits << 1 | uint64_t(*c - '0');
                }
                row.code.len = int(end - q);
                break;
            }
            if (column >= kMaxFields)
                detail::malformed_code_list();
            if (end - q == 6 && q[0] == 'e' && q[1] == 's' && q[2] == 'c' && q[3] == 'a' &&
                q[4] == 'p' && q[5] == 'e') {
                row.escape = true;
            } else if (end != q) {
                bool negative = *q == '-';
                int32_t v = 0;
                for (const char *c = negative ? q + 1 : q; c != end; ++c) {
                    if (*c < '0' || *c > '9')
                        detail::malformed_code_list();
                    v = v * 10 + (*c - '0');
                }
                row.field[column] = negative ? -v : v;
            }
            ++column;
            q = end + 1;
        }
        if (list.fields < 0)
            list.fields = column;
        else if (list.fields != column)
            detail::malformed_code_list();
        if (n >= N)
            detail::malformed_code_list();
        list.row[n++] = row;
    }
    if (n != N)
        detail::malformed_code_list();
    return list;
}

}  // namespace zr::tables

// Usage:
//   inline constexpr char kB17Text[] =
//   #include "codes/iso_b17_inter_tcoef.tsv.inc"
//       ;
//   inline constexpr auto kB17 = parse_code_list<count_rows(kB17Text)>(kB17Text);

#endif
