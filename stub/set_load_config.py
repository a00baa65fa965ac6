#!/usr/bin/env python3
"""Points the stub's load configuration directory at _load_config_used, which this toolchain's
linker (GNU ld before 2.42) leaves empty: EXE MAP. The symbol's address comes from the link map;
its size is the structure's own first field, as the loader reads it."""
import re
import struct
import sys


def main(exe_path, map_path):
    with open(map_path, encoding="utf-8", errors="replace") as f:
        found = re.search(r"^\s+0x([0-9a-fA-F]+)\s+_?_load_config_used\s*$", f.read(), re.M)
    if found is None:
        sys.exit(f"{map_path}: no _load_config_used")
    address = int(found.group(1), 16)
    data = bytearray(open(exe_path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    wide = magic == 0x20B
    image_base = struct.unpack_from("<Q" if wide else "<I", data, optional + (24 if wide else 28))[0]
    rva = address - image_base
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    table = optional + struct.unpack_from("<H", data, pe + 20)[0]
    for i in range(sections):
        entry = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", data, entry + 8)
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            size = struct.unpack_from("<I", data, raw_pointer + rva - virtual_address)[0]
            break
    else:
        sys.exit(f"{exe_path}: _load_config_used lies in no section")
    directory = optional + (112 if wide else 96) + 8 * 10
    struct.pack_into("<II", data, directory, rva, size)
    open(exe_path, "wb").write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])
