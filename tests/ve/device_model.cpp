// SPDX-License-Identifier: BSD-2-Clause
#include "ve/device_model.h"

#include "ve/a64_access.h"

#include <fcntl.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef TRAP_PERF
#define TRAP_PERF 6  // si_code of a perf event's synchronous SIGTRAP (Linux 5.13)
#endif

namespace vetest {

namespace {

// One shared page mapped twice: the view the library uses and a plain view
// for the test.
bool map_twice(size_t bytes, int *fd, uint8_t **device, uint8_t **plain)
{
    *fd = memfd_create("ve-register-block", MFD_CLOEXEC);
    // A new memory file has length zero, so it is sized first; touching a mapped page beyond the
    // end of the file would raise SIGBUS.
    if (*fd < 0 || ftruncate(*fd, static_cast<off_t>(bytes)) != 0)
        return false;
    // Both mappings share the file's pages, so a store through one view is seen through the other,
    // yet each keeps its own protection. That is what lets the device view be closed while the
    // plain view stays usable.
    void *a = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
    void *b = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
    if (a == MAP_FAILED || b == MAP_FAILED)
        return false;
    *device = static_cast<uint8_t *>(a);
    *plain = static_cast<uint8_t *>(b);
    return true;
}

// Null views and a negative descriptor are skipped, so members still at their initial values do no
// harm here.
void unmap_twice(size_t bytes, int fd, uint8_t *device, uint8_t *plain)
{
    if (device)
        munmap(device, bytes);
    if (plain)
        munmap(plain, bytes);
    if (fd >= 0)
        close(fd);
}

// The offset is in bytes, not words. The volatile reference keeps the compiler from merging or
// dropping accesses to the register.
volatile uint32_t &word(uint8_t *view, uint32_t offset)
{
    return *reinterpret_cast<volatile uint32_t *>(view + offset);
}

}  // namespace

/* ---------------------------------------------------------------------- */
/* Page trap                                                              */
/* ---------------------------------------------------------------------- */

#if defined(__x86_64__) && defined(__linux__)

namespace {
// The handlers get no context argument from the kernel, so the live block reaches them through
// this pointer. Null means that no fault belongs to a block.
TrappedBlock *g_trapped = nullptr;
struct sigaction g_old_segv, g_old_trap;
// Bit 8 of EFLAGS: while it is set, the CPU raises a debug trap after each instruction.
constexpr greg_t kTrapFlag = 0x100;
// Bit 1 of the x86 page fault error code, set when the faulting access was a write.
constexpr greg_t kPageFaultWrite = 0x2;

// True when the instruction at `ip` both reads and writes its memory operand
// (an ALU operation, shift, inc/dec, not/neg, xchg, xadd, cmpxchg or bit
// test-and-modify with a memory destination): it is then one read followed
// by one write of the word. Plain stores (mov) write only.
bool reads_and_writes(const uint8_t *ip)
{
    size_t i = 0;
    // Legacy prefixes (operand and address size, lock, repeat, segment) may come in any number
    // before the opcode. For example, a locked `or` begins with F0 and is classified by the byte
    // behind it.
    while (ip[i] == 0x66 || ip[i] == 0x67 || ip[i] == 0xF0 || ip[i] == 0xF2 || ip[i] == 0xF3 ||
           ip[i] == 0x2E || ip[i] == 0x3E || ip[i] == 0x26 || ip[i] == 0x36 || ip[i] == 0x64 ||
           ip[i] == 0x65)
        ++i;
    if ((ip[i] & 0xF0) == 0x40)
        ++i;  // REX
    const uint8_t op = ip[i];
    if (op == 0x0F) {
        // Two-byte opcodes: C0/C1 are xadd, B0/B1 cmpxchg, AB/B3/BB the bit set, reset and
        // complement forms with a register operand, and BA the group that takes an immediate bit
        // number.
        const uint8_t op2 = ip[i + 1];
        return op2 == 0xC0 || op2 == 0xC1 || op2 == 0xB0 || op2 == 0xB1 || op2 == 0xAB ||
               op2 == 0xB3 || op2 == 0xBB || op2 == 0xBA;
    }
    // The low three bits pick the operand form, and 0 and 1 are those with the memory operand as
    // destination. `or %ecx,(%rax)` is 09 08: 09 & 7 is 1 and 09 & 38 is 08, so it matches, while
    // cmp (39) gives 38 and is left out.
    if (op < 0x40 && (op & 0x7) <= 1 && (op & 0x38) != 0x38)
        return true;  // add/or/adc/sbb/and/sub/xor r/m, r (not cmp)
    // For the group opcodes below, bits 3 to 5 of the ModRM byte select the operation. `orl
    // $1,(%rax)` is 83 08 01: 08 >> 3 is 1, which is `or`, so case 0x83 returns true.
    const uint8_t reg_field = (ip[i + 1] >> 3) & 7;
    switch (op) {
    case 0x80:
    case 0x81:
    case 0x83:
        return reg_field != 7;  // cmp only reads
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
    case 0xC0:
    case 0xC1:
    case 0x86:
    case 0x87:
        return true;
    case 0xF6:
    case 0xF7:
        return reg_field == 2 || reg_field == 3;  // not, neg
    case 0xFE:
    case 0xFF:
        return reg_field <= 1;  // inc, dec
    default:
        return false;
    }
}

}  // namespace

struct TrapHandlers {
    // First half of a recorded access: classifies the instruction, runs the hook, prepares the
    // value to be read, and opens the page for one instruction. step() then finishes the log entry
    // and closes the page again.
    static void fault(int, siginfo_t *info, void *raw)
    {
        auto *uc = static_cast<ucontext_t *>(raw);
        TrappedBlock *self = g_trapped;
        const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
        const auto start = reinterpret_cast<uintptr_t>(self ? self->device_ : nullptr);
        if (!self || addr < start || addr >= start + TrappedBlock::kBytes) {
            // Not ours: take the default action when the access is retried.
            signal(SIGSEGV, SIG_DFL);
            return;
        }
        // The saved RIP still points at the faulting instruction, because a fault is reported
        // before the instruction completes.
        const auto *ip = reinterpret_cast<const uint8_t *>(uc->uc_mcontext.gregs[REG_RIP]);
        const bool both = reads_and_writes(ip);
        // The error code alone cannot tell a plain store from an instruction that changes memory
        // in place, hence the decoding. An access that is neither such a change nor a write must
        // be a read.
        const bool writes = both || (uc->uc_mcontext.gregs[REG_ERR] & kPageFaultWrite) != 0;
        const bool reads = both || !writes;
        TrappedBlock::Access access = {};
        // Rounded down to the containing word, so a byte access at offset 0x0A is logged under
        // register 0x08.
        access.offset = static_cast<uint32_t>(addr - start) & ~3u;
        access.watched =
            self->watched_ ? *static_cast<const volatile uint32_t *>(self->watched_) : 0;
        self->pending_count_ = 0;
        // The hook runs before scripted_read(), so a value it sets is what an unscripted register
        // returns. scripted_read() leaves the value in memory, where the instruction itself then
        // loads it.
        if (reads) {
            const size_t n = ++self->accesses_;
            if (self->hook_)
                self->hook_(n, self->hook_context_);
            access.write = false;
            access.value = self->scripted_read(access.offset);
            self->pending_[self->pending_count_++] = access;
        }
        // An in-place change takes two access numbers and calls the hook twice, both times before
        // the instruction has run. Its read entry is put in pending_ first, so the log shows read,
        // then write.
        if (writes) {
            ++self->writes_;
            const size_t n = ++self->accesses_;
            if (self->hook_)
                self->hook_(n, self->hook_context_);
            access.write = true;
            access.value = 0;  // known once the instruction has run
            self->pending_[self->pending_count_++] = access;
        }
        // The kernel restores the saved flags on return from the handler, so the instruction is
        // retried on an open page with the trap flag set and SIGTRAP follows right after it.
        mprotect(self->device_, TrappedBlock::kBytes, PROT_READ | PROT_WRITE);
        uc->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
    }

