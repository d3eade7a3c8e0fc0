// SPDX-License-Identifier: BSD-2-Clause
// The little that the big-endian reader check needs from a C runtime, for a
// static executable linked without one (there is no big-endian AArch64
// sysroot to link against): program start, memory functions, output and
// exit through Linux system calls.
#ifndef TESTS_BIG_ENDIAN_FREESTANDING_H
#define TESTS_BIG_ENDIAN_FREESTANDING_H

#include <stddef.h>
#include <stdint.h>

namespace be {

// Standard output, unbuffered.
void out(const char *text);
void out_u64(uint64_t v);
void out_hex(uint64_t v);

[[noreturn]] void exit(int status);

}  // namespace be

// Called by the program's start with the command line.
int be_main(int argc, char **argv);

#endif  // TESTS_BIG_ENDIAN_FREESTANDING_H
