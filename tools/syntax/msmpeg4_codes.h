// SPDX-License-Identifier: BSD-2-Clause
// First-level lookups over the library's Microsoft MPEG-4 v3 index tables:
// by the first kFlatBits bits of a look-ahead, the leaf that walkWord
// reaches for every word beginning with them, where that leaf is one and
// its walk stays inside the table. Built from the exported tables; a
// look-ahead whose entry resolves nothing is walked, with the walk's checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/vlc.h"
#include "zrmpeg4base.h"

namespace inspect {

constexpr int kFlatBits = 12;

// The leaf (entry and walked bits; steps left empty) that walkWord gives,
// without a fault, for every 32-bit word whose first bits bits (1..32) are
// prefix; nothing when two such words part ways, or when one of them meets
// a fault of the table.
std::optional<TableLeaf> commonLeaf(uint32_t prefix, int bits, const uint32_t *table,
                                    std::size_t entries);

// A run-level code by its first kFlatBits bits.
struct RunLevelLookup {
    static constexpr uint8_t kNoEvent = 0xFF;
    uint16_t item = 0;    // the record
    uint8_t codeLen = 0;  // the code's bits, walk and leaf; 0: walk the word
    // A plain event's code and sign bit, both within the kFlatBits bits;
    // kNoEvent, more than any look-ahead holds: anything else.
    uint8_t eventLen = kNoEvent;
    uint8_t last = 0;  // a plain event's fields, the sign applied
    uint8_t run = 0;
    int16_t level = 0;
};
std::vector<RunLevelLookup> runLevelLookups(const uint32_t *table, std::size_t entries,
                                            const Mp4RunLevelItem *items, std::size_t count);

// A value table's code (leaf: length << 10 | value) by its first kFlatBits bits.
struct ValueLookup {
    uint16_t value = 0;
    uint8_t len = 0;  // the code's bits, walk and leaf; 0: walk the word
};
std::vector<ValueLookup> valueLookups(const uint32_t *table, std::size_t entries);

// A motion vector code by its first kFlatBits bits.
struct MvLookup {
    uint16_t item = 0;
    uint8_t len = 0;  // the code's bits, walk and leaf; 0: walk the word
};
std::vector<MvLookup> mvLookups(const uint32_t *table, std::size_t entries, const Mp4MvItem *items,
                                std::size_t count);

}  // namespace inspect
