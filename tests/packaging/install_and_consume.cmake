# SPDX-License-Identifier: BSD-2-Clause
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DC_COMPILER=...
#       -DLICENSE=... [-DC_FLAGS=...] [-DGENERATOR=...] [-DPKG_CONFIG=...]
#       [-DTOOLCHAIN_FILE=... -DTARGET_FLAGS=... -DEMULATOR=...]
#       -P install_and_consume.cmake
#
# Installs the built tree into WORK_DIR/prefix, with the licence (LICENSE, the
# source tree's) among its documents, then builds and runs the consumer
# against the installed tree: as a CMake project through
# find_package(zrmpeg4base), and with the compiler alone through pkg-config
# (run with LD_LIBRARY_PATH, and linked with a run path). For a cross build
# the consumer is cross-built: the CMake project with TOOLCHAIN_FILE, the
# compiler alone with TARGET_FLAGS; the target's programs run under EMULATOR
# (its arguments joined by '|'), which hands them the environment as it is.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR C_COMPILER PKG_CONFIG LICENSE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
separate_arguments(flags UNIX_COMMAND "${C_FLAGS} ${TARGET_FLAGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")

include(${CMAKE_CURRENT_LIST_DIR}/steps.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(expected
    "include/zrmpeg4base.h"
    "lib[^/]*/libzrmpeg4base\\.so"
    "lib[^/]*/cmake/zrmpeg4base/zrmpeg4baseConfig\\.cmake"
    "lib[^/]*/cmake/zrmpeg4base/zrmpeg4baseConfigVersion\\.cmake"
    "lib[^/]*/cmake/zrmpeg4base/zrmpeg4baseTargets\\.cmake"
    "lib[^/]*/pkgconfig/zrmpeg4base\\.pc"
    "share/doc/zrmpeg4base/LICENSE")
  set(found "")
  foreach(f IN LISTS installed)
    if(f MATCHES "^${expected}$")
      set(found ${f})
    endif()
  endforeach()
  if(found STREQUAL "")
    message(FATAL_ERROR "not installed: ${expected}\ninstalled: ${installed}")
  endif()
  if(found MATCHES "^(.*)/pkgconfig/zrmpeg4base\\.pc$")
    set(pc_dir ${prefix}/${CMAKE_MATCH_1}/pkgconfig)
    set(lib_dir ${prefix}/${CMAKE_MATCH_1})
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${LICENSE}
  ${prefix}/share/doc/zrmpeg4base/LICENSE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed share/doc/zrmpeg4base/LICENSE is not ${LICENSE}")
endif()

# The installed programs start as they are, with no search path set: they
# find the library beside them.
foreach(tool zrmp4-inspect zrmp4-decode)
  if(EXISTS ${BUILD_DIR}/tools/${tool}/${tool} AND NOT EXISTS ${prefix}/bin/${tool})
    message(FATAL_ERROR "${tool} is built but not installed")
  endif()
endforeach()
if(EXISTS ${prefix}/bin/zrmp4-inspect)
  # No argument: the built-in sample.
  run("run the installed zrmp4-inspect" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${emulator} ${prefix}/bin/zrmp4-inspect)
endif()
if(EXISTS ${prefix}/bin/zrmp4-decode)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    ${emulator} ${prefix}/bin/zrmp4-decode --help RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  # A usage error is a start; a loader failure is 127.
  if(rc EQUAL 127 OR err MATCHES "error while loading shared libraries")
    message(FATAL_ERROR "the installed zrmp4-decode does not start: ${err}")
  endif()
  message(STATUS "start the installed zrmp4-decode: ok")
endif()

# 1. find_package, in a fresh CMake project.
set(gen_args "")
if(GENERATOR)
  set(gen_args -G ${GENERATOR})
endif()
if(TOOLCHAIN_FILE)
  list(APPEND gen_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run("configure the CMake consumer" ${CMAKE_COMMAND} ${gen_args} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-consumer
  -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DEXPECTED_PREFIX=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
run("build the CMake consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-consumer)
run("run the CMake consumer" ${emulator} ${WORK_DIR}/cmake-consumer/consumer)

# 2. pkg-config, with only the installed tree's .pc files visible.
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pc_dir} PKG_CONFIG_PATH=
  ${PKG_CONFIG} --cflags --libs "zrmpeg4base >= 1.0")
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(include_ok FALSE)
file(REAL_PATH ${prefix}/include want_include)
foreach(flag IN LISTS pc_flags)
  if(flag MATCHES "^-I(.+)$")
    file(REAL_PATH "${CMAKE_MATCH_1}" got_include)
    if(got_include STREQUAL want_include)
      set(include_ok TRUE)
    endif()
  endif()
endforeach()
if(NOT include_ok OR NOT "-lzrmpeg4base" IN_LIST pc_flags)
  message(FATAL_ERROR "pkg-config gives ${pc_flags}: not the installed tree under ${prefix}")
endif()
run("pkg-config version" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pc_dir} PKG_CONFIG_PATH=
  ${PKG_CONFIG} --modversion zrmpeg4base)
string(STRIP "${run_output}" pc_version)
run("build the pkg-config consumer" ${C_COMPILER} ${flags} "-DZR_PACKAGE_VERSION=\"${pc_version}\""
  ${CONSUMER_DIR}/main.c
  -o ${WORK_DIR}/pc-consumer ${pc_flags})
run("run the pkg-config consumer" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir}
  ${emulator} ${WORK_DIR}/pc-consumer)
# Or, with no search path at run time, linked with the library's directory
# as its run path.
run("build the pkg-config consumer with an rpath" ${C_COMPILER} ${flags}
  ${CONSUMER_DIR}/main.c -o ${WORK_DIR}/pc-consumer-rpath ${pc_flags} -Wl,-rpath,${lib_dir})
run("run the pkg-config consumer with an rpath" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
  ${emulator} ${WORK_DIR}/pc-consumer-rpath)
