// SPDX-License-Identifier: BSD-2-Clause
#include "abi/elf_image.h"

#include <cstdio>
#include <cstring>

namespace zr::test {

namespace {

// Copies with memcpy because a file offset need not be aligned for T. It checks no bounds, so the
// caller must know that offset plus sizeof(T) lies inside the file.
template <typename T>
T load(const std::vector<uint8_t> &file, uint64_t offset)
{
    T v;
    std::memcpy(&v, file.data() + offset, sizeof v);
    return v;
}

}  // namespace

// Reports failure through error_ instead of throwing, so callers test error() first. The open
// failure returns early because its message already holds the path, which the last step would add
// again.
ElfImage::ElfImage(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error_ = "cannot open " + path;
        return;
    }
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        file_.insert(file_.end(), buf, buf + got);
    std::fclose(f);
    // Some checks in parse fail without a message of their own; they get this general one.
    if (!parse() && error_.empty())
        error_ = "malformed ELF file";
    if (!error_.empty())
        error_ = path + ": " + error_;
}

// Compares with the bytes left after offset because offset + size could wrap around. In a 100-byte
// file, offset 96 with size 8 fails, as 8 > 4.
bool ElfImage::range_ok(uint64_t offset, uint64_t size) const
{
    return offset <= file_.size() && size <= file_.size() - offset;
}

std::string ElfImage::string_at(const Elf64_Shdr &strtab, uint64_t offset) const
{
    if (offset >= strtab.sh_size)
        return "<bad string offset>";
    const char *s = reinterpret_cast<const char *>(file_.data() + strtab.sh_offset + offset);
    // strnlen stops at the end of the table, so a last string without a terminating zero is cut
    // there.
    return std::string(s, strnlen(s, strtab.sh_size - offset));
}

// The GNU property note: (type, size, data) entries padded to 8 bytes.
void ElfImage::read_properties(uint64_t offset, uint64_t size)
{
    const uint64_t end = offset + size;
    while (offset + 16 <= end) {
        const auto note = load<Elf64_Nhdr>(file_, offset);
        // The name is padded to 4 bytes. With a 4-byte name and a 16-byte descriptor, desc is
        // offset + 16 and next is offset + 32.
        const uint64_t desc = offset + sizeof(Elf64_Nhdr) + ((note.n_namesz + 3) & ~3u);
        const uint64_t next = desc + ((note.n_descsz + 7) & ~7u);
        if (next > end)
            return;
        if (note.n_type == NT_GNU_PROPERTY_TYPE_0) {
            for (uint64_t p = desc; p + 8 <= desc + note.n_descsz;) {
                const uint32_t type = load<uint32_t>(file_, p);
                const uint32_t datasz = load<uint32_t>(file_, p + 4);
                if (type == GNU_PROPERTY_AARCH64_FEATURE_1_AND && datasz >= 4 &&
                    p + 12 <= desc + note.n_descsz)
                    aarch64_features_ = load<uint32_t>(file_, p + 8);
                // Entry data is padded to 8 bytes: a 4-byte feature word advances p by 16.
                p += 8 + ((datasz + 7) & ~7u);
            }
        }
        offset = next;
    }
}

// Compares whole words at 4-byte steps from each section's start, which suits fixed-width
// instruction sets such as AArch64. Constant data inside an executable section can match too.
bool ElfImage::code_contains(uint32_t instruction) const
{
    for (const Elf64_Shdr &sec : sections_) {
        if (sec.sh_type != SHT_PROGBITS || (sec.sh_flags & SHF_EXECINSTR) == 0)
            continue;
        for (uint64_t off = 0; off + 4 <= sec.sh_size; off += 4)
            if (load<uint32_t>(file_, sec.sh_offset + off) == instruction)
                return true;
    }
    return false;
}

