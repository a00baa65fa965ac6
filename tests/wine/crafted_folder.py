#!/usr/bin/env python3
"""Writes the two parts of a packed folder (the manifest for the setup data tail and the pieces for
the installation data) with faults a sound `wexo pack --files` never writes, so that the setup
program's own checks can be shown: a name pointing outside the target, a wrong digest in the middle
of the folder. `wexo pack --setup-data MANIFEST --installation-data DATA` makes the installer.

  crafted_folder.py DIR MANIFEST DATA [--name OLD=NEW]... [--bad-digest PATH] [--app-id ID]
                    [--product NAME] [--version V] [--folder NAME] [--start-menu PATH]
"""
import argparse
import hashlib
import os
import struct
import zlib

PIECE = 0x100000
STORED = 0xFFFFFFFF


def order_key(path):
    # The writer's order: the separator below every other byte, so each folder's contents follow it.
    return bytes(0 if b == 0x5C else b + 1 for b in path.encode())


def main():
    a = argparse.ArgumentParser()
    a.add_argument("dir")
    a.add_argument("manifest")
    a.add_argument("data")
    a.add_argument("--name", action="append", default=[])
    a.add_argument("--bad-digest")
    a.add_argument("--app-id", default="{6D1B7A52-3C0E-4B8A-9E1F-0A5C2D7E9B41}")
    a.add_argument("--product", default="Crafted App")
    a.add_argument("--version", default="1.0")
    a.add_argument("--publisher", default="Wexo tests")
    a.add_argument("--folder", default="Crafted App")
    a.add_argument("--start-menu", default="")
    o = a.parse_args()
    renames = dict(n.split("=", 1) for n in o.name)

    entries = []
    for root, dirs, files in os.walk(o.dir):
        dirs.sort()
        for name in dirs + sorted(files):
            full = os.path.join(root, name)
            rel = os.path.relpath(full, o.dir).replace("/", "\\")
            entries.append((rel, full, os.path.isdir(full)))
    entries.sort(key=lambda e: order_key(e[0]))

    data = bytearray()
    body = bytearray()
    total = 0
    for rel, full, is_dir in entries:
        path = renames.get(rel, rel).encode()
        if is_dir:
            body += struct.pack("<BBHQQII", 1, 0, len(path), 0, 0, len(data), 0) + bytes(32) + path
            continue
        content = open(full, "rb").read()
        start = len(data)
        for at in range(0, max(len(content), 1), PIECE):
            piece = content[at:at + PIECE]
            if not piece:
                break
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = c.compress(piece) + c.flush()
            if len(packed) < len(piece):
                data += struct.pack("<I", len(packed)) + packed
            else:
                data += struct.pack("<I", STORED) + piece
        digest = hashlib.sha256(content).digest()
        if rel == o.bad_digest:
            digest = bytes([digest[0] ^ 1]) + digest[1:]
        total += len(content)
        body += struct.pack("<BBHQQII", 0, 0, len(path), len(content), 132000000000000000, start,
                            len(data) - start) + digest + path

    texts = b"".join(struct.pack("<H", len(t.encode())) + t.encode()
                     for t in (o.product, o.version, o.publisher, o.folder, o.app_id, o.start_menu))
    header = b"WexoFil\x1a" + struct.pack("<IIQII", 1, len(entries), total, len(data), 0)
    header += hashlib.sha256(data).digest()
    open(o.manifest, "wb").write(header + texts + body)
    open(o.data, "wb").write(data)


main()
