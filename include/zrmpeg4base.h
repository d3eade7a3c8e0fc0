/*
 * libzrmpeg4base: the base layer shared by the hardware-assisted MPEG-4 Part 2,
 * H.263 and Microsoft MPEG-4 v3 decoders.
 *
 * This header is the library's whole interface: every exported function,
 * record, variable and table. It compiles as C (C99 or later) and as C++.
 * Array sizes are part of the ABI.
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
 * A reader over a ring buffer of stream bytes. The caller allocates it; the
 * library keeps no reader state of its own. The window is curWord followed by
 * nextWord, each holding four stream bytes with the earliest in bits 31..24.
 * The bit position is 8 * loadedBytes + bitPos - 64 (32-bit arithmetic).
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

/* Window set-up and the one consuming primitive. */
ZRMP4_API void Mp4Initbits(Mp4BitReader *reader, const uint8_t *start, uint32_t len,
                           const uint8_t *ringStart, const uint8_t *ringEnd);
ZRMP4_API void Mp4SetSlice(Mp4BitReader *reader, const uint8_t *p);
ZRMP4_API void Mp4SetldOffset(Mp4BitReader *reader);
/* Consumes n bits; bitPos + n must not exceed 63. */
ZRMP4_API void Mp4Flushbits(Mp4BitReader *reader, uint32_t n);

/* Peeks and reads; n is 1..32. */
ZRMP4_API uint32_t Mp4Showbits(const Mp4BitReader *reader, int32_t n);
ZRMP4_API uint32_t Mp4Nextbits(const Mp4BitReader *reader, int32_t n);
ZRMP4_API uint32_t Mp4Getbits(Mp4BitReader *reader, int32_t n);
ZRMP4_API uint32_t Mp4Showbits1(const Mp4BitReader *reader);
ZRMP4_API uint32_t Mp4Getbits1(Mp4BitReader *reader);
ZRMP4_API int32_t Mp4Bitpos(const Mp4BitReader *reader);
ZRMP4_API int32_t Mp4GetLeftData(const Mp4BitReader *reader);
ZRMP4_API int32_t Mp4Bytealigned(const Mp4BitReader *reader, uint32_t n);
ZRMP4_API int32_t Mp4Bytealign(Mp4BitReader *reader);

/* Moves the reader to an absolute bit offset counted from ringStart. */
ZRMP4_API void Mp4ResetSwBitsStatus(Mp4BitReader *reader, uint32_t bitOffset);

/* Start codes, resync markers and stuffing. */
ZRMP4_API void Mp4NextStartCode(Mp4BitReader *reader);
ZRMP4_API void Mp4NextResyncMarker(Mp4BitReader *reader);
ZRMP4_API int32_t Mp4CheckStuffingcode(const Mp4BitReader *reader, int32_t n);
/* The n bits after the stuffing; 0xFFFFFFFF when the stuffing is invalid. */
ZRMP4_API uint32_t Mp4NextbitsBytealigned(const Mp4BitReader *reader, int32_t n, int32_t skipCheck,
                                          int32_t *stuffLen);
/* msk[i] = 2^i - 1 for i = 0..32. */
ZRMP4_API extern const uint32_t msk[33];

/* Sprite warping-point codes. */
ZRMP4_API int32_t Mp4ReadDmvLength(Mp4BitReader *reader);
ZRMP4_API int32_t Mp4ReadDmvCode(Mp4BitReader *reader, int32_t len);

/* ------------------------------------------------------------------------ */
/* Video-engine registers                                                   */
/* ------------------------------------------------------------------------ */

/* Base of the mapped MPEG block; set by the caller before register access. */
ZRMP4_API extern void *nMp4BaseMpegRegisterAddr;
/* A second register base, kept for the callers; the library never uses it. */
ZRMP4_API extern void *nMp4BaseVC1RegisterAddr;