// The order matters: section headers are range-checked before their contents are read, and the
// symbols are stored before relocations look them up by index.
bool ElfImage::parse()
{
    if (!range_ok(0, sizeof(Elf64_Ehdr)) || std::memcmp(file_.data(), ELFMAG, SELFMAG) != 0) {
        error_ = "not an ELF file";
        return false;
    }
    // Headers are copied straight into the Elf64 structs with no byte swapping, so other classes
    // and byte orders are refused here.
    if (file_[EI_CLASS] != ELFCLASS64 || file_[EI_DATA] != ELFDATA2LSB) {
        error_ = "not a little-endian 64-bit ELF file";
        return false;
    }
    const auto eh = load<Elf64_Ehdr>(file_, 0);
    if (eh.e_type != ET_DYN) {
        error_ = "not a shared object";
        return false;
    }
    machine_ = eh.e_machine;
    // The tables are stepped through by sizeof, so entries of another size would be misread.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_phentsize != sizeof(Elf64_Phdr) ||
        !range_ok(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr)) ||
        !range_ok(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr)))
        return false;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        sections_.push_back(load<Elf64_Shdr>(file_, eh.e_shoff + i * sizeof(Elf64_Shdr)));
        const Elf64_Shdr &s = sections_.back();
        // A NOBITS section takes no space in the file, so its size may properly reach past the
        // end.
        if (s.sh_type != SHT_NOBITS && !range_ok(s.sh_offset, s.sh_size))
            return false;
    }

    // A missing PT_GNU_STACK means an executable stack to the Linux loader.
    execstack_ = true;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        const auto ph = load<Elf64_Phdr>(file_, eh.e_phoff + i * sizeof(Elf64_Phdr));
        if (ph.p_type == PT_GNU_STACK)
            execstack_ = (ph.p_flags & PF_X) != 0;
        else if (ph.p_type == PT_GNU_RELRO)
            relro_ = true;
        else if (ph.p_type == PT_GNU_PROPERTY && range_ok(ph.p_offset, ph.p_filesz))
            read_properties(ph.p_offset, ph.p_filesz);
    }

    // Section 0 is the reserved null entry, so 0 can stand for "not found".
    unsigned dynsym = 0;
    for (unsigned i = 0; i < sections_.size(); ++i)
        if (sections_[i].sh_type == SHT_DYNSYM)
            dynsym = i;
    if (dynsym == 0) {
        error_ = "no dynamic symbol table";
        return false;
    }
    const Elf64_Shdr &symtab = sections_[dynsym];
    if (symtab.sh_entsize != sizeof(Elf64_Sym) || symtab.sh_link >= sections_.size())
        return false;
    const Elf64_Shdr &symstr = sections_[symtab.sh_link];
    const uint64_t count = symtab.sh_size / sizeof(Elf64_Sym);
    // Symbol 0 is the reserved null symbol and is skipped, so symbol i is stored at symbols_[i -
    // 1].
    for (uint64_t i = 1; i < count; ++i) {
        const auto s = load<Elf64_Sym>(file_, symtab.sh_offset + i * sizeof(Elf64_Sym));
        ElfSymbol sym;
        sym.name = string_at(symstr, s.st_name);
        sym.type = ELF64_ST_TYPE(s.st_info);
        sym.bind = ELF64_ST_BIND(s.st_info);
        sym.visibility = ELF64_ST_VISIBILITY(s.st_other);
        sym.section = s.st_shndx;
        sym.value = s.st_value;
        sym.size = s.st_size;
        symbols_.push_back(sym);
    }

    for (const Elf64_Shdr &sec : sections_) {
        if (sec.sh_type == SHT_DYNAMIC) {
            if (sec.sh_link >= sections_.size())
                return false;
            const Elf64_Shdr &str = sections_[sec.sh_link];
            for (uint64_t off = 0; off + sizeof(Elf64_Dyn) <= sec.sh_size;
                 off += sizeof(Elf64_Dyn)) {
                const auto d = load<Elf64_Dyn>(file_, sec.sh_offset + off);
                if (d.d_tag == DT_NULL)
                    break;
                if (d.d_tag == DT_NEEDED)
                    needed_.push_back(string_at(str, d.d_un.d_val));
                else if (d.d_tag == DT_SONAME)
                    soname_ = string_at(str, d.d_un.d_val);
                else if (d.d_tag == DT_TEXTREL)
                    textrel_ = true;
                else if (d.d_tag == DT_FLAGS && (d.d_un.d_val & DF_TEXTREL) != 0)
                    textrel_ = true;
                // Immediate binding can be marked in three ways. This is a separate test, not
                // another else, because one DT_FLAGS entry can carry both DF_TEXTREL and
                // DF_BIND_NOW.
                if (d.d_tag == DT_BIND_NOW ||
                    (d.d_tag == DT_FLAGS && (d.d_un.d_val & DF_BIND_NOW) != 0) ||
                    (d.d_tag == DT_FLAGS_1 && (d.d_un.d_val & DF_1_NOW) != 0))
                    bind_now_ = true;
            }
        } else if (sec.sh_type == SHT_RELA && sec.sh_link == dynsym) {
            // Data and PLT relocation sections that link to this symbol table both land in
            // relocated_.
            for (uint64_t off = 0; off + sizeof(Elf64_Rela) <= sec.sh_size;
                 off += sizeof(Elf64_Rela)) {
                const auto r = load<Elf64_Rela>(file_, sec.sh_offset + off);
                const uint64_t index = ELF64_R_SYM(r.r_info);
                // Index 0 means a relocation without a symbol, such as a relative one.
                if (index != 0 && index < count)
                    relocated_.insert(symbols_[index - 1].name);
            }
        }
    }
    return true;
}

// Returns null for undefined and reserved indices such as SHN_ABS, which name no section header.
// The pointer refers into sections_ and lives no longer than the image.
const Elf64_Shdr *ElfImage::section(uint16_t index) const
{
    if (index == SHN_UNDEF || index >= SHN_LORESERVE || index >= sections_.size())
        return nullptr;
    return &sections_[index];
}

std::string ElfImage::section_name(uint16_t index) const
{
    const Elf64_Shdr *s = section(index);
    if (s == nullptr)
        return "<special section " + std::to_string(index) + ">";
    std::vector<uint8_t>::size_type shstrndx = load<Elf64_Ehdr>(file_, 0).e_shstrndx;
    if (shstrndx >= sections_.size())
        return "<unnamed>";
    return string_at(sections_[shstrndx], s->sh_name);
}

// Copies size bytes, the caller's figure and not sym.size, so a padded symbol can be read at its
// unpadded length. On failure out is left unchanged. The bytes are those stored in the file, with
// no relocations applied.
bool ElfImage::object_bytes(const ElfSymbol &sym, uint64_t size, std::vector<uint8_t> &out) const
{
    const Elf64_Shdr *s = section(sym.section);
    if (s == nullptr || sym.value < s->sh_addr || sym.value - s->sh_addr > s->sh_size ||
        size > s->sh_size - (sym.value - s->sh_addr))
        return false;
    // The loader supplies zeros for NOBITS data, and the file holds no bytes to copy.
    if (s->sh_type == SHT_NOBITS) {
        out.assign(size, 0);
        return true;
    }
    // Turns the symbol's address into a file offset: with sh_addr 0x3000, sh_offset 0x2000 and
    // value 0x3010, start is 0x2010.
    const uint64_t start = s->sh_offset + (sym.value - s->sh_addr);
    out.assign(file_.begin() + long(start), file_.begin() + long(start + size));
    return true;
}

}  // namespace zr::test
