// SPDX-License-Identifier: BSD-2-Clause
// The built shared object and the public header against the ABI manifest:
// the set of exports, each one's kind, size, section and bytes, the library's
// dependencies and imports, and the relocations through which the library
// calls its interposable functions. The library is read as a file, so the
// AArch64 build is checked the same way under emulation.
#include "abi/elf_image.h"
#include "abi/manifest.h"
#include "common/padded_globals.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#ifndef ZR_LIBRARY_FILE
#error "ZR_LIBRARY_FILE: path of the built libzrmpeg4base.so"
#endif

namespace {

using zr::test::ElfImage;
using zr::test::ElfSymbol;
using zr::test::ManifestRow;

#if ZR_SANITIZE_BUILD
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using zr::test::kGlobalsPadded;

// Symbols that the sanitizers add to every instrumented library: ODR
// indicators of instrumented globals, and the type descriptors that UBSan's
// function check emits.
bool sanitizer_symbol(const std::string &name)
{
    for (const char *prefix :
         {"__odr_asan", "__asan", "___asan", "__ubsan", "__sanitizer", "_ZTI", "_ZTS"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// The header without comments and preprocessor lines.
std::string declarations_only(const std::string &src)
{
    std::string out;
    bool line_start = true;
    for (size_t i = 0; i < src.size(); ++i) {
        if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            ++i;
            out += ' ';
        } else if (src.compare(i, 2, "//") == 0 || (line_start && src[i] == '#')) {
            while (i < src.size() && src[i] != '\n')
                ++i;
            out += '\n';
            line_start = true;
        } else {
            if (src[i] == '\n')
                line_start = true;
            else if (src[i] != ' ' && src[i] != '\t')
                line_start = false;
            out += src[i];
        }
    }
    return out;
}

// The last C identifier in s.
std::string last_identifier(const std::string &s)
{
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    size_t end = s.size();
    while (end > 0 && !ident(s[end - 1]))
        --end;
    size_t begin = end;
    while (begin > 0 && ident(s[begin - 1]))
        --begin;
    return s.substr(begin, end - begin);
}

class AbiManifest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        image_ = new ElfImage(ZR_LIBRARY_FILE);
        rows_ = new std::vector<ManifestRow>;
        manifest_error_ = new std::string;
        zr::test::read_manifest(ZR_ABI_MANIFEST, *rows_, *manifest_error_);
    }
    static void TearDownTestSuite()
    {
        delete image_;
        delete rows_;
        delete manifest_error_;
    }
    void SetUp() override
    {
        ASSERT_EQ(image_->error(), "");
        ASSERT_EQ(*manifest_error_, "");
    }

    // Defined symbols that the library exports, by name.
    static std::map<std::string, ElfSymbol> exports()
    {
        std::map<std::string, ElfSymbol> out;
        for (const ElfSymbol &s : image_->dynamic_symbols())
            if (s.section != SHN_UNDEF && (s.bind == STB_GLOBAL || s.bind == STB_WEAK) &&
                (s.visibility == STV_DEFAULT || s.visibility == STV_PROTECTED))
                out[s.name] = s;
        return out;
    }

    static const ElfImage *image_;
    static std::vector<ManifestRow> *rows_;
    static std::string *manifest_error_;
};

const ElfImage *AbiManifest::image_;
std::vector<ManifestRow> *AbiManifest::rows_;
std::string *AbiManifest::manifest_error_;

TEST_F(AbiManifest, LibraryIsBuiltForThisTarget)
{
#if defined(__x86_64__)
    EXPECT_EQ(image_->machine(), EM_X86_64);
#elif defined(__aarch64__)
    EXPECT_EQ(image_->machine(), EM_AARCH64);
#else
    GTEST_SKIP() << "no expected ELF machine for this target";
#endif
    EXPECT_EQ(image_->soname(), "libzrmpeg4base.so");
}

TEST_F(AbiManifest, ExportsAreExactlyTheManifest)
{
    std::set<std::string> expected;
    for (const ManifestRow &r : *rows_)
        if (r.kind != "record")
            expected.insert(r.name);
    std::set<std::string> actual;
    for (const auto &[name, sym] : exports())
        if (!(kSanitized && sanitizer_symbol(name)))
            actual.insert(name);
    for (const std::string &name : expected)
        EXPECT_TRUE(actual.count(name)) << "missing export: " << name;
    for (const std::string &name : actual)
        EXPECT_TRUE(expected.count(name)) << "export not in the manifest: " << name;
}

TEST_F(AbiManifest, KindSizeAndSectionOfEachExport)
{
    const auto syms = exports();
    for (const ManifestRow &r : *rows_) {
        if (r.kind == "record")
            continue;
        const auto it = syms.find(r.name);
        if (it == syms.end())
            continue;  // reported by ExportsAreExactlyTheManifest
        const ElfSymbol &s = it->second;
        SCOPED_TRACE(r.name + " (manifest line " + std::to_string(r.line) + ", section " +
                     image_->section_name(s.section) + ")");
        EXPECT_EQ(s.bind, unsigned(STB_GLOBAL)) << "binding";
        EXPECT_EQ(s.visibility, unsigned(STV_DEFAULT)) << "visibility (interposable)";
        const Elf64_Shdr *sec = image_->section(s.section);
        ASSERT_NE(sec, nullptr) << "defined in no section";
        EXPECT_TRUE(sec->sh_flags & SHF_ALLOC) << "section not loaded";
        if (r.kind == "func") {
            EXPECT_EQ(s.type, unsigned(STT_FUNC)) << "kind";
            EXPECT_TRUE(sec->sh_flags & SHF_EXECINSTR) << "function outside executable code";
            continue;
        }
        EXPECT_EQ(s.type, unsigned(STT_OBJECT)) << "kind";
        if (kGlobalsPadded)
            EXPECT_GE(long(s.size), r.size) << "size (padded by ASan's redzone)";
        else
            EXPECT_EQ(long(s.size), r.size) << "size";
        EXPECT_FALSE(sec->sh_flags & SHF_EXECINSTR) << "object in executable code";
        if (r.access == "rw")
            EXPECT_TRUE(sec->sh_flags & SHF_WRITE) << "manifest: writable; section is read-only";
        else
            EXPECT_FALSE(sec->sh_flags & SHF_WRITE) << "manifest: read-only; section is writable";
    }
}

// The bytes of each object as the loader maps them, against the manifest's
// hash. With ZR_ABI_WRITE_MANIFEST=<path> it also writes the manifest with
// the hashes of this build, to refresh the file after an intended change.
TEST_F(AbiManifest, ObjectContentsMatchTheirHashes)
{
    const auto syms = exports();
    std::map<std::string, std::string> computed;
    for (const ManifestRow &r : *rows_) {
        if (r.kind != "object")
            continue;
        const auto it = syms.find(r.name);
        if (it == syms.end())
            continue;
        std::vector<uint8_t> bytes;
        if (!image_->object_bytes(it->second, uint64_t(r.size), bytes)) {
            ADD_FAILURE() << r.name << ": " << r.size << " bytes at 0x" << std::hex
                          << it->second.value << " lie outside its section";
            continue;
        }
        computed[r.name] = zr::test::fnv1a64_hex(bytes);
        EXPECT_EQ(computed[r.name], r.hash)
            << r.name << " (manifest line " << r.line << "): contents differ from the manifest";
    }
    if (const char *out = std::getenv("ZR_ABI_WRITE_MANIFEST")) {
        std::ifstream in(ZR_ABI_MANIFEST);
        std::ofstream o(out);
        std::string line;
        while (std::getline(in, line)) {
            const auto tab = line.find('\t');
            const auto last = line.rfind('\t');
            if (line.empty() || line[0] == '#' || tab == std::string::npos)
                o << line << '\n';
            else if (computed.count(line.substr(0, tab)))
                o << line.substr(0, last + 1) << computed[line.substr(0, tab)] << '\n';
            else
                o << line << '\n';
        }
        std::cout << "manifest with this build's hashes written to " << out << "\n";
    }
}

TEST_F(AbiManifest, NoTextRelocationsAndNoExecutableStack)
{
    EXPECT_FALSE(image_->has_text_relocations());
    EXPECT_FALSE(image_->has_executable_stack());
}

// -z relro -z now: the GOT is bound at load and then read-only, so that no
// later write can redirect the library's calls.
TEST_F(AbiManifest, RelocatedDataIsReadOnlyAfterLoad)
{
    EXPECT_TRUE(image_->has_relro()) << "no PT_GNU_RELRO segment";
    EXPECT_TRUE(image_->binds_now()) << "no DF_BIND_NOW / DF_1_NOW: symbols bound lazily";
}

// AArch64 code is built with -mbranch-protection=standard: return addresses
// are signed and entries of indirectly callable functions marked. The
// linked object carries the BTI mark only when every input did (the C
// runtime's start files included); when it carries the property, it must
// name both.
#if defined(__aarch64__)
TEST_F(AbiManifest, AArch64CodeHasBranchProtection)
{
    ASSERT_EQ(image_->machine(), EM_AARCH64);
    constexpr uint32_t kPaciasp = 0xD503233F, kBtiC = 0xD503245F;
    EXPECT_TRUE(image_->code_contains(kPaciasp)) << "no PACIASP: return addresses unsigned";
    EXPECT_TRUE(image_->code_contains(kBtiC)) << "no BTI c: function entries unmarked";
    const uint32_t features = image_->aarch64_features();
    if (features != 0) {
        EXPECT_EQ(features & 3u, 3u) << "GNU property names only some of BTI and PAC";
    }
}
#endif

// Internal calls of these two functions bind to the first definition in the
// process: the library calls them through a dynamic relocation against the
// exported symbol, never by a direct branch.
TEST_F(AbiManifest, InterposableFunctionsAreCalledThroughTheirSymbols)
{
    for (const char *name : {"Mp4Flushbits", "Mp4SetInternalIntrEnableBits"})
        EXPECT_TRUE(image_->relocated_symbols().count(name))
            << name << ": no dynamic relocation refers to it, so internal calls bypass the export";
}

TEST_F(AbiManifest, NeedsOnlyTheCLibrary)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizer builds link the ASan/UBSan runtimes and the C++ library";
    const std::set<std::string> allowed = {"libc.so.6", "libc.so"};
    EXPECT_FALSE(image_->needed().empty());
    for (const std::string &lib : image_->needed())
        EXPECT_TRUE(allowed.count(lib)) << "NEEDED " << lib;
}

