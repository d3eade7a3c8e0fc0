# SPDX-License-Identifier: BSD-2-Clause
# cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P check_format.cmake
#
# Every C and C++ file of the tree is as clang-format leaves it, by the
# .clang-format at the top. The tree is formatted with clang-format 14;
# another version may format some constructs differently, so the check is
# skipped with it.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version MATCHES "clang-format version 14\\.")
  message("SKIPPED: the tree is formatted with clang-format 14; found ${CLANG_FORMAT}: ${version}")
  return()
endif()
file(GLOB_RECURSE files
  ${SOURCE_DIR}/include/*.h ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
  ${SOURCE_DIR}/tests/*.h ${SOURCE_DIR}/tests/*.c ${SOURCE_DIR}/tests/*.cpp
  ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.cpp
  ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/bench/*.c ${SOURCE_DIR}/bench/*.cpp
  ${SOURCE_DIR}/fuzz/*.h ${SOURCE_DIR}/fuzz/*.cpp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" where "${err}")
  list(REMOVE_DUPLICATES where)
  string(REPLACE ": error: code should be clang-formatted" "" where "${where}")
  string(REPLACE ";" "\n  " where "${where}")
  message(FATAL_ERROR "not clang-formatted (run clang-format -i on them):\n  ${where}")
endif()
list(LENGTH files n)
message(STATUS "${n} files formatted")
