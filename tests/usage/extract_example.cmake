# SPDX-License-Identifier: BSD-2-Clause
# cmake -DHEADER=... -DOUT=... -P extract_example.cmake
#
# Writes the usage example of the public header, the comment lines between its
# two marker lines without the comment's " * " margin, as a C file whose
# #line points back at the header: a compiler's message about the example
# names the header's line.
cmake_minimum_required(VERSION 3.25)
set(begin_marker " * ---- usage example: begin ----\n")
set(end_marker " * ---- usage example: end ----\n")
file(READ "${HEADER}" text)
string(FIND "${text}" "${begin_marker}" begin_at)
string(FIND "${text}" "${end_marker}" end_at)
if(begin_at EQUAL -1 OR end_at EQUAL -1 OR end_at LESS begin_at)
  message(FATAL_ERROR "${HEADER}: no usage example between the lines\n"
                      "${begin_marker}and\n${end_marker}")
endif()
string(LENGTH "${begin_marker}" marker_length)
math(EXPR from "${begin_at} + ${marker_length}")
math(EXPR length "${end_at} - ${from}")
string(SUBSTRING "${text}" ${from} ${length} example)

# Every line of the example is the comment's " *", then a space and the code
# unless the line is empty.
string(REGEX MATCH "(^|\n)([^ ]| [^*]| \\*[^ \n])" stray "${example}")
if(NOT stray STREQUAL "")
  message(FATAL_ERROR "${HEADER}: a line of the usage example does not begin with \" * \"")
endif()
string(REGEX REPLACE "(^|\n) \\* ?" "\\1" example "${example}")

# The header's line number of the example's first line.
string(SUBSTRING "${text}" 0 ${from} before)
string(REGEX MATCHALL "\n" newlines "${before}")
list(LENGTH newlines line)
math(EXPR line "${line} + 1")
file(WRITE "${OUT}" "#line ${line} \"${HEADER}\"\n${example}")
