/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * libzrmpeg4base: the base layer shared by the hardware-assisted MPEG-4 Part 2,
 * H.263 and Microsoft MPEG-4 v3 decoders.
 *
 * This header is the library's whole interface and its documentation: every
 * exported function, record, variable and table, each with its contract. It
 * compiles as C (C89 or later) and as C++ (C++98 or later). Array sizes are
 * part of the ABI.
 *
 * What holds for the whole interface:
 *
 * - Targets: LP64 only (AArch64; x86-64 for testing). The record layouts and
 *   table sizes below are the LP64 ones; other data models are refused here.
 * - Arguments: each operation states the domain its caller must respect, and
 *   outside it the result is unspecified; most check nothing. Four test their
 *   arguments, so that no value makes them trap or read outside their data:
 *   Mp4VldTableB17 and Mp4VldTableI2 (a code outside 8..4095 gives null),
 *   Mp4ResetSwBitsStatus (outside its domain it still reads ring bytes only)
 *   and divround (b = 0 and INT32_MIN / -1 give a result). A few more are
 *   defined for every value, as each states (the escape limits, Mp4Log2ceil).
 *   Failure shows in the result only (-1, 0xFFFFFFFF, 0, a null pointer, as
 *   each states); an out-parameter is written only on success.
 * - Nothing allocates, locks, starts a thread, sleeps or writes a log, and no
 *   pointer is kept beyond a call but the register base pointers that callers
 *   set. Bit readers are the callers' records: any number may be used at once,
 *   one thread per reader. Tables are static data, fixed at load and never
 *   written by the library, even those declared writable.
 * - Process-wide state: the two register base pointers and the 60 register
 *   shadow words are global variables, shared by every caller in the process
 *   and unguarded. One decoder at a time drives the engine.
 * - Replaceable functions: the library's own calls of Mp4Flushbits and of
 *   Mp4SetInternalIntrEnableBits go through their exported symbols, which the
 *   dynamic linker binds once, when it loads the library (it is linked with
 *   -z now), to the first definition in the library's lookup scope. That scope
 *   is the global one (the executable, preloaded libraries, the libraries
 *   loaded with the executable and those opened before with
 *   dlopen(RTLD_GLOBAL), in load order), followed, when a dlopen call loads
 *   the library, by the libraries that call loads. A replacement is therefore
 *   taken when it is defined in the executable, preloaded, or in a library
 *   loaded before this one in the global scope; a library opened with
 *   dlopen(RTLD_LOCAL) once this one is loaded, and any library loaded after
 *   it, replaces nothing. Once replaced, every operation documented as
 *   consuming "through Mp4Flushbits" consumes through the replacement, and
 *   Mp4ClearStatusReg calls the replacement Mp4SetInternalIntrEnableBits.
 * - Bits are read most significant first. A window word holds four stream
 *   bytes, the earliest in bits 31..24, whatever the host's byte order.
 */

/*
 * Using the library
 *
 * A decode goes through four steps, on one thread:
 *
 * 1. Bind a reader: the caller owns a ring buffer that it fills with stream
 *    bytes; Mp4Initbits binds an Mp4BitReader to the ring and to the first
 *    byte of the data to read (a picture, a video packet), from which the
 *    position counts bits. Binding again for each picture keeps the position
 *    small (see Mp4Bitpos) and needs nothing undone.
 * 2. Read the headers with the reader's operations (Mp4Getbits and the
 *    others of its section), and the codes with the lookups and tables of the
 *    later sections; the caller compares the position with its data
 *    (Mp4GetLeftData), since the reader reads whatever the ring holds.
 * 3. Drive the engine: store the mapped MPEG block's address in
 *    nMp4BaseMpegRegisterAddr, reset the shadows (Mp4InitGlobalVariable),
 *    compose register values in them and write them (Mp4VERegWriteD). Make
 *    the stream and the descriptors visible to the engine (a barrier, and
 *    cache maintenance for an engine that does not snoop the caches: see
 *    nMp4BaseMpegRegisterAddr), then make the write that starts it.
 * 4. Wait (Mp4CheckFinishFlag; the other waits for the engine's units), and
 *    after a wait that returns 1, a barrier before reading what the engine
 *    wrote. A wait that returns 0 has given up; the engine may still be
 *    running.
 *
 * The example reads a picture's start code and coding type, hands the rest of
 * the picture to the engine and waits for it. Its register values stand for
 * those that the engine's own documentation asks for; platform_publish and
 * platform_acquire are the caller's barriers and cache maintenance. The text
 * between the marker lines is built as C and run by the tests (tests/usage/),
 * on a memory array standing in for the MPEG block.
 *
 * ---- usage example: begin ----
 * #include "zrmpeg4base.h"
 *
 * void platform_publish(const void *p, uint32_t n);
 * void platform_acquire(void);
 *
 * // The coding type of the picture of len bytes at ring[start], or -1.
 * static int decode_vop(void *mpegBlock, const uint8_t *ring, uint32_t ringSize,
 *                       uint32_t ringBusAddress, uint32_t start, uint32_t len)
 * {
 *     Mp4BitReader r;
 *     uint32_t codingType, consumed;
 *
 *     Mp4Initbits(&r, ring + start, len, ring, ring + ringSize - 1);
 *     if (Mp4Getbits(&r, 32) != 0x1B6) // vop_start_code
 *         return -1;
 *     codingType = Mp4Getbits(&r, 2);
 *     if (Mp4GetLeftData(&r) <= 0)
 *         return -1;
 *     consumed = (uint32_t)Mp4Bitpos(&r);
 *
 *     nMp4BaseMpegRegisterAddr = mpegBlock;
 *     Mp4InitGlobalVariable();
 *     if (!Mp4CheckVEFree())
 *         return -1;
 *     mp4vldbaddr_reg28 = ringBusAddress;
 *     mp4vldoffset_reg2c = (8 * start + consumed) % (8 * ringSize);
 *     mp4vldlen_reg30 = 8 * len - consumed;
 *     mp4vbvsize_reg34 = ringSize;
 *     Mp4VERegWriteD(0x28, mp4vldbaddr_reg28);
 *     Mp4VERegWriteD(0x2C, mp4vldoffset_reg2c);
 *     Mp4VERegWriteD(0x30, mp4vldlen_reg30);
 *     Mp4VERegWriteD(0x34, mp4vbvsize_reg34);
 *
 *     platform_publish(ring, ringSize); // cache clean, then dsb st
 *     mp4vetrigger_reg18 = 1;
 *     Mp4VERegWriteD(0x18, mp4vetrigger_reg18);
 *     if (!Mp4CheckFinishFlag())
 *         return -1;
 *     platform_acquire(); // dsb ld, then cache invalidate of the output
 *     return (int)codingType;
 * }
 * ---- usage example: end ----
 */
