#!/usr/bin/env bash
# Builds the packed folder of the worked example in docs/format.md ("A packed folder") with our own
# writer and prints its manifest and its installation data. Run from anywhere once
# build/host/cli/wexo exists:
#   bash docs/files_example.sh [OUT_DIR]      (WEXO=path names another build of the tool)
# tests/sdk checks that every line it prints stands in docs/format.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wexo=$(realpath "${WEXO:-$root/build/host/cli/wexo}")
out=${1:-$root/build/files-example}
mkdir -p "$out"
# The stub and the setup program of the first example.
bash "$root/docs/format_example.sh" "$out" >/dev/null
cd "$out"
rm -rf app
mkdir -p app/bin
printf 'hello hello hello hello hello hello hello hello\n' >app/readme.txt
printf '0123456789ABCDEF' >app/bin/tool.exe
chmod a-w app/readme.txt
touch -d '2026-01-02 03:04:05 UTC' app/readme.txt app/bin/tool.exe app/bin
"$wexo" pack --quiet --stub stub.bin --setup setup.exe --messages "$root/examples/messages-en.txt" \
  --title "Sample 1.0" --files app --folder-name Sample --start-menu 'bin\tool.exe' --compression zstd \
  -o files-example.exe
python3 - files-example.exe <<'PY'
import struct, sys, zlib
f = open(sys.argv[1], "rb").read()
def hexdump(label, at, data):
    print(f"{label}:")
    for i in range(0, len(data), 16):
        row = data[i:i + 16]
        print(f"  {at + i:08X}  {' '.join(f'{b:02X}' for b in row):<47}  {''.join(chr(b) if 32 <= b < 127 else '.' for b in row)}")
def u32(b, o): return struct.unpack_from("<I", b, o)[0]
index_at = u32(f, 0x34)
names = ["TotalSize", "ExeOffset", "ExeCompressedSize", "ExeSize", "ExeAdler32", "MessagesOffset", "SetupDataOffset", "DiskDataOffset"]
x = dict(zip(names, struct.unpack_from("<8i", f, index_at + 12)))
print(f"file size {len(f)}; installation data at {x['DiskDataOffset']}, {x['ExeOffset'] - x['DiskDataOffset']} bytes")
at = x["SetupDataOffset"] + 12
packed, plain = u32(f, at + 4), u32(f, at + 8)
d = plain if packed == 0xFFFFFFFF else packed
data, p = b"", at + 12
while len(data) < d:
    n = min(4096, d - len(data)); data += f[p + 4:p + 4 + n]; p += 4 + n
s = data if packed == 0xFFFFFFFF else zlib.decompress(data)
record = 4 + u32(s, 0)
hexdump("manifest (the setup data tail)", 0, s[record:])
disk = f[x["DiskDataOffset"]:x["ExeOffset"]]
hexdump("installation data", 0, disk)
m = s[record:]
count, at = u32(m, 12), 64
for _ in range(6): at += 2 + struct.unpack_from("<H", m, at)[0]
runs = {}
for _ in range(count):
    kind, attributes, length = m[at], m[at + 1], struct.unpack_from("<H", m, at + 2)[0]
    size, time, offset, span = struct.unpack_from("<QQII", m, at + 4)
    path = m[at + 60:at + 60 + length].decode()
    print(f"entry {path}: kind {kind}, attributes {attributes}, size {size}, time {time}, data {offset}+{span}")
    if kind == 0 and size > 0:
        runs.setdefault(offset, [span, []])[1].append((path, size))
    at += 60 + length
version = u32(m, 8)
for offset, (span, files) in sorted(runs.items()):
    print(f"run at {offset}, {span} bytes: " + ", ".join(f"{path} ({size})" for path, size in files))
    p, left = offset, sum(size for _, size in files)
    # Version 3: the codec byte; a zstd frame is shown by its header (Python has no zstd).
    if version >= 3:
        codec, p = disk[p], p + 1
        if codec != 0:
            frame = disk[p:offset + span]
            print(f"  codec {codec}: a zstd frame of {len(frame)} bytes, magic {frame[:4].hex(' ').upper()}, "
                  f"descriptor 0x{frame[4]:02X}, content size {frame[5]}")
            continue
        print("  codec 0: pieces")
    while left > 0:
        packed, n = u32(disk, p), min(left, 1 << 20)
        body = disk[p + 4:p + 4 + (n if packed == 0xFFFFFFFF else packed)]
        print(f"  piece at {p}: " + ("stored" if packed == 0xFFFFFFFF else f"{packed} bytes deflated") +
              f", {(body if packed == 0xFFFFFFFF else zlib.decompress(body, -15))!r}")
        p, left = p + 4 + len(body), left - n
PY
