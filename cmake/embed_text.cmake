# SPDX-License-Identifier: BSD-2-Clause
# cmake -DIN=<text file> -DOUT=<include file> -P embed_text.cmake
# Wraps a text file, unchanged, in a C++ raw string literal.
file(READ ${IN} content)
string(FIND "${content}" ")zrcodes\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} contains the raw-string delimiter")
endif()
file(WRITE ${OUT}.tmp "R\"zrcodes(${content})zrcodes\"\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
