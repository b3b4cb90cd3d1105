#!/usr/bin/env python3
"""The functions of a 32-bit MIPS object that call the C runtime's 64-bit division
helpers (__divdi3, __udivdi3, __moddi3, __umoddi3), found in its disassembly: a call
through the GOT (position-independent code) loads the symbol's slot into t9, a direct
one names the helper.

    wide-divisions.py OBJECT...
"""

import re
import subprocess
import sys

HELPERS = re.compile(r"__u?(div|mod)di3")


def calls(path):
    got = subprocess.run(["mipsel-linux-gnu-readelf", "-A", "-W", path], capture_output=True,
                         text=True).stdout
    slots = {}
    for line in got.splitlines():
        m = re.search(r"(-?\d+)\(gp\).*\s(\S+)$", line)
        if m and HELPERS.fullmatch(m.group(2).split("@")[0]):
            slots[m.group(1)] = m.group(2).split("@")[0]
    code = subprocess.run(["mipsel-linux-gnu-objdump", "-d", "-C", "--no-show-raw-insn", path],
                          capture_output=True, text=True).stdout
    found, function = {}, None
    for line in code.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            function = m.group(1)
            continue
        m = re.search(r"lw\s+t9,(-?\d+)\(gp\)", line)
        if m and m.group(1) in slots:
            found.setdefault(function, set()).add(slots[m.group(1)])
        m = re.search(r"\s(jal|bal|j|b)\s+\S+\s+<(__u?(div|mod)di3)", line)
        if m:
            found.setdefault(function, set()).add(m.group(2))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for path in sys.argv[1:]:
        found = calls(path)
        print(f"{path.rsplit('/', 1)[-1]}: {len(found)} functions call a 64-bit division helper")
        for function, helpers in sorted(found.items()):
            print(f"  {function}: {', '.join(sorted(helpers))}")


if __name__ == "__main__":
    main()
