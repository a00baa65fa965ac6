#!/usr/bin/env python3
"""An installer writer of its own, for the tests: it builds a Wexo installer from the tables of
docs/format.md alone (the marker, the index, chunked blocks, the messages file, the setup data and
the digest record), sharing no code with `wexo pack`. So the stubs are tried on files another tool
could write: the parts in any order, with gaps, behind a longer file, with the index's sizes used
as bounds, and with each fault the loader's error tables name.

    format_writer.py --stub STUB.exe --setup SETUP.exe --layout NAME --record zero|filled -o OUT.exe
    format_writer.py --list            the layouts, one a line: NAME accepted|fault
    format_writer.py --text ID         message ID as this writer writes it

--record zero leaves the stub's digest record as the bare stub has it (all zero); filled writes
the SHA-256 of every part as this writer laid it out (a stub without the resource gets none).
The messages are this writer's own (TEXTS below), so a test knows every text a box can show.
"""
import argparse
import hashlib
import struct
import sys
import zlib

# The texts the loader shows itself, by id; every other message is "Message N".
TEXTS = {
    62: "Format Writer Error",
    86: "The writer's installer has no temporary file",
    87: "The writer's setup program could not be started",
    110: "Format Writer Setup",
    111: "The writer's setup files are damaged",
    114: "Start %1 from the writer?",
}
TITLE = "Writer App 1.0"
MESSAGE_COUNT = 148
CHUNK = 4096
STORED = 0xFFFFFFFF
MARKER_AT = 0x30
INDEX_SIZE = 44
INDEX_SIGNATURE = b"qKzWvB07\x93uRm"
MESSAGES_SIGNATURE = b"m1.2.0-----\x1a"
SETUP_DATA_SIGNATURE = b"w1.2.10--16\x1a"
RECORD_SIZE = 196
RECORD_NAME = "WEXODIGESTS"
RT_RCDATA = 10


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def chunked_block(plain, deflated):
    """A 12-byte header (its CRC over the two sizes as stored), then the data in chunks of 4096
    bytes, each behind the CRC-32 of its bytes."""
    data = zlib.compress(plain, 9) if deflated else plain
    sizes = u32(len(data) if deflated else STORED) + u32(len(plain))
    out = bytearray(u32(zlib.crc32(sizes)) + sizes)
    for at in range(0, len(data), CHUNK):
        chunk = data[at:at + CHUNK]
        out += u32(zlib.crc32(chunk)) + chunk
    return bytes(out)


def messages_file():
    entries = []
    for i in range(MESSAGE_COUNT):
        text = TEXTS.get(i, "Message %d" % i).encode("ascii") + b"\0"
        entries.append(text + b"\0" * (-len(text) % 4))
    body = b"".join(entries)
    total = 12 + 24 + 2 * MESSAGE_COUNT + len(body)
    header = u32(MESSAGE_COUNT) + u32(total) + u32(~total) + u32(0) + b"\0" * 8
    sizes = b"".join(struct.pack("<H", len(e)) for e in entries)
    return MESSAGES_SIGNATURE + header + sizes + body


def summary_record(skip_prompt):
    texts = [TITLE.encode("ascii")] + [b""] * 6
    body = b"".join(u32(len(t)) + t for t in texts)
    fixed = bytearray(53)
    fixed[50] = 1 if skip_prompt else 0
    body += bytes(fixed)
    return u32(len(body)) + body


class Part:
    def __init__(self, name, data):
        self.name, self.data, self.offset = name, data, None


