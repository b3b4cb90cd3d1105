#!/usr/bin/env python3
"""Instructions of one run of the grab client, per stage of its frame, or of the light
server, per part of it.

    stage-count.py callgrind CALLGRIND_OUT
    stage-count.py qemu LOG LD_DEBUG_FILE PROGRAM SYSROOT NM
    stage-count.py callgrind-server CALLGRIND_OUT
    stage-count.py qemu-server LOG LD_DEBUG_FILE PROGRAM SYSROOT NM
    stage-count.py qemu-total LOG

The floor program (bench/grab-floor) counts as the grab client does, its stripe copy as
the capture and its conversion as the sampling.

Prints one "stage count" line per stage: capture, sampling (and the delay ring), adds
(the library's cell adds), border (the library's black-border detection), send (the rest
of the library), rest (the program's other code: pacing, statistics, start-up), sim (the
simulated receiver's path redirect, which a receiver does not have) and total (all but
sim). For the server: clients (its loop, the frame read and the replies), mixer (the
control core), devices, web (the web view and libmicrohttpd), outputs (the record, the
preview), rest, and total; a part is known by the folder of the source file. qemu-total
prints only the total, every instruction the run executed.

A stage is a set of functions, known by symbol: the program's own by the source file
they come from, the library's by name or, for the border, by file. Code outside every stage (the C and C++
libraries, the loader) counts for the stage that called it; the open that the redirect
makes on the capture's behalf counts for the capture.

callgrind: a function's own cost goes to its stage, and the inclusive cost of each call
from a stage into code outside every stage goes to the caller's stage.

qemu (-d in_asm,exec,nochain): each executed block counts its instructions, as the
in_asm part of the log lists them, for the stage of its address; a block outside every
stage counts for the stage last entered on the same virtual CPU (thread). The
libraries' addresses come from the loader's LD_DEBUG=files log, the program's from the
first block qemu names after its main.
"""

import bisect
import os
import re
import subprocess
import sys

STAGES = ["capture", "sampling", "adds", "border", "send", "rest", "sim"]
INHERIT = None
OPEN_NAMES = {"open", "open64", "openat", "openat64", "fopen", "fopen64", "__open64",
              "__libc_open64", "_IO_new_fopen", "__fopen_internal"}
CAPTURE_FILES = ("grabber-capture.cpp", "grabber-hw.cpp")
SAMPLING_FILES = ("grabber-sampling.cpp",)


SERVER_STAGES = ["clients", "mixer", "devices", "web", "outputs", "rest"]
SERVER_FOLDERS = [("/halovaned/clients/", "clients"), ("/libhalovane/", "clients"),
                  ("/halovaned/control/", "mixer"), ("/halovaned/devices/", "devices"),
                  ("/halovaned/web/", "web"), ("/halovaned/outputs/", "outputs")]


def server_stage(name, source):
    """The part of the light server a function belongs to, by its source file; library
    code and code without one (libmicrohttpd) counts for its caller."""
    if not source:
        return INHERIT
    for folder, stage in SERVER_FOLDERS:
        if folder in source:
            return stage
    return "rest"


def base_name(name):
    return name.split("@")[0]


def grab_stage(name, source):
    """The stage of a function of the grab client, by the file it comes from; of the
    floor program (bench/grab-floor.cpp), by its name."""
    if source and source.endswith("/bench/grab-floor.cpp"):
        return "capture" if "CopyStripes" in name else "sampling" if "Sample" in name else "rest"
    if not source or "/src/" not in source:
        return INHERIT
    if source.endswith(CAPTURE_FILES):
        return "capture"
    if source.endswith(SAMPLING_FILES):
        return "sampling"
    return "rest"


def library_stage(name, source):
    if source and source.endswith("/blackborder.cpp"):
        return "border"
    return "adds" if "addpixelxy" in name.lower() else "send"


def object_kind(path):
    if path.endswith("/libhalovane.so"):
        return "library"
    if path.endswith(("/libsim-redirect.so", "/libslow-clock.so")):
        return "sim"
    if path.endswith(("/halovane-grab", "/grab-floor", "/halovaned")):
        return "program"
    if "/libc.so" in path or path.endswith("libc.so.6"):
        return "libc"
    return "other"


# The stages and the stage of the program's own functions: the grab client's unless main
# says the server's.
PROGRAM_STAGE = [grab_stage]


def stage_of(kind, name, source):
    if kind == "program":
        return PROGRAM_STAGE[0](name, source)
    if kind == "library":
        return library_stage(name, source)
    if kind == "sim":
        return "sim"
    return INHERIT


# ---- callgrind -------------------------------------------------------------------

