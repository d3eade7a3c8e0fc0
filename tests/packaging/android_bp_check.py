#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Android.bp against the CMake build.

  android_bp_check.py SOURCE_DIR GENERATED_CODES_DIR

The genrule must list every code list of src/tables/codes as an output, and
its command, run the way Soong runs it (bash, $(in), $(genDir), $$ for $),
must give byte for byte the .inc files that the CMake build embedded. The
library module must carry the flags that the build depends on. The package
module, first in the file, must apply the licence module to every module; that
one must name LICENSE, whose text must be the BSD 2-clause licence its kind
says.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def module(text, kind):
    m = re.search(r'^%s\s*\{(.*?)^\}' % kind, text, re.S | re.M)
    if not m:
        sys.exit('Android.bp: no %s module' % kind)
    return m.group(1)


def strings(body, prop):
    """The string literals of a property: a list, or literals joined by +."""
    m = re.search(r'^\s*%s\s*:\s*(\[.*?\]|(?:"(?:[^"\\]|\\.)*"\s*\+?\s*)+)' % prop, body, re.S | re.M)
    if not m:
        sys.exit('Android.bp: no property %s' % prop)
    return [json.loads(s) for s in re.findall(r'"(?:[^"\\]|\\.)*"', m.group(1))]


def license_failures(bp, source):
    failures = []
    first = re.search(r'^(\w+)\s*\{', bp, re.M)
    if not first or first.group(1) != 'package':
        failures.append('the first module is %s, not package' % (first.group(1) if first else None))
    lic = module(bp, 'license')
    name = strings(lic, 'name')
    if strings(module(bp, 'package'), 'default_applicable_licenses') != name:
        failures.append('package default_applicable_licenses is not the license module %s' % name)
    if strings(lic, 'visibility') != [':__subpackages__']:
        failures.append('license visibility: %s' % strings(lic, 'visibility'))
    if strings(lic, 'license_kinds') != ['SPDX-license-identifier-BSD-2-Clause']:
        failures.append('license_kinds: %s' % strings(lic, 'license_kinds'))
    if strings(lic, 'license_text') != ['LICENSE']:
        failures.append('license_text: %s' % strings(lic, 'license_text'))
    try:
        with open(os.path.join(source, 'LICENSE')) as f:
            text = ' '.join(f.read().split())
    except OSError as e:
        return failures + ['LICENSE: %s' % e]
    # The two conditions, and not the third of the 3-clause licence.
    for clause in ('Redistributions of source code must retain the above copyright notice',
                   'Redistributions in binary form must reproduce the above copyright notice'):
        if clause not in text:
            failures.append('LICENSE lacks the condition "%s"' % clause)
    if 'Neither the name' in text:
        failures.append('LICENSE has a third condition: not the 2-clause licence')
    if not re.search(r'Copyright \(c\) \d{4}', text):
        failures.append('LICENSE has no copyright line')
    return failures


def main():
    source, generated = sys.argv[1], sys.argv[2]
    with open(os.path.join(source, 'Android.bp')) as f:
        bp = re.sub(r'//[^\n]*', '', f.read())
    failures = []

    gen = module(bp, 'genrule')
    codes_dir = os.path.join(source, 'src', 'tables', 'codes')
    lists = sorted(n for n in os.listdir(codes_dir) if n.endswith('.tsv'))
    if strings(gen, 'srcs') != ['src/tables/codes/*.tsv']:
        failures.append('genrule srcs: %s' % strings(gen, 'srcs'))
    outs = strings(gen, 'out')
    want = ['codes/%s.inc' % n for n in lists]
    if sorted(outs) != want:
        failures.append('genrule out: missing %s, extra %s' %
                        (sorted(set(want) - set(outs)), sorted(set(outs) - set(want))))

    cmd = ''.join(strings(gen, 'cmd'))
    with tempfile.TemporaryDirectory() as gen_dir:
        ins = ' '.join(os.path.join('src', 'tables', 'codes', n) for n in lists)
        shell = (cmd.replace('$$', '\0').replace('$(in)', ins).replace('$(genDir)', gen_dir)
                 .replace('$(out)', ' '.join(os.path.join(gen_dir, o) for o in outs))
                 .replace('\0', '$'))
        run = subprocess.run(['bash', '-c', shell], cwd=source, capture_output=True, text=True)
        if run.returncode != 0:
            failures.append('genrule cmd failed (%d): %s\n%s' % (run.returncode, shell, run.stderr))
        for n in lists:
            made = os.path.join(gen_dir, 'codes', n + '.inc')
            ref = os.path.join(generated, n + '.inc')
            if not os.path.exists(made):
                failures.append('genrule cmd made no %s' % made)
                continue
            with open(made, 'rb') as a, open(ref, 'rb') as b:
                if a.read() != b.read():
                    failures.append('codes/%s.inc: genrule output differs from the CMake build\'s %s' % (n, ref))

    lib = module(bp, 'cc_library_shared')
    if strings(lib, 'name') != ['libzrmpeg4base']:
        failures.append('cc_library_shared name: %s' % strings(lib, 'name'))
    flags = strings(lib, 'cflags') + strings(lib, 'cppflags')
    for needed in ('-fsemantic-interposition', '-fno-plt', '-fvisibility=hidden', '-fno-exceptions'):
        if needed not in flags:
            failures.append('cc_library_shared lacks %s' % needed)
    for needed in ('-Wl,-z,relro', '-Wl,-z,now'):
        if needed not in strings(lib, 'ldflags'):
            failures.append('cc_library_shared ldflags lack %s' % needed)
    arm64 = re.search(r'^\s*arch\s*:\s*\{.*?^\s*arm64\s*:\s*\{(.*?)\}', lib, re.S | re.M)
    if not arm64 or '-mbranch-protection=standard' not in strings(arm64.group(1), 'cflags'):
        failures.append('cc_library_shared lacks -mbranch-protection=standard for arm64')
    if not any(f.startswith('-fconstexpr-steps=') for f in flags):
        failures.append('cc_library_shared lacks -fconstexpr-steps= (the table builders need it)')
    if 'libzrmpeg4base_code_lists' not in strings(lib, 'generated_headers'):
        failures.append('cc_library_shared does not use the code-list genrule')

    failures += license_failures(bp, source)

    for f in failures:
        print('FAIL:', f)
    print('Android.bp: %d code lists, %d failed checks' % (len(lists), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
