// SPDX-License-Identifier: BSD-2-Clause
// The public header's usage example, as the header gives it (usage_example.c
// is extracted from the header at build time), run on a memory array standing
// in for the MPEG block: what it returns, what it writes to the block, and
// that the platform's barriers come where the header says (the stream is
// published before the write that starts the engine, the output acquired only
// after a wait that returned 1).
#include "usage_example.c"

#include <stdio.h>
#include <string.h>

enum {
    kRingSize = 64,
    kBlockWords = 0xE0 / 4,
    kRingBusAddress = 0x40000000,
    kStatus = 0x1C / 4,
    kTrigger = 0x18 / 4,
};

static uint8_t ring[kRingSize];
static _Alignas(64) uint32_t block[kBlockWords];

static int failures;
static const char *current;

static void check(const char *what, uint32_t expected, uint32_t actual)
{
    if (expected != actual) {
        printf("%s: %s: expected 0x%X, got 0x%X\n", current, what, expected, actual);
        failures++;
    }
}

static uint32_t preset(int word) { return 0xB0000000u + (uint32_t)word; }

// The platform's barriers, as the example calls them: each notes when it was
// called, and what the block and the shadows held then.
static int publishes, acquires;
static uint32_t triggerAtPublish, triggerAtAcquire, ackAtAcquire;

void platform_publish(const void *p, uint32_t n)
{
    publishes++;
    triggerAtPublish = block[kTrigger];
    check("platform_publish: the ring", 1, p == ring);
    check("platform_publish: the ring's size", kRingSize, n);
}

void platform_acquire(void)
{
    acquires++;
    triggerAtAcquire = block[kTrigger];
    ackAtAcquire = mp4vestat_reg1c;
}

struct Case {
    const char *name;
    uint32_t start, len;  // the picture's place in the ring and its length
    uint8_t stream[5];    // its first bytes
    uint32_t status;      // the status register, as the engine holds it
    int result;           // decode_vop's
    int engineStarted;    // the registers written, the trigger among them
    int finished;         // the wait returned 1
};

int main(void)
{
    // 00 00 01 B6, then vop_coding_type in the next byte's top bits.
    static const struct Case cases[] = {
        {"I-VOP at the ring's start", 0, 40, {0, 0, 1, 0xB6, 0x00}, 0x31, 0, 1, 1},
        {"P-VOP across the ring's seam", kRingSize - 3, 40, {0, 0, 1, 0xB6, 0x55}, 0x31, 1, 1, 1},
        {"B-VOP ending at the ring's end", kRingSize - 20, 20, {0, 0, 1, 0xB6, 0xBF}, 0x1, 2, 1, 1},
        {"a GOV header, not a VOP", 0, 40, {0, 0, 1, 0xB3, 0x00}, 0x31, -1, 0, 0},
        {"a picture of its header's 5 bytes only", 8, 5, {0, 0, 1, 0xB6, 0x00}, 0x31, -1, 0, 0},
        {"the engine busy throughout", 0, 40, {0, 0, 1, 0xB6, 0x00}, 0x2001, -1, 0, 0},
        {"the engine never finishing", 0, 40, {0, 0, 1, 0xB6, 0x40}, 0x30, -1, 1, 0},
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        const struct Case *k = &cases[c];
        current = k->name;
        for (uint32_t i = 0; i < kRingSize; i++)
            ring[i] = (uint8_t)(0x5A ^ i);
        for (uint32_t i = 0; i < sizeof k->stream; i++)
            ring[(k->start + i) % kRingSize] = k->stream[i];
        for (int w = 0; w < kBlockWords; w++)
            block[w] = preset(w);
        block[kStatus] = k->status;
        mp4vestat_reg1c = 0;
        publishes = acquires = 0;

        const int result = decode_vop(block, ring, kRingSize, kRingBusAddress, k->start, k->len);
        check("result", (uint32_t)k->result, (uint32_t)result);

        // The bits the engine is given start after the 34 that were read.
        const uint32_t offset = (8 * k->start + 34) % (8 * kRingSize);
        const struct {
            const char *what;
            int word;
            uint32_t value;
        } written[] = {
            {"VLD base address (0x28)", 0x28 / 4, kRingBusAddress},
            {"VLD bit offset (0x2C)", 0x2C / 4, offset},
            {"VLD length (0x30)", 0x30 / 4, 8 * k->len - 34},
            {"VBV size (0x34)", 0x34 / 4, kRingSize},
            {"trigger (0x18)", kTrigger, 1},
        };
        for (size_t i = 0; i < sizeof written / sizeof written[0]; i++) {
            const int w = written[i].word;
            check(written[i].what, k->engineStarted ? written[i].value : preset(w), block[w]);
        }
        check("platform_publish calls", (uint32_t)k->engineStarted, (uint32_t)publishes);
        if (publishes)
            check("trigger when the stream was published", preset(kTrigger), triggerAtPublish);

        // The acknowledgement writes the whole status word back.
        check("status register", k->finished ? (k->status | 1) : k->status, block[kStatus]);
        check("mp4vestat_reg1c", k->finished ? (k->status | 1) : 0, mp4vestat_reg1c);
        check("platform_acquire calls", (uint32_t)k->finished, (uint32_t)acquires);
        if (acquires) {
            check("trigger when the output was acquired", 1, triggerAtAcquire);
            check("acknowledgement when the output was acquired", k->status | 1, ackAtAcquire);
        }
    }
    if (failures == 0)
        printf("usage example: all cases passed\n");
    return failures == 0 ? 0 : 1;
}
