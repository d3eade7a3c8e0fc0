# SPDX-License-Identifier: BSD-2-Clause
# cmake -DIN=stream -DOUT=file.cpp -P embed_sample.cmake
# Writes the stream's bytes as a C++ array behind inspect::sampleStream().
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " body "${body}")
get_filename_component(name ${IN} NAME)
file(WRITE ${OUT} "// Generated from ${name}; do not edit.
#include \"sample/sample.h\"

namespace inspect {
namespace {
const uint8_t kSample[${bytes}] = {
    ${body}
};
}  // namespace

std::span<const uint8_t> sampleStream() { return kSample; }
const char *sampleName() { return \"${name}\"; }

}  // namespace inspect
")
