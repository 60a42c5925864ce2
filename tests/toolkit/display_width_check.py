#!/usr/bin/env python3
"""Compares bk_display_width of every code point with Python's own Unicode database.

Runs display_width_dump (the Windows build's under Wine), which prints "XXXX width" for
each code point but the surrogates, and checks each against unicodedata: 0 for the general
categories Mn and Me, for Cf but the prepended concatenation marks and the soft hyphen,
and for the conjoining Hangul vowels and final consonants (by their names); otherwise 2
for East_Asian_Width W and F, 1 for the rest. Python's Unicode version may be older than
the table's, so the code points Python holds unassigned (Cn) are skipped.
"""

import argparse
import re
import subprocess
import sys
import unicodedata

# Cf characters that are drawn: each spans the digits after it.
PREPENDED_CONCATENATION_MARKS = set(range(0x0600, 0x0606)) | {
    0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2, 0x110BD, 0x110CD}
SOFT_HYPHEN = 0x00AD
CONJOINING_JAMO = ("HANGUL JUNGSEONG ", "HANGUL JONGSEONG ")


def expected(cp):
    """The width of cp by Python's database, or None when Python holds it unassigned."""
    ch = chr(cp)
    cat = unicodedata.category(ch)
    if cat == "Cn":
        return None
    if cat in ("Mn", "Me"):
        return 0
    if cat == "Cf" and cp not in PREPENDED_CONCATENATION_MARKS and cp != SOFT_HYPHEN:
        return 0
    if unicodedata.name(ch, "").startswith(CONJOINING_JAMO):
        return 0
    if unicodedata.east_asian_width(ch) in ("W", "F"):
        return 2
    return 1


def table_version(path):
    with open(path, encoding="utf-8") as f:
        m = re.search(r"Unicode Character Database\s*(?://\s*)?(\d+\.\d+\.\d+)", f.read(400))
    return m.group(1) if m else "unknown"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump", required=True, nargs="+",
                    help="the display_width_dump program, after the wrapper that runs it")
    ap.add_argument("--table", required=True, help="toolkit/core/display_width_table.inc")
    args = ap.parse_args()

    print("table: Unicode %s; Python %s: Unicode %s" % (
        table_version(args.table), sys.version.split()[0], unicodedata.unidata_version))
    run = subprocess.run(args.dump, stdout=subprocess.PIPE, check=False)
    if run.returncode != 0:
        print("%s exited %d" % (" ".join(args.dump), run.returncode))
        print("display_width_check: 0 passed, 1 failed")
        return 1

    want_cps = [cp for cp in range(0x110000) if not 0xD800 <= cp <= 0xDFFF]
    lines = run.stdout.decode("ascii").splitlines()
    passed = compared = skipped = 0
    mismatches = []  # each a failure: a code point, or the dump's own form
    if len(lines) != len(want_cps):
        mismatches.append("the dump has %d lines, not %d" % (len(lines), len(want_cps)))
    for cp, line in zip(want_cps, lines):
        fields = line.split()
        if len(fields) != 2 or int(fields[0], 16) != cp:
            mismatches.append("line %r where U+%04X was due" % (line, cp))
            break
        want = expected(cp)
        if want is None:
            skipped += 1
            continue
        got = int(fields[1])
        compared += 1
        if got == want:
            passed += 1
        else:
            mismatches.append("U+%04X %s (%s, East_Asian_Width %s): %d, Python says %d" % (
                cp, unicodedata.name(chr(cp), "<no name>"), unicodedata.category(chr(cp)),
                unicodedata.east_asian_width(chr(cp)), got, want))

    print("%d code points compared, %d unassigned in Python's database skipped" % (
        compared, skipped))
    for m in mismatches[:100]:
        print("  " + m)
    if len(mismatches) > 100:
        print("  ... and %d more" % (len(mismatches) - 100))
    failed = len(mismatches)
    print("display_width_check: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
