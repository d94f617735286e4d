# Shared steps of the tests that compare snapshot files, sourced by them.

# without_preview FILE: the snapshot's chunks without its preview picture
# ("SHOT"), which is what the display showed last, not the machine.
without_preview() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
out, at = b"", 0
while at + 8 <= len(data):
    length = struct.unpack_from("<I", data, at + 4)[0]
    if data[at:at + 4] != b"SHOT":
        out += data[at:at + 8 + length]
    at += 8 + length
sys.stdout.buffer.write(out + data[at:])
PY
}
