#!/usr/bin/env python3
"""Checks the include graph of src/.

1. No file of the machine (src/cpu, machine, chips, video, sound, floppy,
   snapshot) includes anything from src/shell or src/host/sdl: the machine
   never reaches the settings, the menus or the window.
2. No two modules include each other, directly or round a circle. A module is
   a header with its source file (foo.h and foo.cpp); a private header
   foo_internal.h belongs to module foo. Two pairs are allowed (ALLOWED_PAIRS).

Usage: include_rules.py SRC_DIR. Prints each fault and exits 1 when one is found.
"""
import os
import re
import sys

MACHINE_FOLDERS = ("cpu", "bus", "board", "chips", "video", "sound", "floppy", "snapshot")
FORBIDDEN = ("shell/", "host/sdl/")
# Pairs that stay one unit: the memory map installs the I/O area's handlers
# and the I/O bus reaches memory; the image loader calls the FDI decoder,
# which fills the loader's image record.
ALLOWED_PAIRS = ({"bus/io_bus", "bus/memory"}, {"floppy/disk_image", "floppy/fdi"})
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def module_of(relative):
    stem = os.path.splitext(relative)[0]
    return stem[: -len("_internal")] if stem.endswith("_internal") else stem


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
    for source, number, target in includes:
        if source.split("/")[0] in MACHINE_FOLDERS and target.startswith(FORBIDDEN):
            print(f"{source}:{number}: the machine includes {target}")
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
