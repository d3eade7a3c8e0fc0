/* SPDX-License-Identifier: BSD-2-Clause */
/* A program's own global named msk, of another type and size than the
 * library's table: nothing to do with the library, and exported from the
 * executable as the library's name is. */
int msk = 0x5A5A5A5A;
