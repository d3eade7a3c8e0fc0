// SPDX-License-Identifier: BSD-2-Clause
// divround, Mp4Log2ceil, strnum and STR_STR: tables of cases at the edges
// of their argument types, and differential runs against plain models.
#include "zrmpeg4base.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// (a + b / 2) / b with C's truncating divisions, the sum wrapped to 32 bits,
// b = 0 giving 0 and INT_MIN / -1 giving INT_MIN.
int32_t divround_model(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    // The sum is formed in 64 bits and then cut to 32: for INT_MAX and 2, 2147483647 + 1 wraps to
    // INT_MIN, and the quotient is -1073741824.
    const int64_t t = int64_t(int32_t(uint32_t(int64_t(a) + b / 2)));
    // Dividing in 64 bits keeps INT_MIN / -1 defined: the quotient 2147483648 fits here, and the
    // cast below turns it back into INT_MIN.
    const int64_t q = t / b;
    return int32_t(uint32_t(q));
}

TEST(Divround, Cases)
{
    struct Case {
        int32_t a, b, result;
    };
    // The bias b / 2 takes the sign of b, not of a, so halves do not round symmetrically: 5 / 2
    // gives (5 + 1) / 2 = 3, but -5 / 2 gives (-5 + 1) / 2 = -2. For INT_MIN and -2 the bias of -1
    // wraps the sum to INT_MAX, and the result is -1073741823.
    const Case cases[] = {
        {7, 2, 4},
        {5, 2, 3},
        {1, 2, 1},
        {10, 4, 3},
        {7, 3, 2},
        {-5, 2, -2},
        {-7, 2, -3},
        {-1, 2, 0},
        {7, -2, -3},
        {9, 0, 0},
        {0, 0, 0},
        {INT_MIN, 0, 0},
        {INT_MAX, 0, 0},
        {INT_MIN, -1, INT_MIN},
        {INT_MAX, -1, -INT_MAX},
        {INT_MIN + 1, -1, INT_MAX},
        {INT_MAX, 2, -1073741824},
        {INT_MAX, 1, INT_MAX},
        {INT_MIN, 1, INT_MIN},
        {INT_MIN, 2, -1073741823},
        {INT_MIN, -2, -1073741823},
        {INT_MIN, INT_MIN, 0},
        {INT_MAX, INT_MAX, 0},
        {INT_MAX, INT_MIN, 0},
        {INT_MIN, INT_MAX, 0},
        {0, -3, 0},
        {4, -3, -1},
        {-1, -1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(divround(c.a, c.b), c.result) << "divround(" << c.a << ", " << c.b << ")";
}

TEST(Divround, AgainstModelOnEdgesAndRandom)
{
    const int32_t edges[] = {INT_MIN, INT_MIN + 1, INT_MIN + 2, -1073741824, -3,     -2, -1, 0, 1,
                             2,       3,           1073741823,  INT_MAX - 1, INT_MAX};
    for (int32_t a : edges)
        for (int32_t b : edges)
            ASSERT_EQ(divround(a, b), divround_model(a, b)) << "divround(" << a << ", " << b << ")";
    std::mt19937 rng(20261222);
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = int32_t(rng());
        int32_t b = int32_t(rng());
        // Two full-range random numbers mostly give quotients near zero. Each third round
        // therefore cuts b to -63..63, which gives large quotients and sometimes a zero divisor.
        if (i % 3 == 0)
            b = int32_t(b % 64);  // small divisors, both signs, and 0
        ASSERT_EQ(divround(a, b), divround_model(a, b)) << "divround(" << a << ", " << b << ")";
    }
}

TEST(Log2ceil, Cases)
{
    struct Case {
        int32_t n, result;
    };
    // Arguments of 1 and below give 0; above that the result is the smallest k with 2^k >= n, so
    // 1024 gives 10 and 1025 gives 11.
    const Case cases[] = {
        {INT_MIN, 0},     {-5, 0},          {-1, 0},
        {0, 0},           {1, 0},           {2, 1},
        {3, 2},           {4, 2},           {5, 3},
        {8, 3},           {9, 4},           {1000, 10},
        {1024, 10},       {1025, 11},       {1073741823, 30},
        {1073741824, 30}, {1073741825, 31}, {INT_MAX - 1, 31},
        {INT_MAX, 31},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Mp4Log2ceil(c.n), c.result) << "Mp4Log2ceil(" << c.n << ")";
}

// Each power of two and its neighbours, up to 2^30.
TEST(Log2ceil, AroundEveryPowerOfTwo)
{
    // Stops at 30 because 2^31 does not fit in int32_t.
    for (int k = 1; k <= 30; ++k) {
        const int32_t p = int32_t(1) << k;
        EXPECT_EQ(Mp4Log2ceil(p), k) << "2^" << k;
        // For k = 1 the lower neighbour is 1, whose result is 0; from k = 2 on, 2^k - 1 still lies
        // above 2^(k-1) and rounds up to k.
        EXPECT_EQ(Mp4Log2ceil(p - 1), k == 1 ? 0 : k) << "2^" << k << " - 1";
        EXPECT_EQ(Mp4Log2ceil(p + 1), k + 1) << "2^" << k << " + 1";
    }
}

TEST(Strnum, Cases)
{
    struct Case {
        const char *s;
        uint32_t result;
    };
    // Parsing starts at the first character, with no sign or space skipped, and stops at the first
    // non-digit. Values wrap modulo 2^32: 99999999999 - 23 * 4294967296 = 1215752191. The
    // characters / and : are the ASCII neighbours of 0 and 9, and the bytes 0xB3 and 0xB9 are the
    // digits 3 and 9 with the top bit set. The literal "\xB3" "4" is split because the 4 would
    // otherwise join the hex escape.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"-12", 0},
        {"+12", 0},
        {" 12", 0},
        {"0", 0},
        {"0042", 42},
        {"123", 123},
        {"123abc", 123},
        {"12 3", 12},
        {"7\xB9", 7},
        {"\xB3"
         "4",
         0},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"99999999999", 1215752191u},
        {"18446744073709551616", 0},
        {"0x1F", 0},
        {"9/", 9},
        {"1:", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strnum(c.s), c.result) << "strnum(\"" << c.s << "\")";
}

