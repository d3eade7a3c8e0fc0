// SPDX-License-Identifier: BSD-2-Clause
// A reader of the parts of a 64-bit ELF shared object that make up its
// dynamic interface: the dynamic symbol table, the sections the symbols lie
// in, the dynamic section and the dynamic relocations. It reads the file
// itself, so it gives the same answers for a library of any target that the
// test runs on (x86-64 natively, AArch64 under emulation).
#ifndef ZR_TESTS_ABI_ELF_IMAGE_H
#define ZR_TESTS_ABI_ELF_IMAGE_H

#include <elf.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zr::test {

struct ElfSymbol {
    std::string name;
    unsigned type = 0;        // STT_*
    unsigned bind = 0;        // STB_*
    unsigned visibility = 0;  // STV_*
    uint16_t section = 0;     // st_shndx
    uint64_t value = 0;
    uint64_t size = 0;
};

class ElfImage {
public:
    // Reads and checks the file; error() is empty on success.
    explicit ElfImage(const std::string &path);

    const std::string &error() const { return error_; }
    uint16_t machine() const { return machine_; }

    // Every dynamic symbol but the null entry.
    const std::vector<ElfSymbol> &dynamic_symbols() const { return symbols_; }
    // The section header of a symbol's section, or null for a special index.
    const Elf64_Shdr *section(uint16_t index) const;
    std::string section_name(uint16_t index) const;
    // The bytes of [value, value + size) as the loader maps them: the file's
    // bytes for PROGBITS, zeros for NOBITS. False if the range lies outside
    // the section.
    bool object_bytes(const ElfSymbol &sym, uint64_t size, std::vector<uint8_t> &out) const;

    const std::vector<std::string> &needed() const { return needed_; }
    const std::string &soname() const { return soname_; }
    bool has_text_relocations() const { return textrel_; }
    bool has_executable_stack() const { return execstack_; }
    // Read-only after relocation: a PT_GNU_RELRO segment, and every symbol
    // bound at load (no lazy binding left to write the GOT later).
    bool has_relro() const { return relro_; }
    bool binds_now() const { return bind_now_; }
    // GNU_PROPERTY_AARCH64_FEATURE_1_AND: BTI (bit 0) and PAC (bit 1) marks
    // that every object of the link carried; 0 when absent.
    uint32_t aarch64_features() const { return aarch64_features_; }
    // Whether an executable section holds the 32-bit instruction word at a
    // 4-byte aligned place.
    bool code_contains(uint32_t instruction) const;
    // Names of the symbols that dynamic relocations refer to.
    const std::set<std::string> &relocated_symbols() const { return relocated_; }

private:
    bool parse();
    bool range_ok(uint64_t offset, uint64_t size) const;
    std::string string_at(const Elf64_Shdr &strtab, uint64_t offset) const;
    void read_properties(uint64_t offset, uint64_t size);

    std::vector<uint8_t> file_;
    std::string error_;
    uint16_t machine_ = 0;
    std::vector<Elf64_Shdr> sections_;
    std::vector<ElfSymbol> symbols_;
    std::vector<std::string> needed_;
    std::string soname_;
    bool textrel_ = false;
    bool execstack_ = false;
    bool relro_ = false;
    bool bind_now_ = false;
    uint32_t aarch64_features_ = 0;
    std::set<std::string> relocated_;
};

}  // namespace zr::test

#endif
