#!/usr/bin/env python3
"""Writes an empty double-sided 720 KB floppy image with a FAT12 file system,
the disk in drive A for the host drive's pictures (TOS looks at drive A after
a program ends)."""
import struct
import sys

image = bytearray(80 * 2 * 9 * 512)
image[0:2] = b"\x60\x1c"  # bra.s over the parameter block
# bytes per sector, sectors per cluster, reserved sectors, FATs, root
# entries, sectors, media byte, sectors per FAT, sectors per track, sides
struct.pack_into("<HBHBHHBHHH", image, 0x0B, 512, 2, 1, 2, 112, 1440, 0xF9, 3, 9, 2)
for fat in (512, 512 * 4):
    image[fat:fat + 3] = b"\xf9\xff\xff"
with open(sys.argv[1], "wb") as out:
    out.write(image)
