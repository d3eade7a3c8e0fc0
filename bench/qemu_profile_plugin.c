/* SPDX-License-Identifier: BSD-2-Clause */
/* A QEMU TCG plugin that counts the guest instructions a program executes
 * by function: each translated block's runs are counted inline, and at exit
 * each block's instructions times its runs are summed by the symbol of its
 * first instruction and printed, most first, as "insns SYMBOL" lines on
 * QEMU's log (run with -d plugin). QEMU knows the symbols of the main
 * executable only: blocks of shared objects are summed by the 1 MiB region
 * they lie in ("?0x...").
 *
 * Built for the host: cc -shared -fPIC (QEMU's plugin API as
 * qemu_plugin_api.h declares it). Single-threaded programs only. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qemu_plugin_api.h"

PLUGIN_EXPORT int qemu_plugin_version = 1;

/* One record per translation; a block translated again gets another. */
struct block {
    uint64_t runs;
    uint64_t insns;
    uint64_t vaddr;
    const char *symbol;
};

enum { kMaxBlocks = 1 << 21 };
static struct block *blocks;
static size_t used;
static uint64_t lost; /* instructions of blocks past kMaxBlocks */
static int topBlocks; /* the plugin's argument blocks=N: also the N costliest blocks */

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    if (used == kMaxBlocks) {
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &lost, n);
        return;
    }
    struct block *b = &blocks[used++];
    b->insns = n;
    b->vaddr = qemu_plugin_tb_vaddr(tb);
    b->symbol = n > 0 ? qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0)) : NULL;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->runs, 1);
}

struct total {
    char name[160];
    uint64_t insns;
};

static int byName(const void *a, const void *b)
{
    return strcmp(((const struct total *)a)->name, ((const struct total *)b)->name);
}

static int byCount(const void *a, const void *b)
{
    const uint64_t x = ((const struct total *)a)->insns, y = ((const struct total *)b)->insns;
    return x < y ? 1 : x > y ? -1 : 0;
}

static void finished(qemu_plugin_id_t id, void *userdata)
{
    (void)id;
    (void)userdata;
    struct total *t = calloc(used + 1, sizeof *t);
    if (!t)
        return;
    char line[256];
    if (topBlocks > 0) {
        for (size_t i = 0; i < used; ++i) {
            snprintf(t[i].name, sizeof t[i].name, "block 0x%llx %llu insns %s",
                     (unsigned long long)blocks[i].vaddr, (unsigned long long)blocks[i].insns,
                     blocks[i].symbol ? blocks[i].symbol : "?");
            t[i].insns = blocks[i].runs * blocks[i].insns;
        }
        qsort(t, used, sizeof *t, byCount);
        for (size_t i = 0; i < used && i < (size_t)topBlocks; ++i) {
            snprintf(line, sizeof line, "insns %llu %s\n", (unsigned long long)t[i].insns,
                     t[i].name);
            qemu_plugin_outs(line);
        }
    }
    uint64_t all = lost;
    for (size_t i = 0; i < used; ++i) {
        if (blocks[i].symbol)
            snprintf(t[i].name, sizeof t[i].name, "%s", blocks[i].symbol);
        else
            snprintf(t[i].name, sizeof t[i].name, "?0x%llx",
                     (unsigned long long)(blocks[i].vaddr >> 20 << 20));
        t[i].insns = blocks[i].runs * blocks[i].insns;
        all += t[i].insns;
    }
    qsort(t, used, sizeof *t, byName);
    size_t kept = 0;
    for (size_t i = 0; i < used; ++i) {
        if (kept > 0 && strcmp(t[kept - 1].name, t[i].name) == 0)
            t[kept - 1].insns += t[i].insns;
        else
            t[kept++] = t[i];
    }
    qsort(t, kept, sizeof *t, byCount);
    snprintf(line, sizeof line, "insns %llu all\n", (unsigned long long)all);
    qemu_plugin_outs(line);
    for (size_t i = 0; i < kept && t[i].insns > 0; ++i) {
        snprintf(line, sizeof line, "insns %llu %s\n", (unsigned long long)t[i].insns, t[i].name);
        qemu_plugin_outs(line);
    }
    free(t);
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                      char **argv)
{
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "blocks=", 7) == 0)
            topBlocks = atoi(argv[i] + 7);
    }
    blocks = calloc(kMaxBlocks, sizeof *blocks);
    if (!blocks)
        return -1;
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