#ifndef ZRMPEG4BASE_H
#define ZRMPEG4BASE_H

#include <stdint.h>

/* The library's version, also given by its CMake package and pkg-config file. */
#define ZRMPEG4BASE_VERSION_MAJOR 1
#define ZRMPEG4BASE_VERSION_MINOR 0
#define ZRMPEG4BASE_VERSION_PATCH 0

/* The records and table sizes below are the LP64 ones (AArch64; x86-64 for
 * testing): other data models would compile silently into other layouts. */
#if !defined(__LP64__) && !defined(_LP64)
#error "zrmpeg4base.h: libzrmpeg4base is for LP64 targets only (AArch64, x86-64)"
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ZRMP4_API __attribute__((visibility("default")))
#else
#define ZRMP4_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Bit reader                                                               */
/* ------------------------------------------------------------------------ */

/*
 * A reader over a ring buffer of stream bytes: ringStart..ringEnd, ringEnd
 * being the ring's last byte (inclusive). After the byte at ringEnd the
 * stream goes on at ringStart. The caller allocates the record; it is unbound
 * until Mp4Initbits fills it, and no other operation may be used before.
 *
 * The window is curWord followed by nextWord (64 bits); the unread bits are
 * the low 32 - bitPos bits of curWord, then nextWord. The bit position, bits
 * consumed since origin, is 8 * loadedBytes + bitPos - 64 in 32-bit
 * arithmetic. Within their domains the operations keep bitPos in 0..31.
 *
 * The reader takes whatever bytes the ring holds: reading past the data the
 * caller placed there gives stale ring bytes. The caller compares the position
 * with the data length (Mp4GetLeftData). Every pointer given to the reader
 * (start, p) must lie within the ring.
 *
 * The ring and its producer: the window holds copies of the ring bytes that
 * the reader has taken, up to 8 of them from the byte holding the next unread
 * bit on, that byte included (8 - bitPos / 8 bytes, 5 to 8). A byte must
 * therefore hold its data before the position comes within 8 bytes of it: a
 * byte written later is not seen unless the reader is moved back onto it.
 * Once the position has passed a byte, no operation reads it again unless the
 * caller moves the reader back to it or to one of the 3 bytes after it
 * (Mp4ResetSwBitsStatus reads the bytes of its target's 4-byte group that
 * precede the target, without using them): the producer may then overwrite
 * it. Overwriting a byte that the window holds changes nothing that the
 * reader returns. The library reads the ring only inside the reader's calls,
 * with plain loads and no barrier: a producer on another thread or a device
 * makes its writes visible before the call that may take them.
 */
typedef struct Mp4BitReader {
    uint32_t dataLen;         /* data length announced to Mp4Initbits */
    int32_t loadedBytes;      /* bytes taken into the window since origin */
    const uint8_t *origin;    /* zero point of the bit position */
    const uint8_t *ringStart; /* first byte of the ring */
    const uint8_t *ringEnd;   /* last byte of the ring, inclusive */
    const uint8_t *readPtr;   /* next byte to take; may be ringEnd + 1 */
    uint32_t bitPos;          /* bits of curWord already consumed, 0..31 */
    uint32_t curWord;
    uint32_t nextWord;
} Mp4BitReader;

/*
 * Binds reader to the ring ringStart..ringEnd (ringStart <= ringEnd) and
 * starts the window at start (within the ring), the first byte of len bytes
 * of data. Writes every field; the bit position becomes 0 at any alignment of
 * start (from an address that is not a multiple of 4 the bytes up to the next
 * multiple are taken singly). Reads up to 8 ring bytes from start on.
 */
ZRMP4_API void Mp4Initbits(Mp4BitReader *reader, const uint8_t *start, uint32_t len,
                           const uint8_t *ringStart, const uint8_t *ringEnd);

/*
 * Restarts the window at p (within the ring), keeping origin, dataLen and the
 * ring: the bit position becomes 8 * (p - origin) in 32 bits, negative for a
 * p below origin. Writes readPtr, loadedBytes, bitPos and the window.
 *
 * A p past the ring's seam (the data wrapped from ringEnd to ringStart before
 * reaching it) lies below origin: the position then reads negative, not the
 * bits from origin, and Mp4GetLeftData means nothing. For such a p, use
 * Mp4ResetSwBitsStatus(reader, 8 * (p - ringStart + size)) instead, size
 * being the ring's size in bytes (up to 256 MiB), which puts the reader on
 * the same byte with the position counted through the seam; or bind the
 * reader again at p (Mp4Initbits), which makes p the origin.
 */
ZRMP4_API void Mp4SetSlice(Mp4BitReader *reader, const uint8_t *p);

/*
 * Restarts the window at readPtr, the byte after the current window: the
 * unread bits of the old window are dropped, and the bit position becomes
 * 8 * loadedBytes as it was before the call. Writes readPtr, loadedBytes,
 * bitPos and the window.
 */
ZRMP4_API void Mp4SetldOffset(Mp4BitReader *reader);

/*
 * Consumes n bits: the one consuming primitive, which every other consuming
 * operation calls through this exported symbol (replaceable, see above).
 * Domain: bitPos + n <= 63, so any n of 0..32 is valid; n = 0 changes
 * nothing. Writes bitPos, and on crossing into nextWord also curWord,
 * nextWord, readPtr and loadedBytes (one 4-byte load from the ring, wrapping
 * at ringEnd). A negative count -k converted to n, as Mp4Getbits passes it,
 * is 2^32 - k: see Mp4Getbits.
 */
ZRMP4_API void Mp4Flushbits(Mp4BitReader *reader, uint32_t n);

/*
 * The next n bits, right-aligned, the first bit most significant, without
 * consuming them. Domain: n in 0..32; n = 0 gives 0. A negative n gives no
 * bits of the stream. Reads the window only; never memory.
 */
ZRMP4_API uint32_t Mp4Showbits(const Mp4BitReader *reader, int32_t n);

/* The same operation as Mp4Showbits under a second name: n in 0..32. */
ZRMP4_API uint32_t Mp4Nextbits(const Mp4BitReader *reader, int32_t n);

/*
 * The next n bits, as Mp4Showbits gives them, then consumed by
 * Mp4Flushbits(reader, n) (replaceable). Domain: n in 0..32; n = 0 gives 0
 * and consumes nothing (Mp4Flushbits is still called, with 0).
 *
 * A negative n = -k is outside the domain. Its result is no bits of the
 * stream, and Mp4Flushbits receives 2^32 - k, which moves the position back
 * by k bits while k <= bitPos (within curWord) and otherwise leaves bitPos
 * outside 0..31, where no operation is defined. To move back, use
 * Mp4SetSlice or Mp4ResetSwBitsStatus.
 */