/* Shadow words in which callers compose register values. */
ZRMP4_API extern uint32_t mp4mphr_reg00;
ZRMP4_API extern uint32_t mp4mvophr_reg04;
ZRMP4_API extern uint32_t mp4fsize_reg08;
ZRMP4_API extern uint32_t mp4picsize_reg0c;
ZRMP4_API extern uint32_t mp4mbaddr_reg10;
ZRMP4_API extern uint32_t mp4vectrl_reg14;
ZRMP4_API extern uint32_t mp4vetrigger_reg18;
ZRMP4_API extern uint32_t mp4vestat_reg1c;
ZRMP4_API extern uint32_t mp4trbtrdfld_reg20;
ZRMP4_API extern uint32_t mp4trbtrdfrm_reg24;
ZRMP4_API extern uint32_t mp4vldbaddr_reg28;
ZRMP4_API extern uint32_t mp4vldoffset_reg2c;
ZRMP4_API extern uint32_t mp4vldlen_reg30;
ZRMP4_API extern uint32_t mp4vbvsize_reg34;
ZRMP4_API extern uint32_t mp4mbhaddr_reg38;
ZRMP4_API extern uint32_t mp4vldoffset_reg38;
ZRMP4_API extern uint32_t mp4vldlen_reg3c;
ZRMP4_API extern uint32_t mp4dcacaddr_reg3c;
ZRMP4_API extern uint32_t mp4dblkaddr_reg40;
ZRMP4_API extern uint32_t mp4ncfaddr_reg44;
ZRMP4_API extern uint32_t mp4rec_yframaddr_reg48;
ZRMP4_API extern uint32_t mp4rec_cframaddr_reg4c;
ZRMP4_API extern uint32_t mp4for_yframaddr_reg50;
ZRMP4_API extern uint32_t mp4for_cframaddr_reg54;
ZRMP4_API extern uint32_t mp4back_yframaddr_reg58;
ZRMP4_API extern uint32_t mp4back_cframaddr_reg5c;
ZRMP4_API extern uint32_t mp4socx_reg60;
ZRMP4_API extern uint32_t mp4socy_reg64;
ZRMP4_API extern uint32_t mp4sol_reg68;
ZRMP4_API extern uint32_t mp4sdlx_reg6c;
ZRMP4_API extern uint32_t mp4sdly_reg70;
ZRMP4_API extern uint32_t mp4spriteshifter_reg74;
ZRMP4_API extern uint32_t mp4sdcx_reg78;
ZRMP4_API extern uint32_t mp4sdcy_reg7c;
ZRMP4_API extern uint32_t mp4iqminput_reg80;
ZRMP4_API extern uint32_t mp4qcinput_reg84;
ZRMP4_API extern uint32_t mp4msmpeg4_pichdr_reg88;
ZRMP4_API extern uint32_t mp4vp6pichdr_reg8c;
ZRMP4_API extern uint32_t mp4iqidctinput_reg90;
ZRMP4_API extern uint32_t mp4mbh_reg94;
ZRMP4_API extern uint32_t mp4mv1_reg98;
ZRMP4_API extern uint32_t mp4mv2_reg9c;
ZRMP4_API extern uint32_t mp4mv3_rega0;
ZRMP4_API extern uint32_t mp4mv4_rega4;
ZRMP4_API extern uint32_t mp4mv5_rega8;
ZRMP4_API extern uint32_t mp4mv6_regac;
ZRMP4_API extern uint32_t mp4mv7_regb0;
ZRMP4_API extern uint32_t mp4mv8_regb4;
ZRMP4_API extern uint32_t mp4jpeg_sdctl_regb8;
ZRMP4_API extern uint32_t mp4jpeg_mcu_regbc;
ZRMP4_API extern uint32_t mp4jpeg_resintc0;
ZRMP4_API extern uint32_t mp4errflag_regc4;
ZRMP4_API extern uint32_t mp4crtmb_regc8;
ZRMP4_API extern uint32_t mp4rotf_yfrmaddr_regcc;
ZRMP4_API extern uint32_t mp4rotf_cfrmaddr_regd0;
ZRMP4_API extern uint32_t mp4extra_func_ctrl_regd4;
ZRMP4_API extern uint32_t mp4Jpg_start_mcuco_regd8;
ZRMP4_API extern uint32_t mp4Jpg_end_mcuco_regdc;
ZRMP4_API extern uint32_t mp4vecore_modesel_reg00;
ZRMP4_API extern uint32_t mp4vecore_status_reg1c;

ZRMP4_API void Mp4InitGlobalVariable(void);
ZRMP4_API void Mp4VERegWriteD(uint32_t offset, uint32_t value);
ZRMP4_API uint32_t Mp4GetMba(void);
ZRMP4_API uint32_t Mp4GetBitoffset(void);
ZRMP4_API int32_t Mp4CheckVEBusy(void);
/* Bounded waits on the status register: 1 when the condition was seen, 0 on
 * time-out after 2097153 reads. */
