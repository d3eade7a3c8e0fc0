#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""scripts/ctest_summary.py CONFIG=RESULTS.xml ...: what ran where.

Reads the JUnit files that `ctest --output-junit` wrote, one per
configuration, and prints for each: how many entries passed, failed and were
skipped, and every skipped entry with the reason its output gives (for a
GoogleTest entry, each skipped case and its message; these entries exit with
the skip code when any of their cases was skipped and none failed). Lines of
the form "NAME: ... identical (sha256 HASH)" that an entry prints (the
comparison of the register access logs) are listed too, so that the same
hash shows up under every configuration.
"""
import re
import sys
import xml.etree.ElementTree as ET


def skipped_cases(output):
    """(case, reason) for each GoogleTest case skipped in `output`."""
    cases = []
    lines = output.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"\[  SKIPPED \] (\S+) \(\d+ ms\)$", line)
        if not m:
            continue
        # GoogleTest prints "file:line: Skipped", then the message, then
        # this line.
        reason = []
        j = i - 1
        while j >= 0 and not re.search(r": Skipped$", lines[j]) and not lines[j].startswith("["):
            reason.insert(0, lines[j].strip())
            j -= 1
        cases.append((m.group(1), " ".join(r for r in reason if r)))
    return cases


def other_reason(output, message):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for line in lines:
        if re.match(r"SKIP(PED)?\b", line.upper()):
            return line
    # Else the last line the entry printed, then ctest's own word.
    return lines[-1] if lines else message or "(no reason printed)"


def summarize(config, path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"{config}: no results ({e})")
        return
    passed, failed, skipped, digests = [], [], [], []
    for case in root.iter("testcase"):
        name = case.get("name")
        out = case.findtext("system-out") or ""
        status = case.get("status")
        skip = case.find("skipped")
        if skip is not None or status == "notrun":
            skipped.append((name, out, skip.get("message") if skip is not None else ""))
        elif case.find("failure") is not None or status == "fail":
            failed.append(name)
        else:
            passed.append(name)
        for line in out.splitlines():
            m = re.search(r"(\S+): (\d+) operations, identical \(sha256 ([0-9a-f]+)\)", line)
            if m:
                digests.append(f"{m.group(1)} {m.group(3)[:16]} ({m.group(2)} operations)")
    print(f"{config}: {len(passed)} passed, {len(failed)} failed, {len(skipped)} skipped")
    for name in failed:
        print(f"  FAILED  {name}")
    for name, out, message in skipped:
        cases = skipped_cases(out)
        if cases:
            ran = len(re.findall(r"^\[       OK \]", out, re.M))
            print(f"  SKIPPED {name}: {len(cases)} case(s) skipped, {ran} passed")
            for case_name, reason in cases:
                print(f"          {case_name}: {reason}")
        else:
            print(f"  SKIPPED {name}: {other_reason(out, message)}")
    for d in digests:
        print(f"  logs    {d}")


def main():
    print("=== summary: what ran where")
    for arg in sys.argv[1:]:
        config, _, path = arg.partition("=")
        summarize(config, path)


if __name__ == "__main__":
    main()
