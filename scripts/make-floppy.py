#!/usr/bin/env python3
"""Writes a double-sided 720 KB FAT12 floppy image holding files, for runs of
real programs: make-floppy.py OUT.st [ST_PATH=HOST_FILE ...], where ST_PATH is
an 8.3 path such as AUTO/FAKE.PRG (folders are made as needed)."""
import struct
import sys

SECTOR = 512
SECTORS = 80 * 2 * 9
CLUSTER = 2 * SECTOR
FAT_SECTORS = 3
ROOT_ENTRIES = 112
DATA_START = 1 + 2 * FAT_SECTORS + ROOT_ENTRIES * 32 // SECTOR
CLUSTERS = (SECTORS - DATA_START) // 2


def short_name(name):
    base, _, ext = name.upper().partition(".")
    if not base or len(base) > 8 or len(ext) > 3 or "." in ext:
        sys.exit(f"make-floppy: {name} is not an 8.3 name")
    return base.ljust(8).encode("ascii") + ext.ljust(3).encode("ascii")


def entry(name, attr, cluster, size):
    # "." and ".." stand as they are; 12:00 on 1 January 1990, so listings
    # show a plain date
    raw = name.ljust(11).encode("ascii") if name.startswith(".") else short_name(name)
    return struct.pack("<11sB10sHHHI", raw, attr, b"", 0x6000, 0x1421, cluster, size)


class Floppy:
    def __init__(self):
        self.image = bytearray(SECTORS * SECTOR)
        self.fat = [0xFF9, 0xFFF] + [0] * CLUSTERS
        self.next_cluster = 2
        self.root = []  # (name, attr, cluster, size)
        self.dirs = {}  # upper-case path -> (first cluster, entries)

    def allocate(self, data):
        if not data:
            return 0
        count = (len(data) + CLUSTER - 1) // CLUSTER
        first = self.next_cluster
        if first + count > CLUSTERS + 2:
            sys.exit("make-floppy: the files do not fit on a 720 KB disk")
        for c in range(first, first + count):
            self.fat[c] = c + 1 if c + 1 < first + count else 0xFFF
        offset = (DATA_START + (first - 2) * 2) * SECTOR
        self.image[offset:offset + len(data)] = data
        self.next_cluster += count
        return first

    def folder(self, path):
        """Entries list of a folder, made (one cluster, 32 entries) when new."""
        if not path:
            return self.root, 0
        key = "/".join(path).upper()
        if key not in self.dirs:
            parent, parent_cluster = self.folder(path[:-1])
            cluster = self.allocate(bytes(CLUSTER))
            entries = [(".", 0x10, cluster, 0), ("..", 0x10, parent_cluster, 0)]
            self.dirs[key] = (cluster, entries)
            parent.append((path[-1], 0x10, cluster, 0))
        cluster, entries = self.dirs[key]
        return entries, cluster

    def add(self, st_path, data):
        parts = st_path.replace("\\", "/").strip("/").split("/")
        entries, _ = self.folder(parts[:-1])
        entries.append((parts[-1], 0, self.allocate(data), len(data)))

    def write(self, out):
        image = self.image
        image[0:2] = b"\x60\x1c"  # bra.s over the parameter block
        image[8:11] = b"\x12\x34\x56"  # serial number
        struct.pack_into("<HBHBHHBHHH", image, 0x0B, SECTOR, 2, 1, 2, ROOT_ENTRIES, SECTORS,
                         0xF9, FAT_SECTORS, 9, 2)
        fat = bytearray(FAT_SECTORS * SECTOR)
        for i in range(0, len(self.fat) - 1, 2):
            a, b = self.fat[i], self.fat[i + 1]
            fat[i * 3 // 2:i * 3 // 2 + 3] = bytes([a & 0xFF, (a >> 8) | ((b & 0xF) << 4), b >> 4])
        for copy in range(2):
            start = (1 + copy * FAT_SECTORS) * SECTOR
            image[start:start + len(fat)] = fat
        if len(self.root) > ROOT_ENTRIES:
            sys.exit("make-floppy: too many files in the root folder")
        self.place(self.root, (1 + 2 * FAT_SECTORS) * SECTOR)
        for cluster, entries in self.dirs.values():
            if len(entries) > CLUSTER // 32:
                sys.exit("make-floppy: too many files in one folder")
            self.place(entries, (DATA_START + (cluster - 2) * 2) * SECTOR)
        with open(out, "wb") as f:
            f.write(image)

    def place(self, entries, offset):
        for i, fields in enumerate(entries):
            self.image[offset + i * 32:offset + i * 32 + 32] = entry(*fields)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    floppy = Floppy()
    for arg in sys.argv[2:]:
        st_path, _, host = arg.partition("=")
        with open(host, "rb") as f:
            floppy.add(st_path, f.read())
    floppy.write(sys.argv[1])


if __name__ == "__main__":
    main()