ZRMP4_API uint32_t Mp4Getbits(Mp4BitReader *reader, int32_t n);

/* The next bit, 0 or 1, without consuming it. */
ZRMP4_API uint32_t Mp4Showbits1(const Mp4BitReader *reader);

/* The next bit, 0 or 1, then consumed by Mp4Flushbits(reader, 1) (replaceable). */
ZRMP4_API uint32_t Mp4Getbits1(Mp4BitReader *reader);

/*
 * The bit position: bits consumed since origin, 8 * loadedBytes + bitPos - 64
 * in 32-bit wrapping arithmetic. 0 right after Mp4Initbits.
 *
 * It is signed and 32 bits wide: once 2^31 bits (256 MiB) have been consumed
 * in one binding it reads negative, and at 2^32 bits it wraps to 0. A
 * binding should not outlive 256 MiB of stream: bind again (Mp4Initbits) at a
 * picture or packet, which restarts the count. It also reads negative for a
 * reader moved to a byte past the ring's seam (see Mp4SetSlice).
 */
ZRMP4_API int32_t Mp4Bitpos(const Mp4BitReader *reader);

/*
 * Bytes of the announced data (dataLen) not yet touched, a byte of which
 * some bits are consumed counting as touched; negative once more bytes have
 * been touched than were announced. Domain: a bit position (Mp4Bitpos) that
 * is not negative; for a reader moved to a byte past the ring's seam the
 * position is negative and the result meaningless (see Mp4SetSlice for the
 * remedy).
 */
ZRMP4_API int32_t Mp4GetLeftData(const Mp4BitReader *reader);

/*
 * 1 if the position n bits ahead of the current one is on a byte boundary,
 * else 0; n = 0 asks about the current position.
 */
ZRMP4_API int32_t Mp4Bytealigned(const Mp4BitReader *reader, uint32_t n);

/*
 * Skips to the next byte boundary: k = 0..7 bits, consumed by
 * Mp4Flushbits(reader, k) (replaceable; called also when k is 0). Returns k.
 */
ZRMP4_API int32_t Mp4Bytealign(Mp4BitReader *reader);

/*
 * Moves the reader to the absolute bit offset bitOffset, counted from the most
 * significant bit of the byte at ringStart, and rebuilds the window from the
 * ring in ring order: the next bit read is the target bit, and Mp4Bitpos then
 * reads bitOffset + 8 * (ringStart - origin). Writes bitPos, loadedBytes,
 * readPtr (wrapped at once, never ringEnd + 1) and the window; keeps origin,
 * dataLen and the ring. Does not call Mp4Flushbits. Domain: a ring of at
 * least 11 bytes and a byte offset bitOffset / 8 below twice the ring's size.
 * Outside it no byte beyond the ring is read.
 *
 * A target past the ring's seam, seen from origin (its byte lies below
 * origin), gives a negative position. bitOffset + 8 * size instead, size being
 * the ring's size in bytes, reads the same bit and counts the position through
 * the seam: Mp4Bitpos then gives the bits from origin to the target in ring
 * order, and Mp4GetLeftData counts from origin again. That offset is within
 * the domain for any target in the ring, and fits in 32 bits for a ring of up
 * to 256 MiB.
 */
ZRMP4_API void Mp4ResetSwBitsStatus(Mp4BitReader *reader, uint32_t bitOffset);

/*
 * Skips the stuffing before a start code: consumes one bit, then the bits up
 * to the next byte boundary (1 to 8 bits in all), by two calls of
 * Mp4Flushbits (replaceable; the second also when it skips 0). The skipped
 * bits are not examined.
 */
ZRMP4_API void Mp4NextStartCode(Mp4BitReader *reader);

/* The same operation as Mp4NextStartCode under a second name, for resync markers. */
ZRMP4_API void Mp4NextResyncMarker(Mp4BitReader *reader);

/*
 * 1 if the next n bits are a stuffing pattern of length n (a '0' followed by
 * n - 1 '1' bits), else 0; consumes nothing. Domain: n in 1..32.
 */
ZRMP4_API int32_t Mp4CheckStuffingcode(const Mp4BitReader *reader, int32_t n);

/*
 * The n bits that follow the stuffing at the current position, right-aligned,
 * without consuming anything. The stuffing length c is the 1..7 bits up to the
 * next byte boundary; at a boundary it is 8 if the next byte is 0x7F, else 0.
 * Unless skipCheck is nonzero, 1..7 stuffing bits that are not a '0' followed
 * by '1' bits make the result 0xFFFFFFFF, with nothing written through
 * stuffLen. Otherwise c is stored through stuffLen when it is not null. n = 0
 * gives 0 and still reports c. Uses the library's own masks, never the
 * exported msk a program may have rebound.
 *
 * Telling a failure: with n = 32, 0xFFFFFFFF is also a valid result. Store a
 * value outside 0..8 (-1) in *stuffLen before the call: it is still there
 * after a failure, and replaced by c after a success.
 *
 * Domain: n in 0..32, at every position. The bits read are bits
 * bitPos + c + 1 to bitPos + c + n of the 64-bit window, counted from 1, and
 * may end at its last bit: bitPos + c + n <= 64 is accepted, and holds for
 * every n of 0..32 since bitPos + c is at most 32.
 */
ZRMP4_API uint32_t Mp4NextbitsBytealigned(const Mp4BitReader *reader, int32_t n, int32_t skipCheck,
                                          int32_t *stuffLen);

/* msk[i] = 2^i - 1 for i = 0..32, for the callers' own masking. */
ZRMP4_API extern const uint32_t msk[33];

/*
 * Reads a sprite warping point's dmv length code, consuming through
 * Mp4Flushbits (replaceable): 00 gives 0, 010 1, 011 2, 100 3, 101 4, and
 * k '1' bits then a '0' give k + 3 for k = 2..11 (110 is 5, 111111111110 is
 * 14). The result is the length, 0..14, or -1 for twelve '1' bits, after
 * consuming a thirteenth bit of any value. Consumes 2 to 13 bits.
 */
ZRMP4_API int32_t Mp4ReadDmvLength(Mp4BitReader *reader);

/*
 * Reads a dmv code of len bits and returns its value: v when the code's first
 * bit is 1 (2^(len-1)..2^len - 1), v - (2^len - 1) when it is 0
 * (-(2^len - 1)..-2^(len-1)), v being the code as an unsigned number. len = 0
 * gives 0 and reads nothing. Consumes len bits through Mp4Flushbits
 * (replaceable). Domain: len in 0..31 (Mp4ReadDmvLength gives 0..14; test
 * its -1 first).
 */
