/* SPDX-License-Identifier: BSD-2-Clause */
/* The public header on its own, compiled in every language standard a
 * caller may use (C89 to C++20, pedantic, warnings as errors), and with the
 * LP64 macros removed, where it must refuse to compile. */
#include "zrmpeg4base.h"

int zr_header_alone(void);

int zr_header_alone(void)
{
    Mp4BitReader reader;
    reader.bitPos = (uint32_t)ZRMPEG4BASE_VERSION_MAJOR;
    return (int)reader.bitPos + (int)sizeof msk;
}