    static void step(int, siginfo_t *, void *raw)
    {
        auto *uc = static_cast<ucontext_t *>(raw);
        TrappedBlock *self = g_trapped;
        // Without this the flag would come back with the saved context, and every later
        // instruction would trap too.
        uc->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
        if (!self || self->pending_count_ == 0)
            return;
        // The instruction has now run, so the word holds what was written. It is fetched through
        // the plain view, and a read keeps the value noted before the instruction.
        for (size_t i = 0; i < self->pending_count_; ++i) {
            TrappedBlock::Access access = self->pending_[i];
            if (access.write)
                access.value = word(self->plain_, access.offset);
            self->append(access);
        }
        self->pending_count_ = 0;
        // Closing the page again is what makes the next access fault; until here the device view
        // was open.
        mprotect(self->device_, TrappedBlock::kBytes, PROT_NONE);
    }
};

namespace {

void install_handlers()
{
    struct sigaction sa = {};
    // SA_NODEFER leaves the signal unblocked while its handler runs, so a further fault taken
    // inside the handler is delivered instead of killing the process outright.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = TrapHandlers::fault;
    // The previous handlers are kept for the destructor to put back. Installing twice overwrites
    // them, which is why unavailable() saves and restores these two variables around its probe.
    sigaction(SIGSEGV, &sa, &g_old_segv);
    sa.sa_sigaction = TrapHandlers::step;
    sigaction(SIGTRAP, &sa, &g_old_trap);
}

}  // namespace

const char *TrappedBlock::unavailable()
{
    // The probe runs once per process, and later calls answer from the cached result.
    static int state = -1;  // -1 unknown, 0 works, 1 does not
    if (state < 0) {
        // A block may be live: the probe takes its place for the while.
        TrappedBlock *const outer = g_trapped;
        const struct sigaction outer_segv = g_old_segv, outer_trap = g_old_trap;
        {
            TrappedBlock probe;
            probe.set(0, 0x12345678);
            auto *reg = static_cast<volatile uint32_t *>(probe.device());
            const uint32_t seen = *reg;
            *reg = 0x9ABCDEF0;
            asm volatile("orl $1, %0" : "+m"(*reg));  // modified in place: read, then write
            // Four entries are expected from three statements: read 0x12345678, write 0x9ABCDEF0,
            // then the `or` as read 0x9ABCDEF0 and write 0x9ABCDEF1.
            state = (seen == 0x12345678 && probe.logged() == 4 && !probe.log(0).write &&
                     probe.log(1).write && probe.log(1).value == 0x9ABCDEF0 &&
                     !probe.log(2).write && probe.log(2).value == 0x9ABCDEF0 &&
                     probe.log(3).write && probe.log(3).value == 0x9ABCDEF1)
                        ? 0
                        : 1;
        }
        // The probe's destructor cleared g_trapped, so the outer block is made current again. Its
        // saved handlers are written back after install_handlers(), which has just replaced them
        // with whatever was installed at that moment.
        if (outer) {
            install_handlers();
            g_old_segv = outer_segv;
            g_old_trap = outer_trap;
            g_trapped = outer;
        }
    }
    return state == 0 ? nullptr
                      : "the page trap did not see a probe read and write exactly "
                        "(a sanitizer or debugger may own SIGSEGV/SIGTRAP)";
}

TrappedBlock::TrappedBlock()
{
    if (!map_twice(kBytes, &fd_, &device_, &plain_))
        abort();
    // The page is closed last: handlers and g_trapped must be in place before the first access can
    // fault.
    install_handlers();
    g_trapped = this;
    mprotect(device_, kBytes, PROT_NONE);
}

TrappedBlock::~TrappedBlock()
{
    g_trapped = nullptr;
    sigaction(SIGSEGV, &g_old_segv, nullptr);
    sigaction(SIGTRAP, &g_old_trap, nullptr);
    unmap_twice(kBytes, fd_, device_, plain_);
}

// The trap flag runs any instruction: nothing is refused.
const char *TrappedBlock::guarded(void (*fn)(void *), void *context)
{
    fn(context);
    return nullptr;
}

#elif defined(__aarch64__) && defined(__linux__)

namespace {

TrappedBlock *g_trapped = nullptr;
struct sigaction g_old_segv;
// Where refuse() jumps to: the innermost running guarded(), or null outside one, in which case a
// refusal ends the process.
sigjmp_buf *g_recovery = nullptr;
// Static storage, because guarded() returns a pointer to it after the handler's stack is gone. The
// next refusal overwrites the text.
char g_refusal[320];

// The page of a variable whose accesses count_accesses counts.
struct VariablePage {
    // While set, fault() tests this page before it looks at the trapped block.
    bool active;
    uintptr_t page;
    size_t page_bytes;
    uintptr_t variable;
    size_t bytes;
    uint64_t all;
    uint64_t writes;
} g_variable = {};

// Never returns to the faulting instruction: it either jumps out to guarded() or prints the
// message and aborts.
[[noreturn]] void refuse(const mcontext_t &mc, uintptr_t addr, const char *what)
{
    snprintf(g_refusal, sizeof g_refusal,
             "the access recorder refused %s at pc 0x%llx, address 0x%llx: only one 32-bit "
             "LDR/STR (W register; unsigned, unscaled or register offset) is a register access",
             what, static_cast<unsigned long long>(mc.pc), static_cast<unsigned long long>(addr));
    if (g_recovery)
        siglongjmp(*g_recovery, 1);
    const ssize_t ignored = write(2, g_refusal, strlen(g_refusal));
    (void)ignored;
    const ssize_t also = write(2, "\n", 1);
    (void)also;
    abort();
}

// Decodes the instruction at pc and checks that it accesses `addr` itself.
bool decode_at(const mcontext_t &mc, uintptr_t addr, a64::Access *a, char *text, size_t size)
{
    const uint32_t insn = *reinterpret_cast<const uint32_t *>(mc.pc);
    if (!a64::decode(insn, a, text, size))
        return false;
    // The general registers are gathered for computing the address; the stack pointer is kept
    // apart from them in the saved context and is passed separately.
    uint64_t regs[31];
    for (int i = 0; i < 31; ++i)
        regs[i] = mc.regs[i];
    const uint64_t at = a64::address(*a, regs, mc.sp);
    // The handler performs the access itself, so going on with a decoded address that differs from
    // the faulting one would touch the wrong place.
    if (at != addr) {
        const size_t used = strlen(text);
        snprintf(text + used, size - used, " (decoded address 0x%llx is not the faulting one)",
                 static_cast<unsigned long long>(at));
        return false;
    }
    return true;
}

// A64 instructions are all 4 bytes long. The handler has already done the instruction's work, so
// returning to the same pc would run it a second time.
void step_over(mcontext_t &mc) { mc.pc += 4; }

// An access to the page of the variable that count_accesses watches: made
// on the page itself, opened for the one access.
void variable_access(mcontext_t &mc, uintptr_t addr)
{
    a64::Access a;
    char text[160];
    if (!decode_at(mc, addr, &a, text, sizeof text))
        refuse(mc, addr, text);
    VariablePage &v = g_variable;
    // Tests for overlap, since neighbours on the same page fault as well. With the variable at
    // 0x1008 and 8 bytes long, a 4-byte access at 0x100C counts, while an 8-byte access at 0x1000
    // ends at 0x1008 and does not.
    if (addr < v.variable + v.bytes && addr + a.bytes > v.variable) {
        ++v.all;
        if (!a.load)
            ++v.writes;
    }
    auto *page = reinterpret_cast<void *>(v.page);
    // The variable has no second view, so the page itself must be opened for the access and closed
    // again before returning.
    mprotect(page, v.page_bytes, PROT_READ | PROT_WRITE);
    if (a.load) {
        const uint64_t value = a.bytes == 4 ? *reinterpret_cast<volatile uint32_t *>(addr)
                                            : *reinterpret_cast<volatile uint64_t *>(addr);
        // Register number 31 is the zero register in a load or store: a loaded value is discarded,
        // and a store writes 0. The saved context has no slot for it, as regs ends at 30.
        if (a.rt != 31)
            mc.regs[a.rt] = value;
    } else {
        const uint64_t value = a.rt == 31 ? 0 : mc.regs[a.rt];
        if (a.bytes == 4)
            *reinterpret_cast<volatile uint32_t *>(addr) = uint32_t(value);
        else
            *reinterpret_cast<volatile uint64_t *>(addr) = value;
    }
    mprotect(page, v.page_bytes, PROT_NONE);
    step_over(mc);
}

}  // namespace

struct TrapHandlers {
    static void fault(int, siginfo_t *info, void *raw)
    {
        mcontext_t &mc = static_cast<ucontext_t *>(raw)->uc_mcontext;
        TrappedBlock *self = g_trapped;
        const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
        const auto start = reinterpret_cast<uintptr_t>(self ? self->device_ : nullptr);
        // The subtraction is unsigned, so an address below the page wraps to a huge number and
        // this one comparison checks both ends.
        if (g_variable.active && addr - g_variable.page < g_variable.page_bytes) {
            variable_access(mc, addr);
            return;
        }
        if (!self || addr < start || addr >= start + TrappedBlock::kBytes) {
            // Not ours: take the default action when the access is retried.
            signal(SIGSEGV, SIG_DFL);
            return;
        }
        a64::Access a;
        char text[160];
        if (!decode_at(mc, addr, &a, text, sizeof text))
            refuse(mc, addr, text);
        // Registers of a block are 32 bits wide, so the 64-bit forms that variable_access()
        // performs are refused here.
        if (a.bytes != 4) {
            const size_t used = strlen(text);
            snprintf(text + used, sizeof text - used, " (a 64-bit access)");
            refuse(mc, addr, text);
        }
        if (addr % 4 != 0) {
            const size_t used = strlen(text);
            snprintf(text + used, sizeof text - used, " (not word-aligned)");
            refuse(mc, addr, text);
        }
        TrappedBlock::Access access = {};
        access.offset = static_cast<uint32_t>(addr - start);
        access.write = !a.load;
        access.watched =
            self->watched_ ? *static_cast<const volatile uint32_t *>(self->watched_) : 0;
        // The order matters: the access gets its number, the hook runs, and only then is the value
        // fetched or stored, so a change made by the hook is seen by this very read.
        const size_t n = ++self->accesses_;
        if (self->hook_)
            self->hook_(n, self->hook_context_);
        if (a.load) {
            access.value = self->scripted_read(access.offset);
            if (a.rt != 31)
                mc.regs[a.rt] = access.value;  // a W load clears bits 32 to 63
        } else {
            ++self->writes_;
            access.value = a.rt == 31 ? 0 : static_cast<uint32_t>(mc.regs[a.rt]);
            // The store goes through the plain view, so the device page stays closed throughout
            // and no single-stepping is needed.
            word(self->plain_, access.offset) = access.value;
        }
        self->append(access);
        step_over(mc);
    }
};

namespace {

void install_fault_handler()
{
    struct sigaction sa = {};
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = TrapHandlers::fault;
    sigaction(SIGSEGV, &sa, &g_old_segv);
}

}  // namespace

const char *TrappedBlock::unavailable()
{
    static int state = -1;  // -1 unknown, 0 works, 1 does not
    if (state < 0) {
        // A block may be live: the probe takes its place for the while.
        TrappedBlock *const outer = g_trapped;
        const struct sigaction outer_segv = g_old_segv;
        {
            TrappedBlock probe;
            probe.set(0x8, 0x12345678);
            auto *reg = static_cast<volatile uint32_t *>(probe.device());
            const uint32_t seen = reg[2];
            reg[3] = 0x9ABCDEF0;
            // reg[2] and reg[3] lie at byte offsets 0x8 and 0xC. Two different nonzero offsets
            // also show that the immediate offset and the direction of each instruction are
            // decoded correctly.
            state = (seen == 0x12345678 && probe.logged() == 2 && !probe.log(0).write &&
                     probe.log(0).offset == 0x8 && probe.log(1).write &&
                     probe.log(1).offset == 0xC && probe.get(0xC) == 0x9ABCDEF0)
                        ? 0
                        : 1;
        }
        if (outer) {
            install_fault_handler();
            g_old_segv = outer_segv;
            g_trapped = outer;
        }
    }
    return state == 0 ? nullptr
                      : "the page trap did not see a probe read and write exactly "
                        "(a debugger may own SIGSEGV)";
}

const char *TrappedBlock::guarded(void (*fn)(void *), void *context)
{
    sigjmp_buf here;
    sigjmp_buf *const outer = g_recovery;
    // A refusal comes back here with a nonzero result. The second argument saves the signal mask
    // so that the jump out of the handler restores it. The jump runs no destructors, so fn must
    // not depend on cleanup in the frames it leaves.
    if (sigsetjmp(here, 1) != 0) {
        g_recovery = outer;
        return g_refusal;
    }
    // The previous target is put back on both ways out, so guarded() calls may nest.
    g_recovery = &here;
    fn(context);
    g_recovery = outer;
    return nullptr;
}

TrappedBlock::TrappedBlock()
{
    if (!map_twice(kBytes, &fd_, &device_, &plain_))
        abort();
    install_fault_handler();
    g_trapped = this;
    mprotect(device_, kBytes, PROT_NONE);
}

TrappedBlock::~TrappedBlock()
{
    g_trapped = nullptr;
    sigaction(SIGSEGV, &g_old_segv, nullptr);
    unmap_twice(kBytes, fd_, device_, plain_);
}

#else  // page trap needs x86-64 or AArch64

struct TrapHandlers {};

const char *TrappedBlock::unavailable()
{
    return "the page trap needs x86-64 (trap flag) or AArch64 (instruction decoding)";
}

const char *TrappedBlock::guarded(void (*fn)(void *), void *context)
{
    fn(context);
    return nullptr;
}

TrappedBlock::TrappedBlock()
{
    // With no handlers and no closed page, the block is ordinary memory here: set() and get()
    // work, but no access is counted or logged.
    if (!map_twice(kBytes, &fd_, &device_, &plain_))
        abort();
}

TrappedBlock::~TrappedBlock() { unmap_twice(kBytes, fd_, device_, plain_); }

#endif

void TrappedBlock::set(uint32_t offset, uint32_t value) { word(plain_, offset) = value; }

// Stores the next scripted value in the register before returning it, so get() and the retried
// x86-64 instruction see it too. A script {1, 2} yields 1, 2, 2, and so on; a register without a
// script returns what memory holds.
uint32_t TrappedBlock::scripted_read(uint32_t offset)
{
    for (size_t i = 0; i < script_count_; ++i) {
        Script &s = scripts_[i];
        // Skipping empty scripts also keeps s.count - 1 below from wrapping around.
        if (s.offset != offset || s.count == 0)
            continue;
        const size_t at = s.next < s.count ? s.next : s.count - 1;
        word(plain_, offset) = s.values[at];
        // The search goes on after a match: with several scripts for one offset each of them
        // advances, and the one added last decides the value.
        ++s.next;
    }
    return word(plain_, offset);
}

void TrappedBlock::append(const Access &access)
{
    // Entries beyond kMaxLog are dropped, but logged_ keeps counting and logged() caps it, so the
    // log holds the first 256 accesses.
    if (logged_ < kMaxLog)
        log_[logged_] = access;
    ++logged_;
}

uint32_t TrappedBlock::get(uint32_t offset) const { return word(plain_, offset); }

void TrappedBlock::script(uint32_t offset, std::initializer_list<uint32_t> values)
{
    script(offset, values.begin(), values.size());
}

void TrappedBlock::script(uint32_t offset, const uint32_t *values, size_t count)
{
    // Scripts are added, never replaced, and only reset() frees their slots, so a fifth one
    // aborts.
    if (script_count_ == kMaxScripts || count > kMaxScriptLen)
        abort();
    Script &s = scripts_[script_count_++];
    s.offset = offset;
    s.count = count;
    s.next = 0;
    memcpy(s.values, values, count * sizeof *values);
}

void TrappedBlock::on_access(void (*hook)(size_t, void *), void *context)
{
    hook_ = hook;
    hook_context_ = context;
}

// Access numbers start again from 1 for the hook. Scripts keep their position and the registers
// their values.
void TrappedBlock::clear_log()
{
    accesses_ = 0;
    writes_ = 0;
    logged_ = 0;
}

void TrappedBlock::reset()
{
    clear_log();
    script_count_ = 0;
    hook_ = nullptr;
    hook_context_ = nullptr;
    watched_ = nullptr;
}

/* ---------------------------------------------------------------------- */
/* Hardware breakpoints                                                   */
/* ---------------------------------------------------------------------- */

namespace {

// The block whose k-th access is to raise SIGTRAP, for the signal handler to find. It is set only
// while armed with a change.
WatchedWord *g_watched = nullptr;

// Opens a counter for the calling thread on any CPU and returns its descriptor, or -1 with errno
// set. With signal_on_overflow, every `period` accesses also raise a SIGTRAP in the thread.
int open_breakpoint(const void *address, uint32_t length, uint32_t type, uint64_t period,
                    bool signal_on_overflow)
{
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_BREAKPOINT;
    attr.size = sizeof attr;
    attr.bp_type = type;
    attr.bp_addr = reinterpret_cast<uintptr_t>(address);
    attr.bp_len = length;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // Created stopped, so that the caller can finish its setup before anything counts.
    attr.disabled = 1;
    if (signal_on_overflow) {
        attr.sample_period = period;
        attr.sigtrap = 1;
        // The kernel accepts sigtrap only together with remove_on_exec.
        attr.remove_on_exec = 1;
    }
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

uint64_t read_count(int fd)
{
    uint64_t count = 0;
    // A counter that cannot be read gives all ones, which cannot be mistaken for a real small
    // count.
    if (fd < 0 || read(fd, &count, sizeof count) != sizeof count)
        return ~uint64_t{0};
    return count;
}

volatile int g_probe_signals = 0;
void probe_signal(int, siginfo_t *, void *) { g_probe_signals = g_probe_signals + 1; }

}  // namespace

struct WatchHandlers {
    static void overflow(int, siginfo_t *info, void *)
    {
        WatchedWord *self = g_watched;
        // The overflow repeats with every period: for a change after access 3 the signals come at
        // 3, 6, 9 and so on. changed_ lets only the first one act.
        if (!self || info->si_code != TRAP_PERF || self->changed_)
            return;
        self->changed_ = true;
        // Written through the plain view, whose address has no breakpoint, so the change itself is
        // not counted.
        word(self->plain_, self->offset_) = self->new_value_;
        if (self->hook_)
            self->hook_(self->hook_context_);
    }
};

const char *WatchedWord::unavailable()
{
    static const char *why = "";
    if (why && *why == '\0') {
        static char text[160];
        alignas(8) static volatile uint32_t probe[2];
        struct sigaction sa = {}, old = {};
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sa.sa_sigaction = probe_signal;
        // Installed before the signalling breakpoint is enabled, because the default action of
        // SIGTRAP ends the process.
        sigaction(SIGTRAP, &sa, &old);
        const int counter = open_breakpoint(const_cast<uint32_t *>(&probe[0]), HW_BREAKPOINT_LEN_4,
                                            HW_BREAKPOINT_RW, 0, false);
        const int signaller = open_breakpoint(const_cast<uint32_t *>(&probe[0]),
                                              HW_BREAKPOINT_LEN_4, HW_BREAKPOINT_RW, 1, true);
        if (counter < 0 || signaller < 0) {
            snprintf(text, sizeof text, "perf_event_open of a hardware breakpoint failed: %s",
                     strerror(errno));
            why = text;
        } else {
            ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
            ioctl(signaller, PERF_EVENT_IOC_ENABLE, 0);
            const uint32_t unused = probe[0];
            (void)unused;
            probe[1] = 1;  // next to the watched word: must not count
            ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
            ioctl(signaller, PERF_EVENT_IOC_DISABLE, 0);
            const uint64_t counted = read_count(counter);
            // One read must give a count of exactly 1 and exactly one signal; the store to the
            // neighbouring word must add nothing to either.
            if (counted != 1 || g_probe_signals != 1) {
                snprintf(text, sizeof text,
                         "a hardware breakpoint counted %llu accesses and signalled %d times "
                         "for one read (emulated CPU?)",
                         static_cast<unsigned long long>(counted), g_probe_signals);
                why = text;
            } else {
                why = nullptr;
            }
        }
        if (counter >= 0)
            close(counter);
        if (signaller >= 0)
            close(signaller);
        sigaction(SIGTRAP, &old, nullptr);
    }
    return why;
}

WatchedWord::WatchedWord()
{
    if (!map_twice(kBytes, &fd_, &device_, &plain_))
        abort();
}

WatchedWord::~WatchedWord()
{
    // Must come before the unmapping: it closes the breakpoints on the page and takes the signal
    // handler away.
    disarm();
    unmap_twice(kBytes, fd_, device_, plain_);
}

void WatchedWord::set(uint32_t offset, uint32_t value) { word(plain_, offset) = value; }

uint32_t WatchedWord::get(uint32_t offset) const { return word(plain_, offset); }

namespace {
struct sigaction g_old_watch_trap;
}

bool WatchedWord::arm(uint32_t offset, uint64_t change_after, uint32_t new_value,
                      void (*hook)(void *), void *context)
{
    disarm();
    offset_ = offset;
    new_value_ = new_value;
    changed_ = false;
    hook_ = hook;
    hook_context_ = context;
    // The breakpoints sit on the device view's address, so set() and get() stay uncounted.
    void *target = device_ + offset;
    all_fd_ = open_breakpoint(target, HW_BREAKPOINT_LEN_4, HW_BREAKPOINT_RW, change_after,
                              change_after > 0);
    write_fd_ = open_breakpoint(target, HW_BREAKPOINT_LEN_4, HW_BREAKPOINT_W, 0, false);
    // Descriptors that did open stay in the members; the next disarm(), at the latest the
    // destructor's, closes them.
    if (all_fd_ < 0 || write_fd_ < 0)
        return false;
    if (change_after > 0) {
        struct sigaction sa = {};
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sa.sa_sigaction = WatchHandlers::overflow;
        sigaction(SIGTRAP, &sa, &g_old_watch_trap);
        g_watched = this;
    }
    ioctl(write_fd_, PERF_EVENT_IOC_ENABLE, 0);
    ioctl(all_fd_, PERF_EVENT_IOC_ENABLE, 0);
    return true;
}

void WatchedWord::disarm()
{
    // Both counters are stopped before either is read, so that the two totals cover the same
    // stretch.
    if (all_fd_ >= 0)
        ioctl(all_fd_, PERF_EVENT_IOC_DISABLE, 0);
    if (write_fd_ >= 0)
        ioctl(write_fd_, PERF_EVENT_IOC_DISABLE, 0);
    // accesses_ and writes_ are updated only in this method, so the accessors show the totals of
    // the last finished run. A second call finds no descriptors and leaves them unchanged.
    if (all_fd_ >= 0) {
        accesses_ = read_count(all_fd_);
        close(all_fd_);
    }
    if (write_fd_ >= 0) {
        writes_ = read_count(write_fd_);
        close(write_fd_);
    }
    // True only if arm() installed the overflow handler; otherwise there is no saved handler to
    // put back.
    if (g_watched == this) {
        g_watched = nullptr;
        sigaction(SIGTRAP, &g_old_watch_trap, nullptr);
    }
    all_fd_ = write_fd_ = -1;
}

#if defined(__aarch64__) && defined(__linux__)

// The variable's page is trapped while run() runs; every access to it is
// decoded and made by the fault handler, and those that touch the variable
// are counted.
bool count_accesses_by_page_trap(const void *variable, void (*run)(void *), void *context,
                                 uint64_t *all, uint64_t *writes, const char **why)
{
    if ((*why = TrappedBlock::unavailable()) != nullptr)
        return false;
    const size_t page_bytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<uintptr_t>(variable);
    // An aligned 8-byte variable cannot straddle two pages, so trapping one page covers it.
    if (at % 8 != 0) {
        *why = "the variable is not 8-byte aligned";
        return false;
    }
    install_fault_handler();
    // The page start clears the low address bits: with 4096-byte pages, a variable at 0x12348 lies
    // on page 0x12000.
    g_variable = {true, at & ~(page_bytes - 1), page_bytes, at, 8, 0, 0};
    auto *page = reinterpret_cast<void *>(g_variable.page);
    mprotect(page, page_bytes, PROT_NONE);
    run(context);
    // The page is left readable and writable whatever it was before, so the variable has to live
    // in ordinary writable data.
    mprotect(page, page_bytes, PROT_READ | PROT_WRITE);
    g_variable.active = false;
    sigaction(SIGSEGV, &g_old_segv, nullptr);
    *all = g_variable.all;
    *writes = g_variable.writes;
    return true;
}

#endif

bool count_accesses(const void *variable, void (*run)(void *), void *context, uint64_t *all,
                    uint64_t *writes, const char **why)
{
    // On AArch64 the fallback overwrites *why, so after a failure it names the page trap's reason
    // and not that of the breakpoints.
    if ((*why = WatchedWord::unavailable()) != nullptr) {
#if defined(__aarch64__) && defined(__linux__)
        return count_accesses_by_page_trap(variable, run, context, all, writes, why);
#else
        return false;
#endif
    }
    const int all_fd = open_breakpoint(variable, HW_BREAKPOINT_LEN_8, HW_BREAKPOINT_RW, 0, false);
    const int write_fd = open_breakpoint(variable, HW_BREAKPOINT_LEN_8, HW_BREAKPOINT_W, 0, false);
    if (all_fd < 0 || write_fd < 0) {
        *why = "perf_event_open of an 8-byte hardware breakpoint failed";
        if (all_fd >= 0)
            close(all_fd);
        if (write_fd >= 0)
            close(write_fd);
        return false;
    }
    ioctl(all_fd, PERF_EVENT_IOC_ENABLE, 0);
    ioctl(write_fd, PERF_EVENT_IOC_ENABLE, 0);
    run(context);
    ioctl(all_fd, PERF_EVENT_IOC_DISABLE, 0);
    ioctl(write_fd, PERF_EVENT_IOC_DISABLE, 0);
    *all = read_count(all_fd);
    *writes = read_count(write_fd);
    close(all_fd);
    close(write_fd);
    return true;
}

/* ---------------------------------------------------------------------- */
/* Long counts by either mechanism                                        */
/* ---------------------------------------------------------------------- */

const char *CountingBlock::unavailable()
{
    if (WatchedWord::unavailable() == nullptr)
        return nullptr;
    if (TrappedBlock::unavailable() == nullptr)
        return nullptr;
    static char text[400];
    snprintf(text, sizeof text, "%s; %s", WatchedWord::unavailable(), TrappedBlock::unavailable());
    return text;
}

CountingBlock::CountingBlock()
{
    // Exactly one of the two pointers is set, for the lifetime of the object; the other methods
    // choose the mechanism by testing watched_.
    if (WatchedWord::unavailable() == nullptr)
        watched_ = new WatchedWord;
    else
        trapped_ = new TrappedBlock;
}

CountingBlock::~CountingBlock()
{
    disarm();
    delete watched_;
    delete trapped_;
}

void *CountingBlock::device() const { return watched_ ? watched_->device() : trapped_->device(); }

void CountingBlock::set(uint32_t offset, uint32_t value)
{
    if (watched_)
        watched_->set(offset, value);
    else
        trapped_->set(offset, value);
}

uint32_t CountingBlock::get(uint32_t offset) const
{
    return watched_ ? watched_->get(offset) : trapped_->get(offset);
}

void CountingBlock::on_trapped_access(size_t n, void *raw)
{
    auto *self = static_cast<CountingBlock *>(raw);
    // Access n is about to be made: the change after access k shows from
    // access k + 1 on.
    if (self->change_after_ > 0 && n == self->change_after_ + 1) {
        // With change_after_ = 3 this runs before access 4, which already sees the new value. If
        // no fourth access comes, neither the change nor the hook happens, whereas a WatchedWord
        // acts right after the third.
        self->trapped_->set(self->offset_, self->new_value_);
        if (self->hook_)
            self->hook_(self->hook_context_);
    }
}

bool CountingBlock::arm(uint32_t offset, uint64_t change_after, uint32_t new_value,
                        void (*hook)(void *), void *context)
{
    if (watched_)
        return watched_->arm(offset, change_after, new_value, hook, context);
    disarm();
    offset_ = offset;
    change_after_ = change_after;
    new_value_ = new_value;
    hook_ = hook;
    hook_context_ = context;
    // reset() restarts the access numbers, on which the comparison with change_after_ relies. It
    // also clears the hook, so on_access() must follow it.
    trapped_->reset();
    trapped_->on_access(on_trapped_access, this);
    armed_ = true;
    return true;
}

void CountingBlock::disarm()
{
    if (watched_) {
        watched_->disarm();
        return;
    }
    if (armed_) {
        // Only the hook is removed: the page stays trapped, and later accesses to the block still
        // add to the counts.
        trapped_->on_access(nullptr, nullptr);
        armed_ = false;
    }
}

uint64_t CountingBlock::accesses() const
{
    // The page trap's count is live, while that of the breakpoints is filled in by disarm();
    // calling disarm() first gives a valid total with either.
    return watched_ ? watched_->accesses() : trapped_->accesses();
}

uint64_t CountingBlock::writes() const
{
    return watched_ ? watched_->writes() : trapped_->writes();
}

}  // namespace vetest