ZRMP4_API int32_t Mp4ReadDmvCode(Mp4BitReader *reader, int32_t len);

/* ------------------------------------------------------------------------ */
/* Video-engine registers                                                   */
/* ------------------------------------------------------------------------ */

/*
 * The register base pointers and the shadow words are process-wide globals,
 * 0 at load, shared by every caller and unguarded: callers serialise all use
 * of one engine, do not change nMp4BaseMpegRegisterAddr while a register
 * operation runs, and do not call Mp4InitGlobalVariable while another thread
 * composes values in the shadows. The library reaches them through their
 * exported symbols, so that an executable's copies are the ones acted on.
 *
 * Every register access below is one 32-bit volatile load or store, made
 * exactly as often and in the order stated, with no barrier and no cache
 * maintenance: what the caller must order around them is stated at
 * nMp4BaseMpegRegisterAddr.
 */

/*
 * Base of the mapped MPEG block, set by the caller before its first register
 * operation and left valid while it uses them. Mp4VERegWriteD, Mp4GetMba,
 * Mp4GetBitoffset, Mp4CheckVEBusy and the waits load it once, on entry, and
 * use that address throughout; the engine-control operations reach the
 * engine through VeOps instead. The library never writes it.
 *
 * The mapping. The base is at least 4-byte aligned (a page-aligned mapping
 * is): every access is a 32-bit word at base + offset, and on AArch64 an
 * unaligned access to Device memory faults. The block is mapped as Device
 * memory (Device-nGnRE or Device-nGnRnE, as a kernel driver's device or
 * uncached mapping gives), not as Normal memory, cached or not: on Normal
 * memory the processor may read ahead, merge or reorder the accesses that the
 * waits and acknowledgements rely on. The library's own accesses reach
 * offsets 0x10, 0x1C and 0x2C, the highest ending at 0x30: the mapping covers
 * at least 0x30 bytes. Mp4VERegWriteD stores at base + offset for whatever
 * offset it is given, so a caller that writes every register named by the
 * shadows (0x00..0xDC) maps at least 0xE0 bytes.
 *
 * Memory ordering. The register operations make their accesses in program
 * order, and on Device memory the block sees them in that order; but the
 * library orders nothing between them and the caller's other memory. The
 * caller orders:
 * - its writes of the stream, of the descriptors and of anything else the
 *   engine reads, before the register write that starts the engine: on
 *   AArch64 a dsb st (or dmb oshst) between the two, preceded, for an engine
 *   that does not snoop the caches, by a clean of those lines to the point
 *   of coherency (dc cvac, or the platform's cache call);
 * - its reads of what the engine wrote, after a wait that returned 1: on
 *   AArch64 a dsb ld (or dmb oshld) after the wait, followed, for an engine
 *   that does not snoop the caches, by an invalidate of those lines (dc ivac)
 *   before the reads. After a 0 the engine may still be writing.
 * The same holds for a ring that a device fills (see Mp4BitReader).
 */
ZRMP4_API extern void *nMp4BaseMpegRegisterAddr;
/* A second register base for the callers; the library never reads or writes it. */
ZRMP4_API extern void *nMp4BaseVC1RegisterAddr;

/*
 * Shadow words, in which callers compose register values: one per register of
 * the MPEG block (offsets 0x00..0xDC; the name ends in the offset), plus two
 * of the engine's core block. Nothing in the library reads them; it writes
 * only those stated.
 */
ZRMP4_API extern uint32_t mp4mphr_reg00;    /* MPEG block 0x00 */
ZRMP4_API extern uint32_t mp4mvophr_reg04;  /* MPEG block 0x04 */
ZRMP4_API extern uint32_t mp4fsize_reg08;   /* MPEG block 0x08 */
ZRMP4_API extern uint32_t mp4picsize_reg0c; /* MPEG block 0x0C */
ZRMP4_API extern uint32_t mp4mbaddr_reg10;  /* MPEG block 0x10: macroblock address */
ZRMP4_API extern uint32_t
    mp4vectrl_reg14; /* MPEG block 0x14: engine control; Mp4InitGlobalVariable sets 0x18 */
ZRMP4_API extern uint32_t mp4vetrigger_reg18; /* MPEG block 0x18 */
ZRMP4_API extern uint32_t mp4vestat_reg1c; /* MPEG block 0x1C: status; Mp4CheckFinishFlag stores its
                                              acknowledgement here */
ZRMP4_API extern uint32_t mp4trbtrdfld_reg20; /* MPEG block 0x20 */
ZRMP4_API extern uint32_t mp4trbtrdfrm_reg24; /* MPEG block 0x24 */
ZRMP4_API extern uint32_t mp4vldbaddr_reg28;  /* MPEG block 0x28 */
ZRMP4_API extern uint32_t mp4vldoffset_reg2c; /* MPEG block 0x2C: VLD bit offset */
ZRMP4_API extern uint32_t mp4vldlen_reg30;    /* MPEG block 0x30 */
ZRMP4_API extern uint32_t mp4vbvsize_reg34;   /* MPEG block 0x34 */
ZRMP4_API extern uint32_t
    mp4mbhaddr_reg38; /* MPEG block 0x38: shares 0x38 with mp4vldoffset_reg38, a separate word */
ZRMP4_API extern uint32_t
    mp4vldoffset_reg38; /* MPEG block 0x38: shares 0x38 with mp4mbhaddr_reg38, a separate word */
ZRMP4_API extern uint32_t
    mp4vldlen_reg3c; /* MPEG block 0x3C: shares 0x3C with mp4dcacaddr_reg3c, a separate word */
ZRMP4_API extern uint32_t
    mp4dcacaddr_reg3c; /* MPEG block 0x3C: shares 0x3C with mp4vldlen_reg3c, a separate word */
