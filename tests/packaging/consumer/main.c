/* SPDX-License-Identifier: BSD-2-Clause */
/* A caller of the installed library: reads bits through the exported reader
 * and looks at exported tables, exactly as a decoder built elsewhere would. */
#include <zrmpeg4base.h>

#include <stdio.h>
#include <string.h>

#define ZR_STR_(x) #x
#define ZR_STR(x) ZR_STR_(x)
#define ZR_HEADER_VERSION                                                                          \
    ZR_STR(ZRMPEG4BASE_VERSION_MAJOR)                                                              \
    "." ZR_STR(ZRMPEG4BASE_VERSION_MINOR) "." ZR_STR(ZRMPEG4BASE_VERSION_PATCH)

int main(void)
{
    static const uint8_t ring[16] = {0xA5, 0x0F, 0x7F, 0x12, 0x34, 0x56, 0x78, 0x9A,
                                     0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55};
    Mp4BitReader reader;
    uint32_t first, second;
    Mp4Initbits(&reader, ring, sizeof ring, ring, ring + sizeof ring - 1);
    first = Mp4Getbits(&reader, 12);
    second = Mp4Getbits(&reader, 20);
    if (first != 0xA50 || second != 0xF7F12 || Mp4Bitpos(&reader) != 32 || msk[8] != 0xFF ||
        mp4_zig_zag_scan[2] != 8 || Mp4Log2ceil(5) != 3) {
        printf("consumer: unexpected results %#x %#x %d\n", (unsigned)first, (unsigned)second,
               (int)Mp4Bitpos(&reader));
        return 1;
    }
#ifdef ZR_PACKAGE_VERSION
    /* The version the package or the .pc file announced is the header's. */
    if (strcmp(ZR_PACKAGE_VERSION, ZR_HEADER_VERSION) != 0) {
        printf("consumer: package version %s, header version %s\n", ZR_PACKAGE_VERSION,
               ZR_HEADER_VERSION);
        return 1;
    }
#endif
    printf("consumer: ok\n");
    return 0;
}
