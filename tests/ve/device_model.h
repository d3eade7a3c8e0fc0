// SPDX-License-Identifier: BSD-2-Clause
// Register blocks that behave as device memory for the library under test:
// every 32-bit access the library makes is seen, and a register can return a
// different value from one read to the next. Two mechanisms, both working on
// the unmodified shared library:
//
// - TrappedBlock: the block's page is mapped without access, and every
//   access faults. On x86-64 the fault opens the page for exactly one
//   instruction (trap flag), and an instruction that modifies memory in
//   place, such as `or %ecx,(%rax)`, is a read followed by a write. On
//   AArch64 (which works under qemu-user, where there is no single-step) the
//   handler decodes the faulting instruction, performs it on the plain view
//   and steps over it: only the 32-bit LDR/STR forms that volatile word
//   accesses compile to are accepted (tests/ve/a64_access.h); any other
//   instruction is refused and named, and ends the process unless run under
//   guarded(). Each access is logged with its kind, offset and value; a
//   scripted register takes its next value just before each read. A few us
//   an access natively, some 8 us under qemu.
// - WatchedWord: hardware breakpoints (perf_event_open) on one register count
//   every read and every write in user space, and can change the register's
//   value after the k-th access. About 3 us an access: for long counts.
// - CountingBlock: counts for long runs, by a WatchedWord where breakpoints
//   work and by a TrappedBlock elsewhere (AArch64 under qemu-user).
//
// Both give the library a view of the block whose accesses are watched, and
// the test a second, plain view of the same memory, so that setting up and
// checking never counts as an access.
#ifndef TESTS_VE_DEVICE_MODEL_H
#define TESTS_VE_DEVICE_MODEL_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vetest {

class TrappedBlock {
public:
    struct Access {
        bool write;
        uint32_t offset;
        uint32_t value;    // the value read or written
        uint32_t watched;  // the watched word's value just before the access
    };
    static constexpr size_t kBytes = 4096;
    static constexpr size_t kMaxLog = 256;
    static constexpr size_t kMaxScripts = 4;
    static constexpr size_t kMaxScriptLen = 64;

    // nullptr when the mechanism works here, else why it does not.
    static const char *unavailable();

    // Runs fn(context). When an instruction is refused on the way, returns
    // the refusal (the instruction named and why) instead of ending the
    // process; nullptr when nothing was refused.
    static const char *guarded(void (*fn)(void *), void *context);

    // Maps the block and installs the fault handlers; one block at a time.
    TrappedBlock();
    ~TrappedBlock();
    TrappedBlock(const TrappedBlock &) = delete;
    TrappedBlock &operator=(const TrappedBlock &) = delete;

    void *device() const { return device_; }
    void set(uint32_t offset, uint32_t value);
    uint32_t get(uint32_t offset) const;

    // The i-th read of `offset` (from 0) returns values[i]; reads past the
    // list return its last value.
    void script(uint32_t offset, std::initializer_list<uint32_t> values);
    void script(uint32_t offset, const uint32_t *values, size_t count);
    // Runs in the fault handler before access number n (from 1) is made.
    void on_access(void (*hook)(size_t n, void *context), void *context);
    // Logs the value of *word with every access.
    void watch(const uint32_t *word) { watched_ = word; }

    size_t accesses() const { return accesses_; }
    size_t writes() const { return writes_; }
    const Access &log(size_t i) const { return log_[i]; }
    size_t logged() const { return logged_ < kMaxLog ? logged_ : kMaxLog; }
    void clear_log();
    // Clears the log, the scripts, the hook and the watched word.
    void reset();

private:
    struct Script {
        uint32_t offset;
        size_t count;
        size_t next;
        uint32_t values[kMaxScriptLen];
    };
    friend struct TrapHandlers;
    // For the fault handlers: a read of `offset`, which takes the next
    // scripted value first; a logged access.
    uint32_t scripted_read(uint32_t offset);
    void append(const Access &access);