TEST_F(AbiManifest, ImportsAreAShortAllowedList)
{
    if (kSanitized)
        GTEST_SKIP() << "sanitizer builds import the ASan/UBSan runtimes";
    // Plain memory functions and the stack protector; the start-up code's
    // weak hooks only weakly.
    const std::set<std::string> strong = {"memcpy",       "memmove",      "memset",
                                          "__memcpy_chk", "__memset_chk", "__stack_chk_fail"};
    const std::set<std::string> weak = {"__cxa_finalize", "__gmon_start__",
                                        "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                                        "_Jv_RegisterClasses"};
    for (const ElfSymbol &s : image_->dynamic_symbols()) {
        if (s.section != SHN_UNDEF || s.name.empty())
            continue;
        if (strong.count(s.name))
            continue;
        EXPECT_TRUE(weak.count(s.name) && s.bind == STB_WEAK)
            << "import " << s.name << (s.bind == STB_WEAK ? " (weak)" : "");
    }
}

// The header declares exactly the manifest's functions, objects and
// records: a declaration without an export, or an export without a
// declaration, shows here.
TEST_F(AbiManifest, HeaderDeclaresExactlyTheManifest)
{
    std::ifstream in(ZR_PUBLIC_HEADER);
    ASSERT_TRUE(in) << ZR_PUBLIC_HEADER;
    std::stringstream raw;
    raw << in.rdbuf();
    std::map<std::string, std::string> declared;  // name -> kind
    const std::string text = declarations_only(raw.str());
    for (size_t at = text.find("ZRMP4_API"); at != std::string::npos;
         at = text.find("ZRMP4_API", at + 1)) {
        const std::string decl = text.substr(at, text.find(';', at) - at);
        if (decl.rfind("ZRMP4_API extern ", 0) == 0)
            declared[last_identifier(decl.substr(0, decl.find('[')))] = "object";
        else
            declared[last_identifier(decl.substr(0, decl.find('(')))] = "func";
    }
    const std::string typedef_struct = "typedef struct ";
    for (size_t at = text.find(typedef_struct); at != std::string::npos;
         at = text.find(typedef_struct, at + 1))
        declared[last_identifier(text.substr(at, text.find('{', at) - at))] = "record";
    std::map<std::string, std::string> listed;
    for (const ManifestRow &r : *rows_)
        listed[r.name] = r.kind;
    for (const auto &[name, kind] : listed) {
        const auto it = declared.find(name);
        if (it == declared.end())
            ADD_FAILURE() << "in the manifest, not declared by the header: " << name;
        else
            EXPECT_EQ(it->second, kind) << name << ": kind in the header vs the manifest";
    }
    for (const auto &[name, kind] : declared)
        EXPECT_TRUE(listed.count(name))
            << "declared by the header, not in the manifest: " << kind << " " << name;
}

}  // namespace
