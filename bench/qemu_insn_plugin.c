/* SPDX-License-Identifier: BSD-2-Clause */
/* A QEMU TCG plugin that counts the guest instructions a program executes:
 * each translated block adds its instruction count to one counter every
 * time it runs (an inline add, no callback), and the total is printed at
 * exit as "insns N" (on QEMU's log: run with -d plugin). Exact, with no
 * noise: the same program and input give the same count every time.
 *
 * Built for the host: cc -shared -fPIC (QEMU's plugin API as
 * qemu_plugin_api.h declares it). */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "qemu_plugin_api.h"

PLUGIN_EXPORT int qemu_plugin_version = 1;

/* One counter: the programs measured run on one thread. */
static uint64_t executed;

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed,
                                             qemu_plugin_tb_n_insns(tb));
}

static void finished(qemu_plugin_id_t id, void *userdata)
{
    char line[64];
    (void)id;
    (void)userdata;
    snprintf(line, sizeof line, "insns %llu\n", (unsigned long long)executed);
    qemu_plugin_outs(line);
}

PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                      char **argv)
{
    (void)info;
    (void)argc;
    (void)argv;
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
