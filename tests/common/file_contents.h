// SPDX-License-Identifier: BSD-2-Clause
// What the tests read back: a file's bytes by path or as a stream fixture,
// and the text a test had written to a temporary file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zr::test {

// The bytes of the file at path; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#ifdef ZR_FIXTURES
// A stream fixture (tests/inspect/fixtures) by file name.
inline std::vector<uint8_t> read_fixture(const std::string &name)
{
    return read_file(std::string(ZR_FIXTURES) + "/" + name);
}
#endif

// Everything written to f, from its start; f is left at its end.
inline std::string written_to(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += static_cast<char>(c);
    return s;
}

}  // namespace zr::test