    uint8_t *device_ = nullptr;
    uint8_t *plain_ = nullptr;
    int fd_ = -1;
    Script scripts_[kMaxScripts] = {};
    size_t script_count_ = 0;
    void (*hook_)(size_t, void *) = nullptr;
    void *hook_context_ = nullptr;
    const uint32_t *watched_ = nullptr;
    size_t accesses_ = 0;
    size_t writes_ = 0;
    size_t logged_ = 0;
    Access log_[kMaxLog] = {};
    // The accesses of the instruction being run (used by the x86-64 page trap).
    [[maybe_unused]] Access pending_[2] = {};
    [[maybe_unused]] size_t pending_count_ = 0;
};

class WatchedWord {
public:
    static constexpr size_t kBytes = 4096;

    // nullptr when hardware breakpoints with synchronous overflow signals
    // work here, else why they do not.
    static const char *unavailable();

    WatchedWord();
    ~WatchedWord();
    WatchedWord(const WatchedWord &) = delete;
    WatchedWord &operator=(const WatchedWord &) = delete;

    void *device() const { return device_; }
    void set(uint32_t offset, uint32_t value);
    uint32_t get(uint32_t offset) const;

    // Starts counting the accesses to the register at `offset`. With
    // change_after = k > 0 the register takes new_value (and hook, if given,
    // runs) right after its k-th access, so that access k + 1 sees it.
    bool arm(uint32_t offset, uint64_t change_after = 0, uint32_t new_value = 0,
             void (*hook)(void *context) = nullptr, void *context = nullptr);
    // Stops counting; the counts stay readable.
    void disarm();
    uint64_t accesses() const { return accesses_; }
    uint64_t writes() const { return writes_; }

private:
    friend struct WatchHandlers;
    uint8_t *device_ = nullptr;
    uint8_t *plain_ = nullptr;
    int fd_ = -1;
    int all_fd_ = -1;
    int write_fd_ = -1;
    uint32_t offset_ = 0;
    uint32_t new_value_ = 0;
    bool changed_ = false;
    void (*hook_)(void *) = nullptr;
    void *hook_context_ = nullptr;
    uint64_t accesses_ = 0;
    uint64_t writes_ = 0;
};

// Every access to one register of a block over a long run, with the
// interface of WatchedWord: by hardware breakpoints where they work, else by
// the page trap, which counts every access to the block (the waits touch
// the status register alone, so that is the stricter count).
class CountingBlock {
public:
    static const char *unavailable();

    CountingBlock();
    ~CountingBlock();
    CountingBlock(const CountingBlock &) = delete;
    CountingBlock &operator=(const CountingBlock &) = delete;

    const char *mechanism() const { return watched_ ? "hardware breakpoints" : "page trap"; }
    void *device() const;
    void set(uint32_t offset, uint32_t value);
    uint32_t get(uint32_t offset) const;
    bool arm(uint32_t offset, uint64_t change_after = 0, uint32_t new_value = 0,
             void (*hook)(void *context) = nullptr, void *context = nullptr);
    void disarm();
    uint64_t accesses() const;
    uint64_t writes() const;

private:
    static void on_trapped_access(size_t n, void *self);
    WatchedWord *watched_ = nullptr;
    TrappedBlock *trapped_ = nullptr;
    bool armed_ = false;
    uint32_t offset_ = 0;
    uint64_t change_after_ = 0;
    uint32_t new_value_ = 0;
    void (*hook_)(void *) = nullptr;
    void *hook_context_ = nullptr;
};

// Counts accesses to any 8-byte variable of the process (user space only)
// while `run` is called: by hardware breakpoints, or on AArch64 by trapping
// the variable's page and performing each access to it (32- and 64-bit
// LDR/STR) in the handler. False with *why set when neither works.
bool count_accesses(const void *variable, void (*run)(void *), void *context, uint64_t *all,
                    uint64_t *writes, const char **why);

}  // namespace vetest

#endif  // TESTS_VE_DEVICE_MODEL_H
