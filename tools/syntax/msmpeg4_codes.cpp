// SPDX-License-Identifier: BSD-2-Clause
// The first-level lookups over the Microsoft MPEG-4 v3 index tables, each
// entry found by walking the table as walkWord does.
#include "syntax/msmpeg4_codes.h"

namespace inspect {

std::optional<TableLeaf> commonLeaf(uint32_t prefix, int bits, const uint32_t *table,
                                    std::size_t entries)
{
    std::size_t start = 0;
    int w = 6, walked = 0;
    for (int depth = 0; depth < 8; ++depth) {
        if (walked + w > 32)
            return std::nullopt;
        if (walked + w <= bits) {
            const auto index = static_cast<std::size_t>((uint64_t{prefix} >> (bits - walked - w)) &
                                                        ((uint64_t{1} << w) - 1));
            if (start + index >= entries)
                return std::nullopt;
            const uint32_t e = table[start + index];
            if (e < 0x10000)
                return TableLeaf{e, walked, 0};
            walked += w;
            start += e & 0xFFFF;
            w = static_cast<int>(e >> 16);
            if (w < 1 || w > 6)
                return std::nullopt;
            continue;
        }
        // The sub-table's index runs past the prefix: every entry the
        // bits after it may pick must be the same leaf.
        const int known = bits - walked, free = w - known;
        const uint64_t high = uint64_t{prefix} & ((uint64_t{1} << known) - 1);
        const std::size_t first = start + static_cast<std::size_t>(high << free);
        const std::size_t end = first + (std::size_t{1} << free);
        if (end > entries || table[first] >= 0x10000)
            return std::nullopt;
        for (std::size_t i = first + 1; i < end; ++i) {
            if (table[i] != table[first])
                return std::nullopt;
        }
        return TableLeaf{table[first], walked, 0};
    }
    return std::nullopt;
}

std::vector<RunLevelLookup> runLevelLookups(const uint32_t *table, std::size_t entries,
                                            const Mp4RunLevelItem *items, std::size_t count)
{
    std::vector<RunLevelLookup> out(std::size_t{1} << kFlatBits);
    for (uint32_t p = 0; p < out.size(); ++p) {
        const std::optional<TableLeaf> leaf = commonLeaf(p, kFlatBits, table, entries);
        if (!leaf || leaf->entry >= count)
            continue;
        const Mp4RunLevelItem &item = items[leaf->entry];
        const int codeLen = leaf->walked + item.leafLen;
        if (item.leafLen < 0 || codeLen > 32)
            continue;
        RunLevelLookup &l = out[p];
        l.item = static_cast<uint16_t>(leaf->entry);
        l.codeLen = static_cast<uint8_t>(codeLen);
        if (item.run < 0 || item.level < 0 || item.run > 63 || item.level > 32767 ||
            codeLen + 1 > kFlatBits)
            continue;
        const bool negative = ((p >> (kFlatBits - codeLen - 1)) & 1) != 0;
        l.eventLen = static_cast<uint8_t>(codeLen + 1);
        l.last = item.last != 0;
        l.run = static_cast<uint8_t>(item.run);
        l.level = static_cast<int16_t>(negative ? -item.level : item.level);
    }
    return out;
}

std::vector<ValueLookup> valueLookups(const uint32_t *table, std::size_t entries)
{
    std::vector<ValueLookup> out(std::size_t{1} << kFlatBits);
    for (uint32_t p = 0; p < out.size(); ++p) {
        const std::optional<TableLeaf> leaf = commonLeaf(p, kFlatBits, table, entries);
        if (!leaf)
            continue;
        const int len = static_cast<int>((leaf->entry >> 10) & 0x3F);
        if (len == 0 || leaf->walked + len > 32)
            continue;
        out[p] = {static_cast<uint16_t>(leaf->entry & 0x3FF),
                  static_cast<uint8_t>(leaf->walked + len)};
    }
    return out;
}

std::vector<MvLookup> mvLookups(const uint32_t *table, std::size_t entries, const Mp4MvItem *items,
                                std::size_t count)
{
    std::vector<MvLookup> out(std::size_t{1} << kFlatBits);
    for (uint32_t p = 0; p < out.size(); ++p) {
        const std::optional<TableLeaf> leaf = commonLeaf(p, kFlatBits, table, entries);
        if (!leaf || leaf->entry >= count)
            continue;
        const int leafLen = items[leaf->entry].leafLen;
        if (leafLen < 0 || leaf->walked + leafLen > 32)
            continue;
        out[p] = {static_cast<uint16_t>(leaf->entry), static_cast<uint8_t>(leaf->walked + leafLen)};
    }
    return out;
}

}  // namespace inspect
