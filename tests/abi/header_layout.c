/* SPDX-License-Identifier: BSD-2-Clause */
/* Compiled as C11: the header is valid C and its records have the layout
 * that callers on LP64 depend on. */
#include "zrmpeg4base.h"

#include <stddef.h>
#include <stdio.h>

/* Compares sizes and field offsets from the public header with fixed numbers at run time. A
   CHECK_EQ in main that finds a mismatch prints it and adds to this count, then the run goes on,
   so one run reports every difference. main turns the count into the exit status. */
static int failures;

/* Both values are cast to size_t so that they match %zu and compare in one type. A mismatch
   evaluates them again for the message, so the arguments must have no side effects. */
#define CHECK_EQ(what, actual, expected)                                                           \
    do {                                                                                           \
        if ((size_t)(actual) != (size_t)(expected)) {                                              \
            printf("%s: expected %zu, got %zu\n", what, (size_t)(expected), (size_t)(actual));     \
            failures++;                                                                            \
        }                                                                                          \
    } while (0)

int main(void)
{
    /* The record holds pointers, so on LP64 its size is a multiple of 8: nextWord starts at 48 and
       the record ends at 56. */
    CHECK_EQ("sizeof(Mp4BitReader)", sizeof(Mp4BitReader), 56);
    CHECK_EQ("dataLen", offsetof(Mp4BitReader, dataLen), 0);
    CHECK_EQ("loadedBytes", offsetof(Mp4BitReader, loadedBytes), 4);
    CHECK_EQ("origin", offsetof(Mp4BitReader, origin), 8);
    CHECK_EQ("ringStart", offsetof(Mp4BitReader, ringStart), 16);
    CHECK_EQ("ringEnd", offsetof(Mp4BitReader, ringEnd), 24);
    CHECK_EQ("readPtr", offsetof(Mp4BitReader, readPtr), 32);
    CHECK_EQ("bitPos", offsetof(Mp4BitReader, bitPos), 40);
    CHECK_EQ("curWord", offsetof(Mp4BitReader, curWord), 44);
    CHECK_EQ("nextWord", offsetof(Mp4BitReader, nextWord), 48);

    CHECK_EQ("sizeof(Mp4VlcEntry)", sizeof(Mp4VlcEntry), 8);
    CHECK_EQ("Mp4VlcEntry.len", offsetof(Mp4VlcEntry, len), 4);
    CHECK_EQ("sizeof(Mp4RunLevelItem)", sizeof(Mp4RunLevelItem), 16);
    CHECK_EQ("Mp4RunLevelItem.run", offsetof(Mp4RunLevelItem, run), 4);
    CHECK_EQ("Mp4RunLevelItem.level", offsetof(Mp4RunLevelItem, level), 8);
    CHECK_EQ("Mp4RunLevelItem.leafLen", offsetof(Mp4RunLevelItem, leafLen), 12);
    /* A size of 6 also limits the record's alignment to 2, since a size is a multiple of the
       alignment. */
    CHECK_EQ("sizeof(Mp4MvItem)", sizeof(Mp4MvItem), 6);
    CHECK_EQ("Mp4MvItem.y", offsetof(Mp4MvItem, y), 2);
    CHECK_EQ("Mp4MvItem.leafLen", offsetof(Mp4MvItem, leafLen), 4);
    /* Item tables are arrays of records back to back, with no gap. */
    CHECK_EQ("sizeof intra_0_items", sizeof intra_0_items, 135 * 16);
    /* 6600 bytes; records padded to 8 would take 8800. */
    CHECK_EQ("sizeof mp4_mv_tree0_items", sizeof mp4_mv_tree0_items, 1100 * 6);

    /* Counted in pointers: with 8-byte pointers reset lies at 32 and getRegisterBlock at 64. */
    CHECK_EQ("VeOps.reset", offsetof(VeOps, reset), 4 * sizeof(void *));
    CHECK_EQ("VeOps.getRegisterBlock", offsetof(VeOps, getRegisterBlock), 8 * sizeof(void *));
    CHECK_EQ("Mp4VeResetRecord.veOps", offsetof(Mp4VeResetRecord, veOps), 248);
    CHECK_EQ("Mp4VeResetRecord.veHandle", offsetof(Mp4VeResetRecord, veHandle), 256);
    CHECK_EQ("Mp4VeControlRecord.veOps", offsetof(Mp4VeControlRecord, veOps), 144);
    CHECK_EQ("Mp4VeControlRecord.veHandle", offsetof(Mp4VeControlRecord, veHandle), 152);

    CHECK_EQ("sizeof nMp4BaseMpegRegisterAddr", sizeof nMp4BaseMpegRegisterAddr, 8);
    CHECK_EQ("sizeof mp4vestat_reg1c", sizeof mp4vestat_reg1c, 4);
    CHECK_EQ("sizeof msk", sizeof msk, 33 * 4);

    if (failures == 0)
        printf("header layout: all checks passed\n");
    /* Reduced to 0 or 1 because a POSIX parent sees only the low 8 bits of an exit status. */
    return failures == 0 ? 0 : 1;
}