ZRMP4_API int32_t Mp4CheckMcFree(void);
ZRMP4_API int32_t Mp4CheckVEFree(void);
ZRMP4_API int32_t Mp4CheckIdctInEmpty(void);
ZRMP4_API int32_t Mp4CheckIqisInEmpty(void);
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
    /* Selector 0: core block, 1: MPEG block, 3: the block of engine mode 2. */
    volatile uint32_t *(*getRegisterBlock)(void *handle, int32_t selector);
} VeOps;

/* Caller records: only the veOps/veHandle pair is the library's concern. */
typedef struct Mp4VeResetRecord {
    uint8_t callerFields[248];
    const VeOps *veOps;
    void *veHandle;
} Mp4VeResetRecord;

typedef struct Mp4VeControlRecord {
    uint8_t callerFields[144];
    const VeOps *veOps;
    void *veHandle;
} Mp4VeControlRecord;

ZRMP4_API int32_t Mp4ResetVeCore(Mp4VeResetRecord *record);
ZRMP4_API void Mp4VeModeSelect(Mp4VeControlRecord *record, int32_t mode);
ZRMP4_API void Mp4SetInternalIntrEnableBits(Mp4VeControlRecord *record);
ZRMP4_API void Mp4ClearStatusReg(Mp4VeControlRecord *record);

/* ------------------------------------------------------------------------ */
/* Coefficient VLC lookups, escape limits and utilities                     */
/* ------------------------------------------------------------------------ */

typedef struct Mp4VlcEntry {
    int32_t val;
    int32_t len;
} Mp4VlcEntry;

/*
 * Three-range coefficient tables, probed with a 12-bit look-ahead c:
 * c >= 512: _1[(c >> 5) - 16]; c >= 128: _2[(c >> 2) - 32]; c >= 8: _3[c - 8].
 * val packs (last, run, level): 4096 * last + 16 * run + level (inter) or
 * 4096 * last + 64 * run + level (intra, I.2); 7167 is the escape.
 * len excludes the sign bit.
 */
ZRMP4_API extern Mp4VlcEntry mp4_tableB17_1[112];
ZRMP4_API extern Mp4VlcEntry mp4_tableB17_2[96];
ZRMP4_API extern Mp4VlcEntry mp4_tableB17_3[120];
ZRMP4_API extern Mp4VlcEntry mp4_tableB16_1[112];
ZRMP4_API extern Mp4VlcEntry mp4_tableB16_2[96];
ZRMP4_API extern Mp4VlcEntry mp4_tableB16_3[120];
ZRMP4_API extern Mp4VlcEntry mp4_tableI2_1[112];
ZRMP4_API extern Mp4VlcEntry mp4_tableI2_2[96];
ZRMP4_API extern Mp4VlcEntry mp4_tableI2_3[120];

/* Decode one coefficient code from its 12-bit look-ahead; consumes len bits.
 * Null, consuming nothing, for a look-ahead that begins no code. */
ZRMP4_API const Mp4VlcEntry *Mp4VldTableB17(Mp4BitReader *reader, int32_t code);
ZRMP4_API const Mp4VlcEntry *Mp4VldTableI2(Mp4BitReader *reader, int32_t code);

/* LMAX and RMAX of inter blocks. */
ZRMP4_API int32_t Mp4VldTableB20(int32_t last, int32_t run);
ZRMP4_API int32_t Mp4VldTableB22(int32_t last, int32_t level);
ZRMP4_API int32_t Mp4GetUseIntraDcVlc(int32_t qp, uint32_t thr);
ZRMP4_API int32_t divround(int32_t a, int32_t b);
ZRMP4_API int32_t Mp4Log2ceil(int32_t n);
ZRMP4_API uint32_t strnum(const char *s);
ZRMP4_API char *STR_STR(const char *haystack, const char *needle);

/* ------------------------------------------------------------------------ */
/* MPEG-4 and H.263 tables                                                  */
/* ------------------------------------------------------------------------ */

