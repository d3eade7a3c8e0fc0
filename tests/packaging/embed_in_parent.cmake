# SPDX-License-Identifier: BSD-2-Clause
# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#       [-DC_FLAGS=...] [-DSANITIZE=ON] [-DGENERATOR=...] -P embed_in_parent.cmake
#
# The library as a part of another project (parent/): configured and built
# with the parent's defaults, which build the library alone, and installed
# (its licence in its own documentation directory, not the parent's); then
# configured with the tests, tools and benchmarks asked for, whose paths must
# resolve against this tree rather than the parent's.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

# The top level's own directory and build directory are the parent's: a
# file of this tree named through them is not found.
file(GLOB_RECURSE cmake_files ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/*.cmake)
foreach(f IN LISTS cmake_files)
  if(f MATCHES "^${SOURCE_DIR}/build")
    continue()
  endif()
  file(STRINGS ${f} lines REGEX "CMAKE_(SOURCE|BINARY)_DIR")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#")
      message(FATAL_ERROR "${f}: names the top level's directory, which is a parent's "
                          "when the library is embedded (use PROJECT_SOURCE_DIR, "
                          "CMAKE_CURRENT_SOURCE_DIR):\n  ${line}")
    endif()
  endforeach()
endforeach()

set(gen_args "")
if(GENERATOR)
  set(gen_args -G ${GENERATOR})
endif()
set(common ${gen_args} -S ${SOURCE_DIR}/tests/packaging/parent -DZR_SOURCE_DIR=${SOURCE_DIR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${C_FLAGS}")
if(SANITIZE)
  # The library's own sanitizer build: a sanitized shared object leaves the
  # runtime to the program, which its -z defs link would refuse.
  list(APPEND common -DZR_SANITIZE=ON)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
run("configure the parent" ${CMAKE_COMMAND} ${common} -B ${WORK_DIR}/plain)
run("build the parent" ${CMAKE_COMMAND} --build ${WORK_DIR}/plain -j 2)
run("run the parent's program" ${WORK_DIR}/plain/parent_app)
run("install the parent" ${CMAKE_COMMAND} --install ${WORK_DIR}/plain --prefix ${WORK_DIR}/prefix)
file(GLOB_RECURSE docs RELATIVE ${WORK_DIR}/prefix ${WORK_DIR}/prefix/share/doc/*)
if(NOT docs STREQUAL "share/doc/zrmpeg4base/LICENSE")
  message(FATAL_ERROR "installed below the parent, the documents are ${docs}, "
                      "not share/doc/zrmpeg4base/LICENSE")
endif()

run("configure the parent with everything" ${CMAKE_COMMAND} ${common} -B ${WORK_DIR}/everything
  -DEXPECT_EXTRAS=ON -DZR_BUILD_TESTS=ON -DZR_BUILD_TOOLS=ON -DZR_BUILD_BENCH=ON)