ZRMP4_API extern uint32_t mp4dblkaddr_reg40;        /* MPEG block 0x40 */
ZRMP4_API extern uint32_t mp4ncfaddr_reg44;         /* MPEG block 0x44 */
ZRMP4_API extern uint32_t mp4rec_yframaddr_reg48;   /* MPEG block 0x48 */
ZRMP4_API extern uint32_t mp4rec_cframaddr_reg4c;   /* MPEG block 0x4C */
ZRMP4_API extern uint32_t mp4for_yframaddr_reg50;   /* MPEG block 0x50 */
ZRMP4_API extern uint32_t mp4for_cframaddr_reg54;   /* MPEG block 0x54 */
ZRMP4_API extern uint32_t mp4back_yframaddr_reg58;  /* MPEG block 0x58 */
ZRMP4_API extern uint32_t mp4back_cframaddr_reg5c;  /* MPEG block 0x5C */
ZRMP4_API extern uint32_t mp4socx_reg60;            /* MPEG block 0x60 */
ZRMP4_API extern uint32_t mp4socy_reg64;            /* MPEG block 0x64 */
ZRMP4_API extern uint32_t mp4sol_reg68;             /* MPEG block 0x68 */
ZRMP4_API extern uint32_t mp4sdlx_reg6c;            /* MPEG block 0x6C */
ZRMP4_API extern uint32_t mp4sdly_reg70;            /* MPEG block 0x70 */
ZRMP4_API extern uint32_t mp4spriteshifter_reg74;   /* MPEG block 0x74 */
ZRMP4_API extern uint32_t mp4sdcx_reg78;            /* MPEG block 0x78 */
ZRMP4_API extern uint32_t mp4sdcy_reg7c;            /* MPEG block 0x7C */
ZRMP4_API extern uint32_t mp4iqminput_reg80;        /* MPEG block 0x80 */
ZRMP4_API extern uint32_t mp4qcinput_reg84;         /* MPEG block 0x84 */
ZRMP4_API extern uint32_t mp4msmpeg4_pichdr_reg88;  /* MPEG block 0x88 */
ZRMP4_API extern uint32_t mp4vp6pichdr_reg8c;       /* MPEG block 0x8C */
ZRMP4_API extern uint32_t mp4iqidctinput_reg90;     /* MPEG block 0x90 */
ZRMP4_API extern uint32_t mp4mbh_reg94;             /* MPEG block 0x94 */
ZRMP4_API extern uint32_t mp4mv1_reg98;             /* MPEG block 0x98 */
ZRMP4_API extern uint32_t mp4mv2_reg9c;             /* MPEG block 0x9C */
ZRMP4_API extern uint32_t mp4mv3_rega0;             /* MPEG block 0xA0 */
ZRMP4_API extern uint32_t mp4mv4_rega4;             /* MPEG block 0xA4 */
ZRMP4_API extern uint32_t mp4mv5_rega8;             /* MPEG block 0xA8 */
ZRMP4_API extern uint32_t mp4mv6_regac;             /* MPEG block 0xAC */
ZRMP4_API extern uint32_t mp4mv7_regb0;             /* MPEG block 0xB0 */
ZRMP4_API extern uint32_t mp4mv8_regb4;             /* MPEG block 0xB4 */
ZRMP4_API extern uint32_t mp4jpeg_sdctl_regb8;      /* MPEG block 0xB8 */
ZRMP4_API extern uint32_t mp4jpeg_mcu_regbc;        /* MPEG block 0xBC */
ZRMP4_API extern uint32_t mp4jpeg_resintc0;         /* MPEG block 0xC0 */
ZRMP4_API extern uint32_t mp4errflag_regc4;         /* MPEG block 0xC4 */
ZRMP4_API extern uint32_t mp4crtmb_regc8;           /* MPEG block 0xC8 */
ZRMP4_API extern uint32_t mp4rotf_yfrmaddr_regcc;   /* MPEG block 0xCC */
ZRMP4_API extern uint32_t mp4rotf_cfrmaddr_regd0;   /* MPEG block 0xD0 */
ZRMP4_API extern uint32_t mp4extra_func_ctrl_regd4; /* MPEG block 0xD4 */
ZRMP4_API extern uint32_t mp4Jpg_start_mcuco_regd8; /* MPEG block 0xD8 */
ZRMP4_API extern uint32_t mp4Jpg_end_mcuco_regdc;   /* MPEG block 0xDC */
/* Core block 0x00 (engine mode), for the callers; the library never touches it. */
ZRMP4_API extern uint32_t mp4vecore_modesel_reg00;
/* Core block 0x1C (status), for the callers; the library never touches it. */
ZRMP4_API extern uint32_t mp4vecore_status_reg1c;

/*
 * Zeroes the 58 MPEG-block shadow words, then sets mp4vectrl_reg14 to 0x18.
 * The two core-block shadows and the base pointers keep their values; no
 * register is accessed, so the base need not be set.
 */
ZRMP4_API void Mp4InitGlobalVariable(void);

/*
 * Stores value in the MPEG-block register at offset bytes from the base (one
 * store; no shadow is updated, nothing is read back). Domain: the offset of a
 * register of the block, a multiple of 4, within the mapping; nothing tests
 * it. When the store is the one that starts the engine, the caller's writes
 * of the stream and descriptors are ordered before it by the caller (a
 * barrier, and cache maintenance for an engine that does not snoop the
 * caches: see nMp4BaseMpegRegisterAddr); the store itself orders nothing.
 */
ZRMP4_API void Mp4VERegWriteD(uint32_t offset, uint32_t value);

/* MPEG-block register 0x10 (macroblock address), as read once. */
ZRMP4_API uint32_t Mp4GetMba(void);

/*
 * MPEG-block register 0x2C (VLD bit offset), all 32 bits as read once and
 * returned unconverted. Its unit and its zero point are the engine's, and
 * the library defines neither: by its name the register counts bits, and the
 * point it counts from is the one the engine's documentation gives (the
 * library writes neither the VLD base address, register 0x28, nor 0x2C). It
 * is no position of an Mp4BitReader: Mp4Bitpos counts from the reader's
 * origin and Mp4ResetSwBitsStatus from ringStart, so the caller converts the
 * value to a bit offset from ringStart before handing it to
 * Mp4ResetSwBitsStatus.
 */
ZRMP4_API uint32_t Mp4GetBitoffset(void);

/*
 * 1 if any busy bit (8..13, mask 0x3F00) of the status register (MPEG block
 * 0x1C) is set, else 0: one read, no wait.
 */
ZRMP4_API int32_t Mp4CheckVEBusy(void);

/*
 * The waits. These five are the only calls whose duration is the engine's:
 * each reads the status register (0x1C) in a tight loop, one read and then up
 * to 0x200000 more, 2,097,153 in all, and returns as soon as a read meets its
 * condition. They neither sleep nor yield, and nothing ends them early: no
 * cancellation, no clock, no limit but the count. A time-out thus holds the
 * thread for 2,097,153 times the latency of one uncached read of the block:
 * about 0.6 ms on a plain memory array (as in the tests, on an x86-64 host),
 * about 0.2 s on a device that answers a read in 100 ns. A caller that needs
 * a shorter bound, or to sleep between reads, tests the status itself
 * (Mp4CheckVEBusy is one read). After a 1, the caller's barrier comes before
 * it reads what the engine wrote (see nMp4BaseMpegRegisterAddr).
 */

/*
 * Waits for status bit 12 (MC busy) to read 0: 1 as soon as it does, 0 on
 * time-out after 2,097,153 reads of the status register. Spins without
 * sleeping; writes nothing.
 */
