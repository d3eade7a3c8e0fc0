# SPDX-License-Identifier: BSD-2-Clause
# What both AArch64 Linux cross builds find and run with (included by their
# toolchain files): the cross compilers' C and C++ libraries in
# /usr/aarch64-linux-gnu, and Debian's arm64 packages (libavformat, libpng;
# scripts/install-deps.sh installs them) in the multiarch directories under
# /usr. Only the target's libraries are found: CMAKE_LIBRARY_ARCHITECTURE
# picks /usr/lib/aarch64-linux-gnu, never the host's x86_64 directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# qemu-user runs the target's programs. Debian's arm64 C library, which the
# arm64 packages bring, is run from / with its own loader: the loader of the
# cross compilers would pick it up from the multiarch directory all the same,
# and a loader and a C library must come from one build. Without it, the
# cross compilers' own run.
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu)
endif()