def callgrind(path):
    names = {"ob": {}, "fl": {}, "fn": {}}
    group = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl",
             "cfl": "fl", "fn": "fn", "cfn": "fn"}
    own = {}  # (object, function) -> own cost
    calls = []  # (caller, callee, inclusive cost)
    source = {}  # (object, function) -> its file
    ob = fl = fn = None
    cob = cfn = None
    in_call = False
    with open(path, errors="replace") as f:
        for line in f:
            if not line or line[0] == "#" or line == "\n":
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                if in_call:
                    calls.append(((ob, fn), (cob or ob, cfn), cost))
                    in_call = False
                    cob = None
                else:
                    key = (ob, fn)
                    own[key] = own.get(key, 0) + cost
                continue
            key, _, value = line.rstrip("\n").partition("=")
            if key in group:
                table = names[group[key]]
                m = re.match(r"\((\d+)\)\s?(.*)", value)
                if m:
                    ident, text = m.group(1), m.group(2)
                    if text:
                        table[ident] = text
                    value = table.get(ident, "")
                if key == "ob":
                    ob = value
                elif key == "fl":
                    fl = value
                elif key == "fn":
                    fn = value
                    source.setdefault((ob, fn), fl)
                elif key == "cob":
                    cob = value
                elif key == "cfn":
                    cfn = value
            elif key == "calls":
                in_call = True

    def stage(fkey):
        return stage_of(object_kind(fkey[0] or ""), fkey[1] or "", source.get(fkey))

    # A call into code outside every stage counts for the caller with what that code does
    # itself, not with the stage functions it calls back (libmicrohttpd's callbacks, a
    # thread's start), which count as their own: the share of its inclusive cost that
    # is its own work, over every call made to it, found by a few rounds.
    inclusive = dict(own)
    for caller, _, cost in calls:
        inclusive[caller] = inclusive.get(caller, 0) + cost
    share = dict.fromkeys(inclusive, 1.0)
    for _ in range(20):
        pure = {f: own.get(f, 0) for f in inclusive if stage(f) is INHERIT}
        for caller, callee, cost in calls:
            if caller in pure and stage(callee) is INHERIT:
                pure[caller] += cost * share.get(callee, 1.0)
        for f, p in pure.items():
            share[f] = p / inclusive[f] if inclusive[f] else 1.0

    totals = dict.fromkeys(STAGES + SERVER_STAGES, 0)
    for fkey, cost in own.items():
        s = stage(fkey)
        if s:
            totals[s] += cost
    for caller, callee, cost in calls:
        s, t = stage(caller), stage(callee)
        if t is not INHERIT:
            continue  # counted as its own function
        cost = round(cost * share.get(callee, 1.0))
        if s == "sim":
            if object_kind(callee[0] or "") == "libc" and base_name(callee[1] or "") in OPEN_NAMES:
                totals["capture"] += cost
            else:
                totals["sim"] += cost
        elif s:
            totals[s] += cost
    return totals


# ---- qemu ------------------------------------------------------------------------

class CRanges:
    """Address ranges, each with its stage (INHERIT, a stage, or "open")."""

    def __init__(self):
        self.starts, self.ends, self.stages = [], [], []
        self.pending = []

    def add(self, start, end, stage):
        self.pending.append((start, end, stage))

    def seal(self):
        rows = sorted(list(zip(self.starts, self.ends, self.stages)) + self.pending)
        self.pending = []
        self.starts = [r[0] for r in rows]
        self.ends = [r[1] for r in rows]
        self.stages = [r[2] for r in rows]

    def find(self, address):
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0 and address < self.ends[i]:
            return True, self.stages[i]
        return False, INHERIT


def symbols(nm, path, dynamic=False, lines=False):
    """(value, size, name, file) of the defined functions of an object."""
    args = [nm, "-S", "--defined-only", "-C"]
    if dynamic:
        args.append("-D")
    if lines:
        args.append("-l")
    out = subprocess.run(args + [path], capture_output=True, text=True).stdout
    result = []
    for row in out.splitlines():
        head, _, where = row.partition("\t")
        parts = head.split(None, 3)
        if len(parts) < 4 or parts[2] not in "tTwWiI":
            continue
        result.append((int(parts[0], 16), int(parts[1], 16), parts[3],
                       where.rsplit(":", 1)[0] if where else ""))
    return result


def loaded_objects(ld_debug):
    """Soname or path -> load base, from the loader's LD_DEBUG=files lines."""
    bases = {}
    current = None
    with open(ld_debug, errors="replace") as f:
        for line in f:
            m = re.search(r"file=(\S+) \[\d+\];\s+generating link map", line)
            if m:
                current = m.group(1)
                continue
            m = re.search(r"base: (0x[0-9a-f]+)\s+size: (0x[0-9a-f]+)", line)
            if m and current:
                bases[current] = (int(m.group(1), 16), int(m.group(2), 16))
                current = None
    return bases