ZRMP4_API int32_t Mp4CheckMcFree(void);

/*
 * Waits for status bit 13 (VE busy) to read 0: 1 as soon as it does, 0 after
 * 2,097,153 reads. Spins without sleeping; writes nothing.
 */
ZRMP4_API int32_t Mp4CheckVEFree(void);

/*
 * Waits for status bit 14 (IDCT input empty) to read 1: 1 as soon as it does,
 * 0 after 2,097,153 reads. Spins without sleeping; writes nothing.
 */
ZRMP4_API int32_t Mp4CheckIdctInEmpty(void);

/*
 * Waits for status bit 15 (IQIS input empty) to read 1: 1 as soon as it does,
 * 0 after 2,097,153 reads. Spins without sleeping; writes nothing.
 */
ZRMP4_API int32_t Mp4CheckIqisInEmpty(void);

/*
 * Waits for status bit 0 (finish flag) to read 1, at most 2,097,153 reads,
 * spinning without sleeping, then acknowledges it: reads the status register
 * once more, sets bit 0 in that word and stores it first in mp4vestat_reg1c,
 * then in the status register. 1 when acknowledged; 0 on time-out, having
 * written nothing (the finish flag never read 1: the output is not to be
 * read).
 *
 * The whole word goes back, not bit 0 alone: every other status flag that
 * reads 1 at the acknowledging read and clears when written with 1 is
 * cleared too, and a later wait or interrupt handler does not see it. The
 * word written stays in mp4vestat_reg1c, where the caller finds which flags
 * were set.
 */
ZRMP4_API int32_t Mp4CheckFinishFlag(void);

/*
 * The platform's video-engine operations table: pointer-sized slots counted
 * from 0. The library calls slot 4 (reset) and slot 8 (getRegisterBlock)
 * only; the other slots belong to the platform.
 */
typedef struct VeOps {
    void (*slot0)(void);
    void (*slot1)(void);
    void (*slot2)(void);
    void (*slot3)(void);
    int32_t (*reset)(void *handle);
    void (*slot5)(void);
    void (*slot6)(void);
    void (*slot7)(void);
    /* Selector 0: core block, 1: MPEG block, 3: the block of engine mode 2.
     * Never null; valid for the rest of the call that asked. */
    volatile uint32_t *(*getRegisterBlock)(void *handle, int32_t selector);
} VeOps;

/* Caller record of Mp4ResetVeCore: only the veOps/veHandle pair (at byte 248)
 * is the library's concern. */
typedef struct Mp4VeResetRecord {
    uint8_t callerFields[248];
    const VeOps *veOps;
    void *veHandle;
} Mp4VeResetRecord;

/* Caller record of the engine-control operations: only the veOps/veHandle pair
 * (at byte 144) is the library's concern; both are read anew before every
 * lookup. */
typedef struct Mp4VeControlRecord {
    uint8_t callerFields[144];
    const VeOps *veOps;
    void *veHandle;
} Mp4VeControlRecord;

/* Calls record->veOps->reset(record->veHandle) and returns its result
 * unchanged; makes no lookup. Domain: a record with valid veOps. */
ZRMP4_API int32_t Mp4ResetVeCore(Mp4VeResetRecord *record);

/*
 * Selects the engine mode from the low 8 bits of mode: 2 replaces bits 0..3
 * of core register 0x00 by 2, 0 clears them (one read, one write); any other
 * value changes nothing. Always makes the one lookup of the core block.
 */
ZRMP4_API void Mp4VeModeSelect(Mp4VeControlRecord *record, int32_t mode);

/*
 * Sets the internal interrupt-enable bits of the current mode: looks up the
 * core, MPEG and mode-2 blocks (always all three, in that order), reads the
 * mode (core register 0x00, bits 0..3) once, then in mode 0 ORs 0x7C into MPEG
 * register 0x14, in mode 2 ORs 0xF into mode-2 register 0x24, in other modes
 * nothing. A definition elsewhere in the process replaces this one inside the
 * library too (Mp4ClearStatusReg calls it).
 */
ZRMP4_API void Mp4SetInternalIntrEnableBits(Mp4VeControlRecord *record);

/*
 * Clears the status bits of the current mode by writing ones (the other bits go
 * back as read): the same three lookups and one mode read as
 * Mp4SetInternalIntrEnableBits, then in mode 0 ORs 0xF into MPEG register
 * 0x1C, in mode 2 ORs 0x7 into mode-2 register 0x2C. Then, in every mode,
 * calls Mp4SetInternalIntrEnableBits(record) through its exported symbol
 * (replaceable): six lookups and two mode reads in all.
 *
 * The whole status word goes back: a flag outside those bits that reads 1
 * and clears when written with 1 is cleared as well, and unlike
 * Mp4CheckFinishFlag no copy of the word is kept. A caller that needs such a
 * flag reads the status register before the call (one raised in between is
 * still cleared).
 */
ZRMP4_API void Mp4ClearStatusReg(Mp4VeControlRecord *record);

/* ------------------------------------------------------------------------ */
/* Coefficient VLC lookups, escape limits and utilities                     */
/* ------------------------------------------------------------------------ */

/*
 * A table entry: val, the decoded value, and len, the code bits the entry
 * accounts for (which bits, each table says).
 */
typedef struct Mp4VlcEntry {
    int32_t val;
    int32_t len;
} Mp4VlcEntry;

/*
 * Three-range coefficient tables, probed once with a 12-bit look-ahead c (the
 * next 12 bits, first bit most significant): c >= 512: _1[(c >> 5) - 16];
 * c >= 128: _2[(c >> 2) - 32]; c >= 8: _3[c - 8]; c < 8 begins no code. val
 * packs the event (last, run, level), level being the magnitude:
 * 4096 * last + 16 * run + level (inter, B-17) or 4096 * last + 64 * run + level
 * (intra: B-16, I.2). val 7167 is the escape (code 0000011, len 7), which no
 * event packs to. len is the code's length without the sign bit that follows
 * an event. Every entry belongs to a code; the library never writes them.
 */
/* B-17 (inter TCOEF of MPEG-4 Visual and H.263), look-aheads 512..4095. */
ZRMP4_API extern Mp4VlcEntry mp4_tableB17_1[112];
/* B-17, look-aheads 128..511. */
ZRMP4_API extern Mp4VlcEntry mp4_tableB17_2[96];
/* B-17, look-aheads 8..127; entries 88..119 are the escape. */
ZRMP4_API extern Mp4VlcEntry mp4_tableB17_3[120];
/* B-16 (intra TCOEF of MPEG-4 Visual), look-aheads 512..4095; no lookup
 * function: callers probe and consume len bits themselves. */
