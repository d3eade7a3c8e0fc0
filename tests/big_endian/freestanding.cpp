// SPDX-License-Identifier: BSD-2-Clause
#include "freestanding.h"

namespace {

// Provides program start, output, exit and memory functions on AArch64 Linux without a C library.
// _start hands the initial stack pointer to be_start, which unpacks the command line, runs be_main
// and exits with its result. Output and exit go through syscall3, which puts the call number in x8
// and the arguments in x0 to x2, and returns what the kernel leaves in x0.
long syscall3(long number, long a, long b, long c)
{
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    // The memory clobber makes the compiler store the buffer's bytes before the call, as the
    // operands show it only an address.
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    return x0;
}

constexpr long kWrite = 64;
constexpr long kExitGroup = 94;

}  // namespace

namespace be {

void out(const char *text)
{
    size_t n = 0;
    while (text[n])
        n++;
    while (n > 0) {
        // A write may take only part of the text, so the loop resumes at the first unwritten byte;
        // zero or a negative error drops the rest.
        const long done = syscall3(kWrite, 1, long(text), long(n));
        if (done <= 0)
            return;
        text += done;
        n -= size_t(done);
    }
}

void out_u64(uint64_t v)
{
    char digits[24];
    int i = 23;
    digits[i] = 0;
    // The lowest digit comes first, so the buffer fills backwards from its null. The body runs
    // once even for 0, and the largest value needs 20 digits.
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v);
    out(digits + i);
}

void out_hex(uint64_t v)
{
    char digits[24];
    int i = 23;
    digits[i] = 0;
    do {
        digits[--i] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v);
    digits[--i] = 'x';
    digits[--i] = '0';
    out(digits + i);
}

void exit(int status)
{
    for (;;)
        syscall3(kExitGroup, status, 0, 0);
}

}  // namespace be

// What the compiler may call for copies and clears: byte loops through
// volatile pointers, so that they are not turned back into calls to
// themselves.
extern "C" {

void *memcpy(void *d, const void *s, size_t n)
{
    auto *dp = static_cast<volatile unsigned char *>(d);
    const auto *sp = static_cast<const unsigned char *>(s);
    for (size_t i = 0; i < n; i++)
        dp[i] = sp[i];
    return d;
}

void *memmove(void *d, const void *s, size_t n)
{
    auto *dp = static_cast<volatile unsigned char *>(d);
    const auto *sp = static_cast<const unsigned char *>(s);
    // For overlapping ranges the copy must read each byte before overwriting it. Moving "abc" up
    // by one place in a forward loop would give "aaa".
    if (dp < sp) {
        for (size_t i = 0; i < n; i++)
            dp[i] = sp[i];
    } else {
        for (size_t i = n; i > 0; i--)
            dp[i - 1] = sp[i - 1];
    }
    return d;
}

void *memset(void *d, int c, size_t n)
{
    auto *dp = static_cast<volatile unsigned char *>(d);
    for (size_t i = 0; i < n; i++)
        dp[i] = static_cast<unsigned char>(c);
    return d;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const auto *ap = static_cast<const unsigned char *>(a);
    const auto *bp = static_cast<const unsigned char *>(b);
    for (size_t i = 0; i < n; i++)
        if (ap[i] != bp[i])
            return ap[i] < bp[i] ? -1 : 1;
    return 0;
}

[[noreturn]] void abort()
{
    be::out("abort\n");
    be::exit(134);
}

[[noreturn]] void be_start(long *sp)
{
    // The stack holds argc in the first 8-byte slot and the argv pointers directly after it.
    const int argc = int(sp[0]);
    char **argv = reinterpret_cast<char **>(sp + 1);
    be::exit(be_main(argc, argv));
}

// The kernel starts the program with the stack pointer at argc.
asm(".globl _start\n"
    ".type _start, %function\n"
    "_start:\n"
    "  mov x29, #0\n"
    "  mov x30, #0\n"
    "  mov x0, sp\n"
    "  bl be_start\n");
}
