#!/usr/bin/env python3
"""Writes toolkit/core/display_width_table.inc: the code points a terminal gives other than one
column, as sorted, merged {first, last, width} rows, from the Unicode Character Database
files of Debian's unicode-data package.

  scripts/gen-display-width.py [--ucd DIR] [--out FILE]

Run it by hand after the package moves to a new Unicode version, and commit the table.

The rules, first match wins:
  0  general category Mn or Me: a combining mark sits on the character before it;
  0  general category Cf (zero width space, joiners, marks of direction, word joiner,
     BOM, tags), except the prepended concatenation marks (PropList.txt), which are drawn
     in front of the digits they span, and U+00AD SOFT HYPHEN, which a terminal breaks no
     line at and so shows as a hyphen;
  0  Hangul_Syllable_Type V or T: a conjoining vowel or final consonant joins the leading
     consonant before it into one syllable block, which that consonant's two columns hold;
  0  a reserved code point that is Default_Ignorable_Code_Point: the data keeps these for
     invisible characters, and a program that does not know one yet is to show nothing;
  2  East_Asian_Width W or F;
  1  everything else.
The Hangul fillers U+115F, U+3164 and U+FFA0 are default-ignorable too, but stand for a
missing jamo and are shown as a blank block of their East Asian width.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CODE_POINTS = 0x110000
SOFT_HYPHEN = 0x00AD


def data_lines(path):
    """(first, last, fields) of each data line of a UCD property file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            first, _, last = fields[0].partition("..")
            yield int(first, 16), int(last or first, 16), fields[1:]


def header_version(path):
    """The version in a property file's first line, "# Name-15.0.0.txt"."""
    with open(path, encoding="utf-8") as f:
        m = re.match(r"#\s*\S+-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not m:
        sys.exit("%s: no version in the first line" % path)
    return m.group(1)


def readme_version(path):
    """UnicodeData.txt has no header; the ReadMe.txt beside it names its version."""
    with open(path, encoding="utf-8") as f:
        m = re.search(r"for Version (\d+\.\d+\.\d+) of the Unicode Standard", f.read())
    if not m:
        sys.exit("%s: no version" % path)
    return m.group(1)


def general_categories(path):
    """The general category of every code point; None where unassigned."""
    gc = [None] * CODE_POINTS
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp, name, cat = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            start = first if name.endswith(", Last>") else cp
            first = None
            for c in range(start, cp + 1):
                gc[c] = cat
    return gc


def with_property(path, name):
    """The code points that have the binary property name in the file."""
    out = set()
    for first, last, fields in data_lines(path):
        if fields[0] == name:
            out.update(range(first, last + 1))
    return out


def widths(ucd):
    gc = general_categories(os.path.join(ucd, "UnicodeData.txt"))
    prepended = with_property(os.path.join(ucd, "PropList.txt"), "Prepended_Concatenation_Mark")
    ignorable = with_property(os.path.join(ucd, "DerivedCoreProperties.txt"),
                              "Default_Ignorable_Code_Point")
    jamo = set()
    for first, last, fields in data_lines(os.path.join(ucd, "HangulSyllableType.txt")):
        if fields[0] in ("V", "T"):
            jamo.update(range(first, last + 1))
    wide = set()
    for first, last, fields in data_lines(os.path.join(ucd, "EastAsianWidth.txt")):
        if fields[0] in ("W", "F"):
            wide.update(range(first, last + 1))

    w = [1] * CODE_POINTS
    for cp in range(CODE_POINTS):
        cat = gc[cp]
        if cat in ("Mn", "Me"):
            w[cp] = 0
        elif cat == "Cf" and cp not in prepended and cp != SOFT_HYPHEN:
            w[cp] = 0
        elif cp in jamo:
            w[cp] = 0
        elif cat is None and cp in ignorable:
            w[cp] = 0
        elif cp in wide:
            w[cp] = 2
    return w


def ranges(w):
    """Sorted, merged (first, last, width) runs of the widths other than 1."""
    out = []
    for cp, width in enumerate(w):
        if width == 1:
            continue
        if out and out[-1][1] == cp - 1 and out[-1][2] == width:
            out[-1][1] = cp
        else:
            out.append([cp, cp, width])
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--ucd", default="/usr/share/unicode",
                    help="the folder of the UCD files (Debian's unicode-data)")
    ap.add_argument("--out", default=os.path.join(HERE, "..", "toolkit", "core",
                                                  "display_width_table.inc"))
    args = ap.parse_args()

    versions = {readme_version(os.path.join(args.ucd, "ReadMe.txt"))}
    for name in ("EastAsianWidth", "PropList", "DerivedCoreProperties", "HangulSyllableType"):
        versions.add(header_version(os.path.join(args.ucd, name + ".txt")))
    if len(versions) != 1:
        sys.exit("the UCD files are of different versions: %s" % ", ".join(sorted(versions)))
    version = versions.pop()

    rows = ranges(widths(args.ucd))
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write("// Generated by scripts/gen-display-width.py from the Unicode Character "
                "Database\n")
        f.write("// %s (Debian's unicode-data); do not edit by hand, run the script again.\n"
                % version)
        f.write("// {first, last, width} of every code point whose width is not 1, sorted "
                "and merged.\n")
        for first, last, width in rows:
            f.write("{0x%04X, 0x%04X, %d},\n" % (first, last, width))
    print("%s: %d ranges, Unicode %s" % (os.path.normpath(args.out), len(rows), version))


if __name__ == "__main__":
    main()