ZRMP4_API extern Mp4VlcEntry mp4_tableB16_1[112];
/* B-16, look-aheads 128..511. */
ZRMP4_API extern Mp4VlcEntry mp4_tableB16_2[96];
/* B-16, look-aheads 8..127; entries 88..119 are the escape. */
ZRMP4_API extern Mp4VlcEntry mp4_tableB16_3[120];
/* I.2 (H.263 advanced intra coding), look-aheads 512..4095. */
ZRMP4_API extern Mp4VlcEntry mp4_tableI2_1[112];
/* I.2, look-aheads 128..511. */
ZRMP4_API extern Mp4VlcEntry mp4_tableI2_2[96];
/* I.2, look-aheads 8..127; entries 88..119 are the escape. */
ZRMP4_API extern Mp4VlcEntry mp4_tableI2_3[120];

/*
 * Decodes one B-17 coefficient code from code, the reader's next 12 bits
 * (Mp4Showbits(reader, 12)): returns the entry of mp4_tableB17_1..3 (a pointer
 * into the exported array) and consumes its len bits by one call of
 * Mp4Flushbits (replaceable); the reader then stands on the sign bit, or after
 * the escape code. Null, consuming nothing, for a code that begins no
 * coefficient code: below 8, negative or above 4095.
 */
ZRMP4_API const Mp4VlcEntry *Mp4VldTableB17(Mp4BitReader *reader, int32_t code);

/* Mp4VldTableB17 for the I.2 family (mp4_tableI2_1..3): the same contract. */
ZRMP4_API const Mp4VlcEntry *Mp4VldTableI2(Mp4BitReader *reader, int32_t code);

/*
 * LMAX of inter blocks (B-20) for every 32-bit run: for last = 0, 12, 6, 4 for
 * runs 0..2, 3 for 3..6, 2 for 7..10, 1 for 11..26, 0 above, 3 for a negative
 * run; for a nonzero last, 3 for run 0, 2 for 1, 1 for 2..40, 0 above, 1 for a
 * negative run.
 */
ZRMP4_API int32_t Mp4VldTableB20(int32_t last, int32_t run);

/*
 * RMAX of inter blocks (B-22) for every 32-bit level (magnitude): for
 * last = 0, 26, 10, 6, 2 for levels 1..4, 1 for 5 and 6, 0 above, 1 for 0 or
 * below; for a nonzero last, 40, 1, 0 for levels 1..3, 0 above and for 0 or
 * below.
 */
ZRMP4_API int32_t Mp4VldTableB22(int32_t last, int32_t level);

/*
 * The intra_dc_vlc_thr rule: 1 when an intra block codes its DC with the
 * intra DC VLC, 0 when as an ordinary coefficient. Only thr & 7 counts: 0
 * gives 1, 7 gives 0, 1..6 give 1 while qp < 11 + 2 * (thr & 7), compared
 * signed (a negative qp is below every threshold).
 */
ZRMP4_API int32_t Mp4GetUseIntraDcVlc(int32_t qp, uint32_t thr);

/*
 * (a + b / 2) / b, both divisions truncating toward zero and the sum wrapping
 * modulo 2^32: a / b rounded half up for a >= 0, b > 0. Defined for every
 * pair: b = 0 gives 0, and INT32_MIN / -1 gives INT32_MIN.
 */
ZRMP4_API int32_t divround(int32_t a, int32_t b);

/*
 * The smallest k with 2^k >= n: 0 for n below 2, 30 for 2^30. Domain: n up to
 * 2^30; above it the result is 31.
 */
ZRMP4_API int32_t Mp4Log2ceil(int32_t n);

/*
 * The decimal number that s (zero-terminated, not null) begins with, modulo
 * 2^32; 0 when s does not begin with a digit. No sign, space or prefix is
 * skipped.
 */
ZRMP4_API uint32_t strnum(const char *s);

/*
 * The first occurrence of needle in haystack (both zero-terminated, not null),
 * by direct, case-sensitive comparison: a pointer into haystack, haystack
 * itself for an empty needle, null when there is none. Reads no byte past
 * either terminating zero.
 */
ZRMP4_API char *STR_STR(const char *haystack, const char *needle);

/* ------------------------------------------------------------------------ */
/* MPEG-4 and H.263 tables                                                  */
/* ------------------------------------------------------------------------ */

/* Scans: the raster position (8 * row + column) of each scan position. Static
 * data that the library never writes. */
/* The zigzag scan. */
ZRMP4_API extern int32_t mp4_zig_zag_scan[64];
/* The alternate-horizontal scan. */
ZRMP4_API extern uint8_t mp4_alternate_horizontal_scan[64];
/* The alternate-vertical scan. */
ZRMP4_API extern uint8_t mp4_alternate_vertical_scan[64];
/* The default intra quantiser matrix of MPEG-4 Visual, in raster order. */
ZRMP4_API extern int32_t intra_quant_matrix[64];
/* The default non-intra quantiser matrix of MPEG-4 Visual, in raster order. */
ZRMP4_API extern int32_t nonintra_quant_matrix[64];
/* H.263 slice MBA fields (Table K.2), one row per picture size: the largest
 * macroblock address of the row. */
ZRMP4_API extern int32_t mp4_mba_numMBs[6];
/* The MBA field width in bits of each row of mp4_mba_numMBs: a picture takes
 * the first row whose largest address is not below its own. */
ZRMP4_API extern int32_t mp4_mba_fieldWidth[6];
/*
 * CBPY (B-8) by the next 6 bits c, for c of 0..47 only: val is the intra
 * pattern (15 - val for inter), len the whole code. The commonest code, '11'
 * (intra pattern 15, inter 0, 2 bits), has the look-aheads 48..63 and no
 * entry: indexing with Mp4Showbits(reader, 6) reads past the array whenever
 * that code comes. Test the first two bits first: '11' (c >= 48) is pattern
 * 15 (0 for inter), 2 bits to consume; otherwise the entry is
 * mp4_CBPYtab[c]. Look-aheads 0 and 1 begin no code and hold {-1, 0}: len 0
 * marks them.
 */
ZRMP4_API extern Mp4VlcEntry mp4_CBPYtab[48];
/* The quantiser change of each 2-bit dquant code: -1, -2, +1, +2. */
ZRMP4_API extern int32_t mp4_DQtab[4];
/* The quantiser change of H.263 modified quantization (Table T.1):
 * [prior quantiser 1..31][0: DQUANT 10, 1: DQUANT 11]; row 0 is {0, 0}. */
ZRMP4_API extern int32_t mp4_gNewTAB_DQUANT_MQ[32][2];
/*
 * MVD (B-12) after its first bit, which the caller reads (1: a zero
 * difference); by the next 12 bits c: c >= 512: MVtab0[(c >> 8) - 2];
 * c >= 128: MVtab1[(c >> 2) - 32]; c >= 4: MVtab2[c - 4]; c < 4 begins no
 * code. val is the signed motion code, len the bits after the first, sign
 * included.
 */
