# SPDX-License-Identifier: BSD-2-Clause
# Cross build for AArch64 Linux with Clang and lld, the compiler and linker
# that the Android NDK uses; tests run under qemu-user.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-target.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -fuse-ld=lld)
