#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Runs zr_insn_count under qemu-aarch64 with the counting plugin and prints
instructions per operation (see scripts/bench-aarch64.sh)."""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

SYSROOT = "/usr/aarch64-linux-gnu"
# The peeks run over many readers, as their floor does.
AT_POSITIONS = ("Mp4Showbits", "Mp4NextbitsBytealigned")


def count(plugin, exe, op, n):
    run = subprocess.run(["qemu-aarch64", "-plugin", plugin, "-d", "plugin", "-L", SYSROOT,
                          exe, op, str(n)], capture_output=True, text=True, check=True)
    m = re.search(r"^insns (\d+)$", run.stderr + run.stdout, re.M)
    if not m:
        sys.exit(f"no count for {op}: {run.stderr}")
    return int(m.group(1))


def per_operation(plugin, exe, ops, n, pool):
    jobs = {(op, k): pool.submit(count, plugin, exe, op, k * n) for op in ops for k in (1, 2)}
    return {op: (jobs[(op, 2)].result() - jobs[(op, 1)].result()) / n for op in ops}


def table(config, cost):
    print(f"\n{config}: instructions per operation")
    print(f"{'operation':<34}{'exported':>9}{'inline':>9}{'bytewise':>9}"
          f"{'/floor':>9}{'/inline':>9}{'bytewise/':>11}")
    print(f"{'':<34}{'':>9}{'':>9}{'':>9}{'':>9}{'':>9}{'exported':>11}")
    for name in ("floor/Mp4Bytealigned", "floor/Mp4Bytealigned@positions"):
        print(f"{name:<34}{cost[name]:>9.2f}")
    ops = []
    for name in cost:
        base, _, variant = name.rpartition("/")
        if variant == "exported" and base not in ops:
            ops.append(base)
    for op in ops:
        exported = cost[f"{op}/exported"]
        inline = cost.get(f"{op}/inline")
        bytewise = cost.get(f"{op}/bytewise")
        floor = cost["floor/Mp4Bytealigned@positions" if op.startswith(AT_POSITIONS)
                     else "floor/Mp4Bytealigned"]
        cells = [f"{exported:>9.2f}",
                 f"{inline:>9.2f}" if inline is not None else f"{'':>9}",
                 f"{bytewise:>9.2f}" if bytewise is not None else f"{'':>9}",
                 f"{exported / floor:>9.2f}",
                 f"{exported / inline:>9.2f}" if inline else f"{'':>9}",
                 f"{bytewise / exported:>11.2f}" if bytewise is not None else ""]
        print((f"{op:<34}" + "".join(cells)).rstrip())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugin", required=True)
    ap.add_argument("--n", type=int, default=20000)
    ap.add_argument("builds", nargs="+", help="LABEL=path/to/zr_insn_count")
    args = ap.parse_args()
    plugin = os.path.abspath(args.plugin)
    print(f"Instructions executed per operation on AArch64 under qemu-user, counted by a TCG "
          f"plugin: each operation run {args.n} and {2 * args.n} times, the difference over "
          f"{args.n}. Each loop iteration's own instructions are included, as in the floor.")
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
        for build in args.builds:
            config, _, exe = build.partition("=")
            ops = subprocess.run(["qemu-aarch64", "-L", SYSROOT, exe, "list"], capture_output=True,
                                 text=True, check=True).stdout.split("\n")
            ops = [op for op in ops if op]
            cost = per_operation(plugin, exe, ops, args.n, pool)
            calibration = cost.pop("calibration/2 instructions")
            if calibration != 2.0:
                sys.exit(f"{config}: the calibration loop counted {calibration}, not 2")
            table(config, cost)


if __name__ == "__main__":
    main()