# Every layout: the order of the parts behind the stub, the bytes between them, the bytes behind
# the last, and edits of the index or of the bytes once laid out. accepted: the loader starts it.
def layouts():
    def index_edit(**fields):
        return lambda ctx: ctx["index"].update({k: v(ctx) if callable(v) else v for k, v in fields.items()})

    normal = ["disk", "exe", "messages", "setup", "index"]
    return {
        "packed": dict(order=normal),
        "reversed": dict(order=["index", "setup", "messages", "exe", "disk"]),
        "shuffled": dict(order=["setup", "disk", "index", "exe", "messages"]),
        "gaps": dict(order=normal, gap=333),
        "longer-file": dict(order=normal, behind=5000),
        "stored-blocks": dict(order=["messages", "exe", "setup", "disk", "index"], deflated=False),
        "negative-total-size": dict(order=normal, edit=index_edit(TotalSize=-2)),
        "total-size-2^31": dict(order=normal, edit=index_edit(TotalSize=-(2 ** 31))),
        "total-size-below": dict(order=normal, edit=index_edit(TotalSize=1000)),
        "exe-sizes-above-the-stream": dict(order=normal, edit=index_edit(
            ExeSize=lambda c: c["index"]["ExeSize"] + 4096,
            ExeCompressedSize=lambda c: c["index"]["ExeCompressedSize"] + 100)),
        "negative-disk-data-offset": dict(order=normal, edit=index_edit(DiskDataOffset=-1)),
        # A change the record alone finds: without one the loader starts it, with one it must not.
        "index-changed-after-the-record": dict(order=normal, after_record=index_edit(
            DiskDataOffset=lambda c: c["index"]["DiskDataOffset"] + 1)),
        # Faults: each ends in the box of the step that meets it.
        "fault-total-size-above-the-file": dict(order=normal, fault=True,
                                                edit=index_edit(TotalSize=lambda c: c["size"] + 1)),
        "fault-messages-crc": dict(order=normal, fault=True, flip=("messages", 20)),
        "fault-negative-messages-offset": dict(order=normal, fault=True, edit=index_edit(MessagesOffset=-1)),
        "fault-setup-data-signature": dict(order=normal, fault=True, flip=("setup", 3)),
        "fault-setup-data-header": dict(order=normal, fault=True, flip=("setup", 12 + 5)),
        "fault-setup-data-past-the-end": dict(order=normal, fault=True,
                                              edit=index_edit(SetupDataOffset=lambda c: c["size"] - 5)),
        "fault-exe-stream-cut-short": dict(order=normal, fault=True, edit=index_edit(
            ExeCompressedSize=lambda c: c["index"]["ExeCompressedSize"] - 10)),
        "fault-exe-adler32": dict(order=normal, fault=True, edit=index_edit(
            ExeAdler32=lambda c: c["index"]["ExeAdler32"] ^ 1)),
    }


INDEX_FIELDS = ["TotalSize", "ExeOffset", "ExeCompressedSize", "ExeSize", "ExeAdler32", "MessagesOffset",
                "SetupDataOffset", "DiskDataOffset"]