// A copy of s in a buffer of exactly its size, so that a read past the
// terminating zero is an out-of-bounds access that ASan reports.
std::unique_ptr<char[]> exact_copy(const std::string &s)
{
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

const char *find_model(const std::string &haystack, const std::string &needle, const char *base)
{
    // find returns 0 for an empty needle, which gives the expected result base, the start of the
    // haystack.
    const size_t at = haystack.find(needle);
    return at == std::string::npos ? nullptr : base + at;
}

TEST(StrStr, Cases)
{
    struct Case {
        const char *haystack, *needle;
        long at;  // -1: null
    };
    // "aaab" with "aab" needs the search to resume one character after a failed partial match, not
    // after the characters already compared. "hel" with "ll" has a needle that starts to match at
    // the haystack's last character and then runs out.
    const Case cases[] = {
        {"", "", 0},          {"abc", "", 0},        {"", "a", -1},
        {"hello", "lo", 3},   {"hel", "ll", -1},     {"aaab", "aab", 1},
        {"hello", "Lo", -1},  {"hello", "hello", 0}, {"hello", "hellos", -1},
        {"abcabc", "cab", 2}, {"x\xE9y", "\xE9", 1}, {"ab", "b", 1},
    };
    for (const Case &c : cases) {
        auto h = exact_copy(c.haystack);
        auto n = exact_copy(c.needle);
        const char *r = STR_STR(h.get(), n.get());
        // The expected pointer is built from the copy that was passed in, since the result is
        // compared by address and not by text.
        const char *expected = c.at < 0 ? nullptr : h.get() + c.at;
        EXPECT_EQ(r, expected) << "STR_STR(\"" << c.haystack << "\", \"" << c.needle << "\")";
    }
}

TEST(StrStr, AgainstModelOnRandomStrings)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string h, n;
        // Short strings over three letters make full and partial matches frequent. Lengths of 0 to
        // 11 and 0 to 4 also bring in empty strings and needles longer than the haystack.
        const int hl = int(rng() % 12), nl = int(rng() % 5);
        for (int k = 0; k < hl; ++k)
            h += char('a' + rng() % 3);
        for (int k = 0; k < nl; ++k)
            n += char('a' + rng() % 3);
        auto hb = exact_copy(h);
        auto nb = exact_copy(n);
        ASSERT_EQ(STR_STR(hb.get(), nb.get()), find_model(h, n, hb.get()))
            << "STR_STR(\"" << h << "\", \"" << n << "\")";
    }
}

}  // namespace
