#!/usr/bin/env python3
"""Prints how many tests of a ctest run were skipped and why, from its JUnit file.

    scripts/skipped-tests.py RESULTS.xml [TITLE]

The first line reads "Skipped tests: N"; then one line per reason, with its count and
the first test it names. A reason is the message that GoogleTest prints after
"Skipped"; a test skipped by ctest itself gives ctest's own words.
"""
import collections
import sys
import xml.etree.ElementTree as ET


def reason_of(case):
    output = case.findtext("system-out") or ""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines) and lines[i + 1].strip():
            return lines[i + 1].strip()
    skipped = case.find("skipped")
    message = skipped.get("message") if skipped is not None else None
    return message or "no reason given"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as e:
        sys.exit(f"skipped-tests.py: cannot read {sys.argv[1]}: {e}")
    reasons = collections.OrderedDict()
    for case in root.iter("testcase"):
        if case.find("skipped") is None and case.get("status") not in ("notrun", "disabled"):
            continue
        reasons.setdefault(reason_of(case), []).append(case.get("name", "?"))
    title = f" ({sys.argv[2]})" if len(sys.argv) > 2 else ""
    total = sum(len(names) for names in reasons.values())
    print(f"Skipped tests: {total}{title}")
    for reason, names in sorted(reasons.items(), key=lambda r: -len(r[1])):
        print(f"  {len(names):4d}  {reason}  (e.g. {names[0]})")


if __name__ == "__main__":
    main()