def pe_sections(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        return None, []
    count = struct.unpack_from("<H", image, pe + 6)[0]
    optional_size = struct.unpack_from("<H", image, pe + 20)[0]
    optional = pe + 24
    wide = struct.unpack_from("<H", image, optional)[0] == 0x20B
    directories = optional + (112 if wide else 96)
    resource_rva = struct.unpack_from("<I", image, directories + 8 * 2)[0]
    table = optional + optional_size
    sections = [struct.unpack_from("<IIII", image, table + 40 * i + 8) for i in range(count)]
    return resource_rva, sections


def rva_to_offset(sections, rva):
    for virtual_size, address, raw_size, raw_offset in sections:
        if address <= rva < address + max(virtual_size, raw_size):
            return raw_offset + rva - address
    raise ValueError("RVA 0x%x lies in no section" % rva)


def record_place(stub):
    """The file offset of the stub's RT_RCDATA resource WEXODIGESTS, any language; None without."""
    if stub[:2] != b"MZ" or len(stub) < 0x40:
        return None
    resource_rva, sections = pe_sections(stub)
    if not resource_rva:
        return None
    root = rva_to_offset(sections, resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", stub, directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", stub, directory + 16 + 8 * i)
            yield name, target

    def name_of(name):
        if not name & 0x80000000:
            return name
        at = root + (name & 0x7FFFFFFF)
        length = struct.unpack_from("<H", stub, at)[0]
        return stub[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    for type_name, type_target in entries(root):
        if name_of(type_name) != RT_RCDATA:
            continue
        for name, name_target in entries(root + (type_target & 0x7FFFFFFF)):
            if name_of(name) != RECORD_NAME:
                continue
            for _, language_target in entries(root + (name_target & 0x7FFFFFFF)):
                rva, size = struct.unpack_from("<II", stub, root + language_target)
                if size != RECORD_SIZE:
                    raise ValueError("the record resource holds %d bytes" % size)
                return rva_to_offset(sections, rva)
    return None


def digest_record(parts):
    """Signature, version 1, five parts, every one present, their sizes and SHA-256 values."""
    sizes = b"".join(u32(size) for size, _ in parts)
    digests = b"".join(digest for _, digest in parts)
    return b"WexoSHA2" + struct.pack("<HHI", 1, len(parts), (1 << len(parts)) - 1) + sizes + digests


def write(stub, setup, layout, record):
    plan = layouts()[layout]
    deflated = plan.get("deflated", True)
    exe_stream = zlib.compress(setup, 9)
    setup_data = SETUP_DATA_SIGNATURE + chunked_block(summary_record(True) + b"setup data tail", deflated)
    parts = {
        "disk": Part("disk", b"installation data of the format writer " * 20),
        "exe": Part("exe", exe_stream),
        "messages": Part("messages", chunked_block(messages_file(), deflated)),
        "setup": Part("setup", setup_data),
        "index": Part("index", b"\0" * INDEX_SIZE),
    }
    out = bytearray(stub)
    gap = plan.get("gap", 0)
    for name in plan["order"]:
        out += bytes((i * 7 + 1) & 0xFF for i in range(gap))
        parts[name].offset = len(out)
        out += parts[name].data
    out += b"\xEE" * plan.get("behind", 0)
    index_at = parts["index"].offset
    ctx = {"size": len(out), "index": {
        "TotalSize": index_at + INDEX_SIZE,
        "ExeOffset": parts["exe"].offset,
        "ExeCompressedSize": len(exe_stream),
        "ExeSize": len(setup),
        "ExeAdler32": zlib.adler32(setup),
        "MessagesOffset": parts["messages"].offset,
        "SetupDataOffset": parts["setup"].offset,
        "DiskDataOffset": parts["disk"].offset,
    }}
    if "edit" in plan:
        plan["edit"](ctx)
    def put_index():
        out[index_at:index_at + INDEX_SIZE] = INDEX_SIGNATURE + b"".join(u32(ctx["index"][f]) for f in INDEX_FIELDS)

    put_index()
    out[MARKER_AT:MARKER_AT + 12] = b"Wexo" + u32(index_at) + u32(~index_at)
    if "flip" in plan:
        name, at = plan["flip"]
        out[parts[name].offset + at] ^= 0x01
    place = record_place(stub)
    if record == "filled" and place is not None:
        # Each part as it now stands in the file, at the place this writer put it.
        def stored(name):
            p = parts[name]
            data = bytes(out[p.offset:p.offset + len(p.data)])
            return len(data), hashlib.sha256(data).digest()
        out[place:place + RECORD_SIZE] = digest_record([
            stored("index"), stored("messages"), stored("setup"),
            (len(setup), hashlib.sha256(setup).digest()), stored("disk")])
    if "after_record" in plan:
        plan["after_record"](ctx)
        put_index()
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stub")
    parser.add_argument("--setup")
    parser.add_argument("--layout")
    parser.add_argument("--record", choices=["zero", "filled"], default="zero")
    parser.add_argument("-o", dest="out")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--text", type=int)
    args = parser.parse_args()
    if args.text is not None:
        print(TEXTS.get(args.text, "Message %d" % args.text))
        return 0
    if args.list:
        for name, plan in layouts().items():
            print(name, "fault" if plan.get("fault") else "accepted")
        return 0
    if not (args.stub and args.setup and args.layout and args.out) or args.layout not in layouts():
        parser.error("give --stub, --setup, --layout (one of --list) and -o")
    with open(args.stub, "rb") as f:
        stub = f.read()
    with open(args.setup, "rb") as f:
        setup = f.read()
    if stub[MARKER_AT:MARKER_AT + 12] != b"\0" * 12:
        parser.error("the stub's marker bytes are in use")
    with open(args.out, "wb") as f:
        f.write(write(stub, setup, args.layout, args.record))
    return 0


if __name__ == "__main__":
    sys.exit(main())
