// SPDX-License-Identifier: BSD-2-Clause
/* The one header of glibc's that differs between the byte orders of
   AArch64 Linux: the list of functions that are stubs. The big-endian check
   compiles against the little-endian sysroot's headers, which choose
   everything else by __AARCH64EB__, and links no C library, so the list
   is empty. */
