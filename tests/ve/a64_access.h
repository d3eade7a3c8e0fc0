// SPDX-License-Identifier: BSD-2-Clause
// Decoding the A64 loads and stores that reach a trapped page, so that a
// fault handler can perform them itself: the 32-bit (W) and 64-bit (X)
// integer LDR/STR with an unsigned immediate (scaled), unscaled (LDUR/STUR)
// or register offset (LSL, UXTW, SXTW, SXTX, optionally scaled by the access
// size). Everything else is refused and named: write-back (pre- and
// post-index), pairs, other widths, sign-extending loads, SIMD&FP registers,
// exclusive, ordered and atomic accesses, literal loads.
//
// A pure function of the encoding, so that it is tested on any host; the
// AArch64 recorder in device_model.cpp uses it on the faulting instruction.
#ifndef TESTS_VE_A64_ACCESS_H
#define TESTS_VE_A64_ACCESS_H

#include <cstddef>
#include <cstdint>

namespace vetest::a64 {

struct Access {
    bool load;
    uint32_t bytes;  // 4 (W register) or 8 (X register)
    uint32_t rt;     // 31: WZR/XZR (a store of 0, a load that is dropped)
    uint32_t rn;     // base; 31: SP
    // Offset: imm, or register rm (31: XZR) extended and shifted.
    bool register_offset;
    int64_t imm;
    uint32_t rm;
    uint32_t option;  // 0b010 UXTW, 0b011 LSL, 0b110 SXTW, 0b111 SXTX
    uint32_t shift;
};

// Decodes `insn`. False when it is not one of the accepted forms; `text`
// (always written, NUL-terminated) then names the instruction and why it is
// refused, and otherwise gives its assembly.
bool decode(uint32_t insn, Access *out, char *text, size_t size);

// The address an accepted access uses, from the general registers x0..x30
// and the stack pointer.
uint64_t address(const Access &a, const uint64_t regs[31], uint64_t sp);

}  // namespace vetest::a64

#endif  // TESTS_VE_A64_ACCESS_H
