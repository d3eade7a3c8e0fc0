# SPDX-License-Identifier: BSD-2-Clause
# Cross build for AArch64 Linux with Debian's cross compilers; tests run
# under qemu-user with the target's libraries.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-target.cmake)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