def object_path(name, program, sysroot):
    if "/" in name:
        return name
    if name.startswith("libhalovane"):
        # Beside the program, or one folder up: the build's top for bench/'s programs.
        folder = program.rsplit("/", 1)[0]
        for candidate in (folder + "/" + name, folder.rsplit("/", 1)[0] + "/" + name):
            if os.path.exists(candidate):
                return candidate
        return name
    for folder in ("/lib/", "/usr/lib/"):
        candidate = sysroot + folder + name
        try:
            open(candidate).close()
            return candidate
        except OSError:
            pass
    return name


def qemu(log, ld_debug, program, sysroot, nm):
    ranges = CRanges()
    for name, (base, size) in loaded_objects(ld_debug).items():
        path = object_path(name, program, sysroot)
        kind = object_kind(path)
        if kind == "sim":
            ranges.add(base, base + size, "sim")
        elif kind == "library":
            for value, length, symbol, source in symbols(nm, path, lines=True):
                ranges.add(base + value, base + value + length, library_stage(symbol, source))
        elif kind == "libc":
            for value, length, symbol, _ in symbols(nm, path, dynamic=True):
                if base_name(symbol) in OPEN_NAMES:
                    ranges.add(base + value, base + value + length, "open")
    ranges.seal()
    program_symbols = symbols(nm, program, lines=True)
    by_name = {}
    for value, length, symbol, source in program_symbols:
        by_name.setdefault(symbol, value)
    program_base = None

    blocks = {}  # pc -> (instructions, stage or INHERIT or "open")
    current = {}  # cpu -> stage
    before_sim = {}
    totals = dict.fromkeys(STAGES + SERVER_STAGES, 0)
    for event in qemu_events(log):
        if event[0] == "block":
            _, pc, count, symbol = event
            if program_base is None and symbol == "main":
                base = pc - by_name[symbol]
                if base % 4096 == 0:
                    program_base = base
                    for value, length, name, source in program_symbols:
                        stage = PROGRAM_STAGE[0](name, source)
                        if stage:
                            ranges.add(base + value, base + value + length, stage)
                    ranges.seal()
            blocks[pc] = (count, ranges.find(pc)[1])
            continue
        _, cpu, pc = event
        block = blocks.get(pc)
        if block is None:
            continue
        n, stage = block
        now = current.get(cpu)
        if stage == "open":
            stage = before_sim.get(cpu) if now == "sim" else INHERIT
            if stage:
                current[cpu] = stage
                now = stage
        elif stage == "sim":
            if now != "sim":
                before_sim[cpu] = now
            current[cpu] = now = "sim"
        elif stage:
            current[cpu] = now = stage
        if now:
            totals[now] += n
    return totals


def qemu_events(log):
    """The log's blocks, each once as qemu translates it ("block", pc, instructions,
    symbol), and each run of one ("exec", cpu, pc), in the log's order."""
    pc, count, symbol = None, 0, None
    with open(log, errors="replace") as f:
        for line in f:
            if line.startswith("Trace "):
                colon = line.index(":")
                bracket = line.index("[", colon)
                fields = line[bracket + 1:line.index("]", bracket)].split("/")
                yield "exec", line[6:colon], int(fields[1], 16)
            elif line.startswith("IN:"):
                pc, count, symbol = None, 0, line[3:].strip()
            elif line.startswith("0x"):
                if count == 0:
                    pc = int(line[:line.index(":")], 16)
                count += 1
            elif line == "\n" and pc is not None:
                yield "block", pc, count, symbol
                pc = None


def qemu_total(log):
    """Every guest instruction of a run: each executed block's length, as in_asm lists it."""
    blocks, total = {}, 0
    for event in qemu_events(log):
        if event[0] == "block":
            blocks[event[1]] = event[2]
        else:
            total += blocks.get(event[2], 0)
    return total


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    stages = STAGES
    if mode.endswith("-server"):
        PROGRAM_STAGE[0] = server_stage
        stages = SERVER_STAGES
        mode = mode[:-len("-server")]
    if len(sys.argv) == 3 and mode == "qemu-total":
        print("total", qemu_total(sys.argv[2]))
        return
    if len(sys.argv) == 3 and mode == "callgrind":
        totals = callgrind(sys.argv[2])
    elif len(sys.argv) == 7 and mode == "qemu":
        totals = qemu(*sys.argv[2:])
    else:
        sys.exit(__doc__)
    for stage in stages:
        print(stage, totals[stage])
    print("total", sum(totals[s] for s in stages if s != "sim"))


if __name__ == "__main__":
    main()
