#!/usr/bin/env bash
# A hard-disk image for the ACSI bus made with the standard tools: a PC
# partition table with one FAT16 partition from sector 2048 to the end,
# formatted by mkfs.fat (dosfstools) and filled by mcopy (mtools).
#
#   scripts/make-hd-image.sh OUT.img SIZE_MB [HOST_FILE[=ST_PATH] ...]
#
# SIZE_MB from 16 to 2047. ST_PATH is the file's place on the partition, such
# as AUTO/PROG.PRG (folders are made as needed); by default its own name.
set -euo pipefail

usage() {
    echo "usage: $0 OUT.img SIZE_MB [HOST_FILE[=ST_PATH] ...]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
out=$1
size=$2
shift 2
if ! [[ "$size" =~ ^[0-9]+$ ]] || [ "$size" -lt 16 ] || [ "$size" -gt 2047 ]; then
    echo "make-hd-image: SIZE_MB must be a number from 16 to 2047" >&2
    exit 2
fi

start=2048                      # first sector of the partition
sectors=$((size * 2048 - start)) # its length in sectors
offset=$((start * 512))

rm -f -- "$out"
truncate -s "${size}M" -- "$out"

# The partition table: one entry at byte 446 (not active, CHS fields unused,
# FAT16 below 32 MB is type 0x04, above 0x06, start and length in sectors,
# little-endian), and the signature 55 AA.
le32() {
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
        $((($1 >> 16) & 255)) $((($1 >> 24) & 255))
}
type=06
[ "$sectors" -lt 65536 ] && type=04
# shellcheck disable=SC2059  # the format is built from the escapes above
printf "\\x00\\xfe\\xff\\xff\\x${type}\\xfe\\xff\\xff$(le32 $start)$(le32 $sectors)" |
    dd of="$out" bs=1 seek=446 conv=notrunc status=none
printf '\x55\xaa' | dd of="$out" bs=1 seek=510 conv=notrunc status=none

mkfs.fat -F 16 --offset "$start" -h "$start" -n TAVRO "$out" $((sectors / 2)) >/dev/null

export MTOOLS_SKIP_CHECK=1
image="$out@@$offset"
for copy in "$@"; do
    host=${copy%%=*}
    target=$(basename -- "$host")
    [ "$copy" != "$host" ] && target=${copy#*=}
    # Folders on the way, each made once.
    folder=
    IFS=/ read -ra parts <<<"$target"
    for ((i = 0; i < ${#parts[@]} - 1; i++)); do
        folder="$folder/${parts[i]}"
        mmd -i "$image" "::$folder" 2>/dev/null || true
    done
    mcopy -o -i "$image" -- "$host" "::$target"
done