/* MVD, look-aheads 512..4095 (magnitudes 1..3). */
ZRMP4_API extern Mp4VlcEntry mp4_MVtab0[14];
/* MVD, look-aheads 128..511 (magnitudes 4..12). */
ZRMP4_API extern Mp4VlcEntry mp4_MVtab1[96];
/* MVD, look-aheads 4..127 (magnitudes 13..32). */
ZRMP4_API extern Mp4VlcEntry mp4_MVtab2[124];

/* ------------------------------------------------------------------------ */
/* Microsoft MPEG-4 v3 / WMV multi-level tables                             */
/* ------------------------------------------------------------------------ */

/*
 * Index tables, walked a sub-table at a time from a 6-bit root at entry 0: an
 * entry >= 0x10000 points to a child sub-table (its width, 1..6, in bits
 * 16..31; its start, counted from the first entry of the holding sub-table,
 * in bits 0..15). Value tables: a leaf is (leaf length << 10) | value, 0 is
 * empty. Item-indexed tables: a leaf is the number of a record of the item
 * table, which carries the leaf length; 0 reads as record 0, and so does an
 * entry that no code reaches (in the run-level _11 tables only, see there).
 * The leaf length counts the code's bits in the leaf's own sub-table. The
 * library never reads or writes these tables.
 */
/* Intra coded block pattern, without its first bit (a '1' is pattern 0). */
ZRMP4_API extern const uint32_t mp4_cbp_intra_indices[180];
/* Predicted-picture macroblock code. */
ZRMP4_API extern const uint32_t mp4_cbp_inter_indices[580];
/* DC luma, table 0: 120 codes, the escape is value 119. */
ZRMP4_API extern uint32_t mp4_mp4_wmv2_table0_dc_luma[394];
/* DC chroma, table 0: 120 codes, the escape is value 119. */
ZRMP4_API extern uint32_t wmv2_table0_dc_chroma[376];
/* DC luma, table 1: 120 codes, the escape is value 119. */
ZRMP4_API extern uint32_t wmv2_table1_dc_luma[422];
/* DC chroma, table 1: 120 codes, the escape is value 119. */
ZRMP4_API extern uint32_t wmv2_table1_dc_chroma[470];
/* DC luma, table 0, escape-extended: the escape and the 8-bit magnitude after
 * it (119..255) decode in one walk. */
ZRMP4_API extern const uint32_t mp4_dc_lum0_indices[598];
/* DC chroma, table 0, escape-extended. */
ZRMP4_API extern const uint32_t mp4_dc_chrom0_indices[674];
/* DC luma, table 1, escape-extended. */
ZRMP4_API extern const uint32_t mp4_dc_lum1_indices[626];
/* DC chroma, table 1, escape-extended. */
ZRMP4_API extern const uint32_t mp4_dc_chrom1_indices[614];

/*
 * A run-level record: the event of a coefficient code, and its leaf length.
 * Each table has three escape records, those with a level of -1 or 0 (the
 * escape code followed by 1, 01 or 00); they carry last = 1, which means
 * nothing there: the event's last comes with what follows the escape.
 */
typedef struct Mp4RunLevelItem {
    int32_t last;
    int32_t run;   /* -1: supplied by the escape's continuation */
    int32_t level; /* magnitude; -1 or 0 mark escape records */
    int32_t leafLen;
} Mp4RunLevelItem;

/* A motion-vector record: the difference pair of a code, and its leaf length. */
typedef struct Mp4MvItem {
    int16_t x; /* -128 with y = -128: the escape */
    int16_t y;
    int16_t leafLen;
} Mp4MvItem;

/* Intra run-level codes, table code 0: index table, then its records. */
ZRMP4_API extern const uint32_t mp4_intra_0_indices[710];
/* The records of mp4_intra_0_indices. */
ZRMP4_API extern const Mp4RunLevelItem intra_0_items[135];
/* Intra run-level codes, table code 10. */
ZRMP4_API extern const uint32_t mp4_intra_10_indices[748];
/* The records of mp4_intra_10_indices. */
ZRMP4_API extern const Mp4RunLevelItem intra_10_items[188];
/*
 * Intra run-level codes, table code 11: the MPEG-4 Visual intra codes. No
 * code begins with nine 0 bits, yet such patterns walk like one: root entry 0
 * leads to a 5-bit sub-table whose entries 0..3 no code reaches, and they read
 * as record 0 after 11 bits, exactly as record 0's own code 00000000100 does.
 * Reject them before the walk: Mp4Showbits(reader, 9) == 0 is no code.
 */
ZRMP4_API extern const uint32_t mp4_intra_11_indices[212];
/* The records of mp4_intra_11_indices. */
ZRMP4_API extern const Mp4RunLevelItem intra_11_items[105];
/* Inter run-level codes, table code 0. */
ZRMP4_API extern const uint32_t mp4_inter_0_indices[610];
/* The records of mp4_inter_0_indices. */
ZRMP4_API extern const Mp4RunLevelItem inter_0_items[151];
/* Inter run-level codes, table code 10. */
ZRMP4_API extern const uint32_t mp4_inter_10_indices[592];
/* The records of mp4_inter_10_indices. */
ZRMP4_API extern const Mp4RunLevelItem inter_10_items[171];
/*
 * Inter run-level codes, table code 11: the MPEG-4 Visual inter codes. As in
 * mp4_intra_11_indices, the patterns that begin with nine 0 bits begin no
 * code and read as record 0 (code 00000000100) after 11 bits: reject them
 * before the walk, Mp4Showbits(reader, 9) == 0 being no code.
 */
ZRMP4_API extern const uint32_t mp4_inter_11_indices[212];
/* The records of mp4_inter_11_indices. */
ZRMP4_API extern const Mp4RunLevelItem inter_11_items[105];
/* Motion-vector differences, table 0: 1099 pairs and the escape. */
ZRMP4_API extern const uint32_t mp4_mv_tree0_indices[1840];
/* The records of mp4_mv_tree0_indices. */
ZRMP4_API extern const Mp4MvItem mp4_mv_tree0_items[1100];
/* Motion-vector differences, table 1: 1099 pairs and the escape. */
ZRMP4_API extern const uint32_t mp4_mv_tree1_indices[2280];
/* The records of mp4_mv_tree1_indices. */
ZRMP4_API extern const Mp4MvItem mp4_mv_tree1_items[1100];

#ifdef __cplusplus
}
#endif

#endif /* ZRMPEG4BASE_H */
