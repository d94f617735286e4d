#!/usr/bin/env python3
"""Checks the include graph of src/.

1. Includes run one way, down the layers:
     base    the field-list visitors every machine record is described
             with (no state of their own)
     ports   platform/ and the host table the machine reads through (the
             host/ headers of devices, clock, input and message boxes)
     records the machine record and the record types of its chips, which
             every layer from the CPU up reaches (types and the one
             instance, no code of the chips)
     cpu     the 68000 core, whose region tables the memory map fills
     bus     memory map, I/O page tables, frame constants, configuration
     chips   MFP, ACIAs and keyboard processor, Blitter, Shifter and
             renderer, sound, floppy, host drive
     board   scheduler, reset, machine building, snapshots
     host    the frame driver and everything around it: shell, the SDL,
             headless and web hosts, capture, debugger
   A file includes files of its own layer or of lower ones only; the board
   reaches the host through frameEndHooks.host alone.
2. No two modules include each other, directly or round a circle. A module is
   a header with its source file (foo.h and foo.cpp); a private header
   foo_internal.h belongs to module foo. Two pairs are allowed (ALLOWED_PAIRS).

Usage: include_rules.py SRC_DIR. Prints each fault and exits 1 when one is found.
"""
import os
import re
import sys

LAYERS = ("base", "ports", "records", "cpu", "bus", "chips", "board", "host")
FOLDER_LAYER = {
    "base": "base",
    "platform": "ports",
    "records": "records",
    "cpu": "cpu",
    "bus": "bus",
    "chips": "chips",
    "video": "chips",
    "sound": "chips",
    "floppy": "chips",
    "hostdrive": "chips",
    "board": "board",
    "snapshot": "board",
    "shell": "host",
    "host": "host",
    "capture": "host",
    "debugger": "host",
}
# Modules of src/host that are the host table itself, not a host: the
# keyboard processor reads keys and the clock through them and the sound
# output writes the device.
PORT_MODULES = {"host/host", "host/host_display", "host/host_sound", "host/host_dialogs",
                "host/input"}
# Pairs that stay one unit: the memory map installs the I/O area's handlers
# and the I/O bus reaches memory; the image loader calls the FDI decoder,
# which fills the loader's image record.
ALLOWED_PAIRS = ({"bus/io_bus", "bus/memory"}, {"floppy/disk_image", "floppy/fdi"})
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def module_of(relative):
    stem = os.path.splitext(relative)[0]
    return stem[: -len("_internal")] if stem.endswith("_internal") else stem


def layer_of(relative):
    """Index in LAYERS of a file's layer, or None for a folder outside them."""
    if module_of(relative) in PORT_MODULES:
        return LAYERS.index("ports")
    layer = FOLDER_LAYER.get(relative.split("/")[0])
    return None if layer is None else LAYERS.index(layer)


def read_includes(root):
    """(file, line number, included path relative to root) for every quoted include."""
    found = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    beside = os.path.normpath(os.path.join(os.path.dirname(relative), target))
                    if os.path.exists(os.path.join(root, beside)):
                        target = beside.replace(os.sep, "/")
                    elif not os.path.exists(os.path.join(root, target)):
                        continue  # generated or outside src/
                    found.append((relative, number, target))
    return found


def cycles(edges):
    """Strongly connected groups of more than one module (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return groups


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print(__doc__.strip().splitlines()[-1])
        return 2
    root = sys.argv[1]
    includes = read_includes(root)
    faults = 0
    for relative in sorted({source for source, _, _ in includes}):
        if "/" in relative and layer_of(relative) is None:
            print(f"{relative}: in no layer (add its folder to FOLDER_LAYER)")
            faults += 1
    for source, number, target in includes:
        below, above = layer_of(source), layer_of(target)
        if below is not None and above is not None and above > below:
            print(f"{source}:{number}: includes {target} upward "
                  f"({LAYERS[below]} -> {LAYERS[above]})")
            faults += 1
    edges = {}
    for source, _, target in includes:
        a, b = module_of(source), module_of(target)
        if a != b:
            edges.setdefault(a, set()).add(b)
    for group in cycles(edges):
        if set(group) in ALLOWED_PAIRS:
            continue
        print("modules that include each other: " + " <-> ".join(group))
        for a in group:
            for b in sorted(edges.get(a, ())):
                if b in group:
                    print(f"  {a} -> {b}")
        faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
