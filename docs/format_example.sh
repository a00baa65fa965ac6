#!/usr/bin/env bash
# Builds the installer of the worked example in docs/format.md with our own writer and prints its
# bytes part by part, inflating the two blocks. Run from anywhere once build/host/cli/wexo exists:
#   bash docs/format_example.sh [OUT_DIR]      (WEXO=path names another build of the tool)
# tests/sdk checks that every line it prints stands in docs/format.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wexo=$(realpath "${WEXO:-$root/build/host/cli/wexo}")
out=${1:-$root/build/format-example}
mkdir -p "$out"
cd "$out"
# A 64-byte stand-in for the stub: "MZ", zeros, and the new-header offset 0x40 at 0x3C. The real
# stub is a whole PE image; with it only the offsets change.
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00'; } >stub.bin
# The smallest setup program pack accepts: a PE32 GUI image of 1024 bytes whose one section is a
# single "ret".
python3 - setup.exe <<'PY'
import struct, sys
image = bytearray(1024)
def put(fmt, at, *values): struct.pack_into("<" + fmt, image, at, *values)
image[0:2] = b"MZ"; put("I", 0x3C, 0x40)
image[0x40:0x44] = b"PE\0\0"
put("HHIIIHH", 0x44, 0x14C, 1, 0, 0, 0, 224, 0x0102)           # i386, one section, executable
o = 0x58
put("H", o, 0x10B); put("I", o + 4, 0x200); put("I", o + 16, 0x1000); put("I", o + 20, 0x1000)
put("III", o + 24, 0x1000, 0x400000, 0x1000); put("I", o + 36, 0x200)
put("H", o + 40, 6); put("H", o + 48, 6); put("II", o + 56, 0x2000, 0x200); put("H", o + 68, 2)
put("IIII", o + 72, 0x100000, 0x1000, 0x100000, 0x1000); put("I", o + 92, 16)
h = o + 224
image[h:h + 5] = b".text"; put("IIII", h + 8, 0x1000, 0x1000, 0x200, 0x200); put("I", h + 36, 0x60000020)
image[0x200] = 0xC3
open(sys.argv[1], "wb").write(image)
PY
printf 'installation data' >installation-data.bin
printf 'tail' >setup-data-tail.bin
"$wexo" pack --quiet --stub stub.bin --setup setup.exe --messages "$root/examples/messages-en.txt" \
  --title "Sample 1.0" --setup-data setup-data-tail.bin --installation-data installation-data.bin -o example.exe
python3 - example.exe <<'PY'
import struct, sys, zlib
f = open(sys.argv[1], "rb").read()
def hexdump(label, at, data):
    print(f"{label}:")
    for i in range(0, len(data), 16):
        row = data[i:i + 16]
        print(f"  {at + i:08X}  {' '.join(f'{b:02X}' for b in row):<47}  {''.join(chr(b) if 32 <= b < 127 else '.' for b in row)}")
def u32(b, o): return struct.unpack_from("<I", b, o)[0]
print(f"file size {len(f)}")
hexdump("marker", 0x30, f[0x30:0x3C])
index_at = u32(f, 0x34)
hexdump("index", index_at, f[index_at:index_at + 44])
names = ["TotalSize", "ExeOffset", "ExeCompressedSize", "ExeSize", "ExeAdler32", "MessagesOffset", "SetupDataOffset", "DiskDataOffset"]
x = dict(zip(names, struct.unpack_from("<8i", f, index_at + 12)))
for n in names: print(f"  {n} = {x[n]}")
hexdump("installation data", x["DiskDataOffset"], f[x["DiskDataOffset"]:x["ExeOffset"]])
def block(label, at):
    packed, plain = u32(f, at + 4), u32(f, at + 8)
    d = plain if packed == 0xFFFFFFFF else packed
    span = 12 + d + 4 * ((d + 4095) // 4096)
    hexdump(f"{label} header and first chunk bytes (block of {span} bytes)", at, f[at:at + 32])
    data, p = b"", at + 12
    while len(data) < d:
        n = min(4096, d - len(data)); data += f[p + 4:p + 4 + n]; p += 4 + n
    return data if packed == 0xFFFFFFFF else zlib.decompress(data)
m = block("messages block", x["MessagesOffset"])
hexdump("messages file, first 48 bytes of the plain data", 0, m[:48])
hexdump("setup data signature", x["SetupDataOffset"], f[x["SetupDataOffset"]:x["SetupDataOffset"] + 12])
s = block("setup data block", x["SetupDataOffset"] + 12)
hexdump("setup data, plain", 0, s)
PY
