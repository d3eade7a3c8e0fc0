// SPDX-License-Identifier: BSD-2-Clause
#include "ve/a64_access.h"

#include <cstdio>
#include <cstring>

namespace vetest::a64 {

namespace {

// Extracts bits hi to lo, both included, shifted down to bit 0. Starting the mask from 2u keeps
// the shift below 32 even for the full range 31 to 0, where 2u << 31 wraps to 0 and subtracting 1
// gives all ones.
uint32_t bits(uint32_t insn, int hi, int lo) { return (insn >> lo) & ((2u << (hi - lo)) - 1); }

// Register 31 means the stack pointer in a base position and the zero register elsewhere, so the
// caller has to say which one applies.
const char *xreg(uint32_t r, bool sp)
{
    static const char *const names[32] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",
                                          "x8",  "x9",  "x10", "x11", "x12", "x13", "x14", "x15",
                                          "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                          "x24", "x25", "x26", "x27", "x28", "x29", "x30", "xzr"};
    return r == 31 && sp ? "sp" : names[r];
}

// Register `r` of the file named by `prefix` ("w", "x", "b", "h", "s", "d",
// "q"); 31 is the zero register of w and x.
void reg_name(char *out, size_t size, char prefix, uint32_t r)
{
    if (r == 31 && (prefix == 'w' || prefix == 'x'))
        snprintf(out, size, "%czr", prefix);
    else
        snprintf(out, size, "%c%u", prefix, r);
}

// What the size, V and opc fields decide by themselves. A null mnemonic means the combination is
// unallocated; a null refusal means the access is acceptable as far as its width and register go,
// and decode() still judges the addressing.
struct Shape {
    const char *mnemonic;  // of the scaled (unsigned offset) form
    char rt;               // register file of Rt
    uint32_t scale;        // log2 of the access size
    const char *refusal;   // why the form is refused, whatever the addressing
};

// The mnemonic and width of a load/store register instruction from size,
// V and opc; the null mnemonic for an unallocated combination.
Shape shape(uint32_t size, uint32_t v, uint32_t opc)
{
    if (v) {
        static const char fp[4] = {'b', 'h', 's', 'd'};
        // The 128-bit registers are encoded as size 0 with the high opc bit set, so the scale is 4
        // and an immediate of 1 means 16 bytes.
        const bool q = size == 0 && (opc & 2);
        if (size != 0 && (opc & 2))
            return {nullptr, 0, 0, nullptr};
        return {opc & 1 ? "ldr" : "str", q ? 'q' : fp[size], q ? 4u : size,
                "a SIMD&FP register access"};
    }
    static const char *const widths[2] = {"an 8-bit access", "a 16-bit access"};
    // The key has size in its upper two bits and opc in its lower two: 0b1001 is size 2, opc 1,
    // the 32-bit ldr. Only the 32-bit and 64-bit ldr and str leave the refusal null.
    switch (size << 2 | opc) {
    case 0b0000:
        return {"strb", 'w', 0, widths[0]};
    case 0b0001:
        return {"ldrb", 'w', 0, widths[0]};
    case 0b0010:
        return {"ldrsb", 'x', 0, widths[0]};
    case 0b0011:
        return {"ldrsb", 'w', 0, widths[0]};
    case 0b0100:
        return {"strh", 'w', 1, widths[1]};
    case 0b0101:
        return {"ldrh", 'w', 1, widths[1]};
    case 0b0110:
        return {"ldrsh", 'x', 1, widths[1]};
    case 0b0111:
        return {"ldrsh", 'w', 1, widths[1]};
    case 0b1000:
        return {"str", 'w', 2, nullptr};
    case 0b1001:
        return {"ldr", 'w', 2, nullptr};
    case 0b1010:
        return {"ldrsw", 'x', 2, "a sign-extending load into an X register"};
    case 0b1100:
        return {"str", 'x', 3, nullptr};
    case 0b1101:
        return {"ldr", 'x', 3, nullptr};
    case 0b1110:
        return {"prfm", 'x', 3, "a prefetch"};
    default:
        return {nullptr, 0, 0, nullptr};
    }
}

// "ldr" -> "ldur" (unscaled) or "ldtr" (unprivileged).
void with_infix(char *out, size_t size, const char *mnemonic, char infix)
{
    // The rule below puts the infix after the first two letters, turning ldrsw into ldursw. For
    // prfm it would give prufm, so that name is handled separately.
    if (strcmp(mnemonic, "prfm") == 0)
        snprintf(out, size, "%s", infix == 'u' ? "prfum" : "prfm");
    else
        snprintf(out, size, "%.2s%c%s", mnemonic, infix, mnemonic + 2);
}

// "[base, #off]", or "[base]" for no offset.
void offset_address(char *out, size_t size, const char *base, long long off)
{
    if (off)
        snprintf(out, size, "[%s, #%lld]", base, off);
    else
        snprintf(out, size, "[%s]", base);
}

// Returns false so that callers can describe the instruction and reject it in one return
// statement.
bool refuse(char *text, size_t size, uint32_t insn, const char *what)
{
    snprintf(text, size, "0x%08x (%s)", insn, what);
    return false;
}

// Pairs are never accepted: each path returns false, and the decoding only serves to write a
// readable text. The caller has already checked that bit 25 is clear, so mode is 0 to 3.
bool pair(uint32_t insn, char *text, size_t size)
{
    const uint32_t opc = bits(insn, 31, 30), v = bits(insn, 26, 26), mode = bits(insn, 25, 23);
    const bool load = bits(insn, 22, 22);
    // Sign-extends the 7-bit field: 0x7F ^ 0x40 is 0x3F, less 0x40 is -1, and 0x40 becomes -64.
    const int64_t imm7 = int64_t(bits(insn, 21, 15) ^ 0x40) - 0x40;
    char prefix;
    uint32_t scale;
    if (v) {
        if (opc == 3)
            return refuse(text, size, insn, "unallocated load/store pair");
        // For the SIMD&FP registers opc picks s, d or q, with access sizes of 4, 8 and 16 bytes.
        prefix = "sdq"[opc];
        scale = 2 + opc;
    } else {
        if (opc == 3 || (opc == 1 && !load))
            return refuse(text, size, insn, "unallocated load/store pair");
        prefix = opc == 0 ? 'w' : 'x';
        scale = opc == 0 ? 2 : 3;
    }
    const char *mnemonic = mode == 0  ? (load ? "ldnp" : "stnp")
                           : opc == 1 ? "ldpsw"
                                      : (load ? "ldp" : "stp");
    char t1[8], t2[8];
    reg_name(t1, sizeof t1, prefix, bits(insn, 4, 0));
    reg_name(t2, sizeof t2, prefix, bits(insn, 14, 10));
    const char *rn = xreg(bits(insn, 9, 5), true);
    // Multiplied rather than shifted, because left-shifting a negative number is undefined before
    // C++20.
    const long long off = imm7 * (int64_t(1) << scale);
    char addr[40];
    if (mode == 1)
        snprintf(addr, sizeof addr, "[%s], #%lld", rn, off);
    else if (mode == 3)
        snprintf(addr, sizeof addr, "[%s, #%lld]!", rn, off);
    else
        offset_address(addr, sizeof addr, rn, off);
    const char *why = mode == 1   ? "a pair of registers, post-index: writes the base back"
                      : mode == 3 ? "a pair of registers, pre-index: writes the base back"
                                  : "a pair of registers in one instruction";
    snprintf(text, size, "%s %s, %s, %s (%s)", mnemonic, t1, t2, addr, why);
    return false;
}

}  // namespace

// Returns true and fills *out only for a single 32-bit or 64-bit load or store of a general
// register that leaves its base unchanged. Otherwise it returns false with *out zeroed. In both
// cases text describes the instruction, with the reason in brackets when it is refused.
bool decode(uint32_t insn, Access *out, char *text, size_t size)
{
    *out = {};
    // The families are told apart by their fixed bits before any field is read, since the same bit
    // positions mean different things in each. The checks down to the one for 0b111 exist to give
    // a specific reason.
    if (bits(insn, 29, 27) == 0b101 && bits(insn, 25, 25) == 0)
        return pair(insn, text, size);
    if (bits(insn, 29, 24) == 0b001000)
        return refuse(text, size, insn, "an exclusive or ordered access (ldxr, stxr, ldar, stlr)");
    if (bits(insn, 31, 31) == 0 && (bits(insn, 29, 24) & 0b111110) == 0b001100)
        return refuse(text, size, insn, "a SIMD structure load or store");
    if (bits(insn, 29, 27) == 0b011 && bits(insn, 25, 24) == 0)
        return refuse(text, size, insn, "a load from a PC-relative literal");
    if (bits(insn, 29, 24) == 0b011001 && bits(insn, 21, 21) == 0 && bits(insn, 11, 10) == 0)
        return refuse(text, size, insn, "an ordered unscaled access (ldapur, stlur)");
    if (bits(insn, 29, 27) != 0b111)
        return refuse(text, size, insn, "not a load or store of one register");

    const uint32_t sz = bits(insn, 31, 30), v = bits(insn, 26, 26), opc = bits(insn, 23, 22);
    const uint32_t rt = bits(insn, 4, 0), rn = bits(insn, 9, 5);
    const bool unsigned_offset = bits(insn, 25, 24) == 0b01;
    if (!unsigned_offset && bits(insn, 25, 24) != 0)
        return refuse(text, size, insn, "not a load or store of one register");
    if (!unsigned_offset && bits(insn, 21, 21) && bits(insn, 11, 10) == 0b00)
        return refuse(text, size, insn, "an atomic memory operation (ldadd, swp, ...)");
    // After this check, bit 21 set without an unsigned offset leaves only the register-offset
    // form, so the branch below needs to test only that bit.
    if (!unsigned_offset && bits(insn, 21, 21) && bits(insn, 11, 10) != 0b10)
        return refuse(text, size, insn, "unallocated load/store encoding");
    const Shape s = shape(sz, v, opc);
    if (!s.mnemonic)
        return refuse(text, size, insn, "unallocated load/store encoding");

    char t[8];
    reg_name(t, sizeof t, s.rt, rt);
    const char *base = xreg(rn, true);
    char mnemonic[12], addr[48];
    const char *why = s.refusal;
    // Filled locally and copied out at the very end, so a refusal found later cannot leave a
    // partly filled result in *out.
    Access a = {};
    a.rt = rt;
    a.rn = rn;
    if (unsigned_offset) {
        snprintf(mnemonic, sizeof mnemonic, "%s", s.mnemonic);
        // The 12-bit offset is unsigned and counts in units of the access size: a field of 1 in a
        // 64-bit ldr is 8 bytes.
        a.imm = int64_t(bits(insn, 21, 10)) << s.scale;
        offset_address(addr, sizeof addr, base, static_cast<long long>(a.imm));
    } else if (bits(insn, 21, 21)) {
        // Register offset.
        const uint32_t option = bits(insn, 15, 13), scaled = bits(insn, 12, 12);
        const uint32_t rm = bits(insn, 20, 16);
        // Leaves options 010, 011, 110 and 111, the four for which extends holds a name. The low
        // option bit tells an X index register from a W one.
        if ((option & 2) == 0)
            return refuse(text, size, insn, "unallocated register-offset extend");
        snprintf(mnemonic, sizeof mnemonic, "%s", s.mnemonic);
        char m[8];
        reg_name(m, sizeof m, option & 1 ? 'x' : 'w', rm);
        static const char *const extends[8] = {"", "", "uxtw", "lsl", "", "", "sxtw", "sxtx"};
        if (option == 0b011 && !scaled)
            snprintf(addr, sizeof addr, "[%s, %s]", base, m);
        else if (scaled)
            snprintf(addr, sizeof addr, "[%s, %s, %s #%u]", base, m, extends[option], s.scale);
        else
            snprintf(addr, sizeof addr, "[%s, %s, %s]", base, m, extends[option]);
        a.register_offset = true;
        a.rm = rm;
        a.option = option;
        // The shift is either none or the log2 of the access size, so a scaled index of 3 in a
        // 64-bit access adds 24 bytes.
        a.shift = scaled ? s.scale : 0;
    } else {
        // Sign-extends the 9-bit field to -256 to 255. Unlike the unsigned form, this offset is in
        // bytes and is not scaled.
        const int64_t imm9 = int64_t(bits(insn, 20, 12) ^ 0x100) - 0x100;
        const long long off = static_cast<long long>(imm9);
        switch (bits(insn, 11, 10)) {
        case 0b00:
            with_infix(mnemonic, sizeof mnemonic, s.mnemonic, 'u');
            offset_address(addr, sizeof addr, base, off);
            // The immediate is stored only for the unscaled form; the other cases of this switch
            // set a reason and are refused.
            a.imm = imm9;
            break;
        case 0b01:
            snprintf(mnemonic, sizeof mnemonic, "%s", s.mnemonic);
            snprintf(addr, sizeof addr, "[%s], #%lld", base, off);
            why = "post-index: writes the base register back";
            break;
        case 0b11:
            snprintf(mnemonic, sizeof mnemonic, "%s", s.mnemonic);
            snprintf(addr, sizeof addr, "[%s, #%lld]!", base, off);
            why = "pre-index: writes the base register back";
            break;
        default:
            with_infix(mnemonic, sizeof mnemonic, s.mnemonic, 't');
            offset_address(addr, sizeof addr, base, off);
            why = "an unprivileged access";
            break;
        }
    }
    // A prefetch has no data register: its Rt field is the operation number and is printed as
    // such. Three letters are compared so that prfum matches too.
    if (strncmp(mnemonic, "prf", 3) == 0)
        snprintf(text, size, "%s #%u, %s", mnemonic, rt, addr);
    else
        snprintf(text, size, "%s %s, %s", mnemonic, t, addr);
    if (why) {
        const size_t used = strlen(text);
        snprintf(text + used, size - used, " (%s)", why);
        return false;
    }
    // Only ldr and str of a W or X register get here, so opc is 0 or 1 and sz is 2 or 3.
    a.load = opc == 1;
    a.bytes = sz == 2 ? 4 : 8;
    *out = a;
    return true;
}

// Computes the address from the register values before the instruction runs, for an access that
// decode() accepted.
uint64_t address(const Access &a, const uint64_t regs[31], uint64_t sp)
{
    // regs has no element 31, so that number must be caught first: as a base it is sp, as an index
    // register it reads as zero.
    const uint64_t base = a.rn == 31 ? sp : regs[a.rn];
    // The unsigned addition wraps, so a negative offset converted to uint64_t subtracts as
    // intended.
    if (!a.register_offset)
        return base + uint64_t(a.imm);
    const uint64_t m = a.rm == 31 ? 0 : regs[a.rm];
    uint64_t offset;
    // With 0xFFFFFFFF in the low half of the index register, 0b010 (uxtw) adds 4294967295 and
    // 0b110 (sxtw) adds -1, before scaling.
    switch (a.option) {
    case 0b010:
        offset = uint32_t(m);
        break;
    case 0b110:
        offset = uint64_t(int64_t(int32_t(uint32_t(m))));
        break;
    default:
        offset = m;
        break;  // LSL (UXTX) and SXTX: all 64 bits
    }
    // The shift follows the widening to 64 bits, so the upper bits of a 32-bit index are not lost.
    return base + (offset << a.shift);
}

}  // namespace vetest::a64
