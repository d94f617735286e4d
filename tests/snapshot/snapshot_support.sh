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

# keys_down FILE: the keyboard processor's keys reported down in the
# snapshot, as hex (the last 16 bytes of its "KEYB" chunk).
keys_down() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 0
while at + 8 <= len(data):
    length = struct.unpack_from("<I", data, at + 4)[0]
    if data[at:at + 4] == b"KEYB":
        print(data[at + 8 + length - 16:at + 8 + length].hex())
    at += 8 + length
PY
}