ZRMP4_API extern int32_t mp4_zig_zag_scan[64];
ZRMP4_API extern uint8_t mp4_alternate_horizontal_scan[64];
ZRMP4_API extern uint8_t mp4_alternate_vertical_scan[64];
ZRMP4_API extern int32_t intra_quant_matrix[64];
ZRMP4_API extern int32_t nonintra_quant_matrix[64];
ZRMP4_API extern int32_t mp4_mba_numMBs[6];
ZRMP4_API extern int32_t mp4_mba_fieldWidth[6];
/* Indexed by the next 6 bits; len is the whole code. */
ZRMP4_API extern Mp4VlcEntry mp4_CBPYtab[48];
ZRMP4_API extern int32_t mp4_DQtab[4];
/* [prior quantiser][DQUANT 10 or 11] */
ZRMP4_API extern int32_t mp4_gNewTAB_DQUANT_MQ[32][2];
/* MVD after its first bit (0), by the next 12 bits c: c >= 512: MVtab0[(c >> 8) - 2];
 * c >= 128: MVtab1[(c >> 2) - 32]; c >= 4: MVtab2[c - 4]. len includes the sign. */
ZRMP4_API extern Mp4VlcEntry mp4_MVtab0[14];
ZRMP4_API extern Mp4VlcEntry mp4_MVtab1[96];
ZRMP4_API extern Mp4VlcEntry mp4_MVtab2[124];

/* ------------------------------------------------------------------------ */
/* Microsoft MPEG-4 v3 / WMV multi-level tables                             */
/* ------------------------------------------------------------------------ */

/*
 * Index tables: 6-bit root; an entry >= 0x10000 points to a child sub-table
 * (width in bits 16..31, start relative to the holding sub-table in 0..15).
 * Value tables: leaf = (leaf length << 10) | value, 0 is empty.
 * Item-indexed tables: leaf = record number in the item table.
 */
ZRMP4_API extern const uint32_t mp4_cbp_intra_indices[180];
ZRMP4_API extern const uint32_t mp4_cbp_inter_indices[580];
ZRMP4_API extern uint32_t mp4_mp4_wmv2_table0_dc_luma[394];
ZRMP4_API extern uint32_t wmv2_table0_dc_chroma[376];
ZRMP4_API extern uint32_t wmv2_table1_dc_luma[422];
ZRMP4_API extern uint32_t wmv2_table1_dc_chroma[470];
ZRMP4_API extern const uint32_t mp4_dc_lum0_indices[598];
ZRMP4_API extern const uint32_t mp4_dc_chrom0_indices[674];
ZRMP4_API extern const uint32_t mp4_dc_lum1_indices[626];
ZRMP4_API extern const uint32_t mp4_dc_chrom1_indices[614];

typedef struct Mp4RunLevelItem {
    int32_t last;
    int32_t run;   /* -1: supplied by the escape's continuation */
    int32_t level; /* magnitude; -1 or 0 mark escape records */
    int32_t leafLen;
} Mp4RunLevelItem;

typedef struct Mp4MvItem {
    int16_t x; /* -128 with y = -128: the escape */
    int16_t y;
    int16_t leafLen;
} Mp4MvItem;

ZRMP4_API extern const uint32_t mp4_intra_0_indices[710];
ZRMP4_API extern const Mp4RunLevelItem intra_0_items[135];
ZRMP4_API extern const uint32_t mp4_intra_10_indices[748];
ZRMP4_API extern const Mp4RunLevelItem intra_10_items[188];
ZRMP4_API extern const uint32_t mp4_intra_11_indices[212];
ZRMP4_API extern const Mp4RunLevelItem intra_11_items[105];
ZRMP4_API extern const uint32_t mp4_inter_0_indices[610];
ZRMP4_API extern const Mp4RunLevelItem inter_0_items[151];
ZRMP4_API extern const uint32_t mp4_inter_10_indices[592];
ZRMP4_API extern const Mp4RunLevelItem inter_10_items[171];
ZRMP4_API extern const uint32_t mp4_inter_11_indices[212];
ZRMP4_API extern const Mp4RunLevelItem inter_11_items[105];
ZRMP4_API extern const uint32_t mp4_mv_tree0_indices[1840];
ZRMP4_API extern const Mp4MvItem mp4_mv_tree0_items[1100];
ZRMP4_API extern const uint32_t mp4_mv_tree1_indices[2280];
ZRMP4_API extern const Mp4MvItem mp4_mv_tree1_items[1100];

#ifdef __cplusplus
}
#endif

#endif /* ZRMPEG4BASE_H */
