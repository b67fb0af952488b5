"""Rewrites the headers of packages cpack made so that they hold nothing of
the build's umask, user or time zone, only the release's time:

- in a .deb, the ar archive's member headers: mode 0644, owner 0, the time
  (cpack writes the modes the umask gave the files it just made);
- a zip is written anew: members sorted by name, dated at the time in UTC,
  with Unix modes 0644 or 0755 and no extra fields (cpack's carry the
  builder's user and group ids, and its dates are local times);
- in a Windows Installer package (.msi), the summary information: created and
  last saved at the time, and a package code of the package's own content
  (wixl writes the clock's time and a random code there). Each is rewritten
  in place, in a value of the same size, so nothing else moves.

    python3 normalise_package.py SECONDS PACKAGE...
"""

import hashlib
import io
import os
import struct
import sys
import time
import uuid
import zipfile

AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60
DOS_EPOCH = 315532800  # 1980-01-01, the earliest time a zip can hold


class Failure(Exception):
    pass


def ar_field(value, width):
    return str(value).encode("ascii").ljust(width)


def normalise_deb(path, seconds):
    with open(path, "rb") as package:
        data = bytearray(package.read())
    if not data.startswith(AR_MAGIC):
        raise Failure(f"{path} is not an ar archive")
    offset = len(AR_MAGIC)
    while offset < len(data):
        header = data[offset:offset + AR_HEADER]
        if len(header) < AR_HEADER or header[58:60] != b"`\n":
            raise Failure(f"{path}: damaged member header at byte {offset}")
        size = int(header[48:58])
        header[16:48] = (ar_field(seconds, 12) + ar_field(0, 6) + ar_field(0, 6)
                         + ar_field("100644", 8))
        data[offset:offset + AR_HEADER] = header
        offset += AR_HEADER + size + size % 2
    replace(path, bytes(data))


def zip_mode(info):
    if info.is_dir():
        return 0o40755
    executable = (info.external_attr >> 16) & 0o111
    return 0o100755 if executable else 0o100644


def normalise_zip(path, seconds):
    date_time = time.gmtime(max(seconds, DOS_EPOCH))[:6]
    with zipfile.ZipFile(path) as package:
        members = [(info, package.read(info)) for info in package.infolist()]
    members.sort(key=lambda member: member[0].filename)
    rewritten = io.BytesIO()
    with zipfile.ZipFile(rewritten, "w") as package:
        for info, content in members:
            entry = zipfile.ZipInfo(info.filename, date_time)
            entry.create_system = 3  # Unix, so that unpacking keeps the modes
            entry.external_attr = zip_mode(info) << 16 | (0x10 if info.is_dir() else 0)
            entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            package.writestr(entry, content, compresslevel=9)
    replace(path, rewritten.getvalue())


CFB_MAGIC = bytes.fromhex("d0cf11e0a1b11ae1")
CFB_END_OF_CHAIN = 0xFFFFFFFE
SUMMARY_STREAM = "\x05SummaryInformation"
PID_REVISION = 9  # the package code, "{...}" in an 8-bit string
PID_CREATED = 12
PID_SAVED = 13
VT_LPSTR = 30
VT_FILETIME = 64
FILETIME_EPOCH = 11644473600  # 1601-01-01, in seconds before 1970
# Any fixed namespace would do: the code is unique through the content.
PACKAGE_CODE_NAMESPACE = uuid.UUID("2f3b9d3e-7a51-4c0e-a8d6-5e1f0b4c9a27")
PLACEHOLDER_CODE = "{" + str(uuid.UUID(int=0)) + "}"


def cfb_chain(table, start, limit):
    chain = []
    while start != CFB_END_OF_CHAIN:
        if start >= len(table) or len(chain) > limit:
            raise Failure("damaged sector chain")
        chain.append(start)
        start = table[start]
    return chain


def cfb_stream_extents(data, wanted):
    """Where the bytes of the stream named WANTED lie in a compound file, as
    (offset, length) pairs in stream order."""
    if not data.startswith(CFB_MAGIC) or len(data) < 512:
        raise Failure("not a compound file")
    sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    mini = 1 << struct.unpack_from("<H", data, 0x20)[0]
    (fat_count, directory_start, _, mini_cutoff, minifat_start, _, difat_next,
     difat_count) = struct.unpack_from("<8I", data, 0x2C)
    sectors = len(data) // sector

    def at(number):
        return (number + 1) * sector

    fat_sectors = list(struct.unpack_from("<109I", data, 0x4C))
    for _ in range(difat_count):
        entries = struct.unpack_from(f"<{sector // 4}I", data, at(difat_next))
        fat_sectors += entries[:-1]
        difat_next = entries[-1]
    fat = []
    for number in fat_sectors[:fat_count]:
        fat += struct.unpack_from(f"<{sector // 4}I", data, at(number))

    def read(start):
        return b"".join(data[at(n):at(n) + sector] for n in cfb_chain(fat, start, sectors))

    directory = read(directory_start)
    entries = {}
    for offset in range(0, len(directory), 128):
        length, kind = struct.unpack_from("<HB", directory, offset + 64)
        if kind in (1, 2, 5) and 2 <= length <= 64:
            name = directory[offset:offset + length - 2].decode("utf-16-le")
            start, size = struct.unpack_from("<IQ", directory, offset + 116)
            entries[name if offset else ""] = (start, size & 0xFFFFFFFF)
    if wanted not in entries or "" not in entries:
        raise Failure(f"no stream {wanted!r}")
    start, size = entries[wanted]
    if size >= mini_cutoff:
        pieces = [(at(n), sector) for n in cfb_chain(fat, start, sectors)]
    else:
        minifat = struct.unpack(f"<{len(read(minifat_start)) // 4}I", read(minifat_start))
        container = cfb_chain(fat, entries[""][0], sectors)
        pieces = []
        for number in cfb_chain(minifat, start, len(minifat)):
            place = number * mini
            pieces.append((at(container[place // sector]) + place % sector, mini))
    extents, left = [], size
    for offset, length in pieces:
        extents.append((offset, min(length, left)))
        left -= extents[-1][1]
    if left:
        raise Failure(f"stream {wanted!r} is shorter than its entry says")
    return extents


def summary_properties(stream):
    """The property offsets of the summary information's first section."""
    if struct.unpack_from("<H", stream, 0)[0] != 0xFFFE:
        raise Failure("damaged summary information")
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    pairs = struct.unpack_from(f"<{2 * count}I", stream, section + 8)
    return {pid: section + offset for pid, offset in zip(pairs[::2], pairs[1::2])}


def set_summary(stream, properties, pid, kind, value):
    offset = properties.get(pid)
    if offset is None or struct.unpack_from("<I", stream, offset)[0] != kind:
        raise Failure(f"summary property {pid} is missing or not of type {kind}")
    if kind == VT_FILETIME:
        struct.pack_into("<Q", stream, offset + 4, value)
    else:
        text = value.encode("ascii") + b"\0"
        if struct.unpack_from("<I", stream, offset + 4)[0] != len(text):
            raise Failure(f"summary property {pid} is not {len(text)} bytes long")
        stream[offset + 8:offset + 8 + len(text)] = text


def normalise_msi(path, seconds):
    with open(path, "rb") as package:
        data = bytearray(package.read())
    extents = cfb_stream_extents(data, SUMMARY_STREAM)
    stream = bytearray(b"".join(data[offset:offset + length] for offset, length in extents))
    properties = summary_properties(stream)
    filetime = (seconds + FILETIME_EPOCH) * 10_000_000
    set_summary(stream, properties, PID_CREATED, VT_FILETIME, filetime)
    set_summary(stream, properties, PID_SAVED, VT_FILETIME, filetime)

    def write_back():
        position = 0
        for offset, length in extents:
            data[offset:offset + length] = stream[position:position + length]
            position += length

    set_summary(stream, properties, PID_REVISION, VT_LPSTR, PLACEHOLDER_CODE)
    write_back()
    code = uuid.uuid5(PACKAGE_CODE_NAMESPACE, hashlib.sha256(data).hexdigest())
    set_summary(stream, properties, PID_REVISION, VT_LPSTR, "{" + str(code).upper() + "}")
    write_back()
    replace(path, bytes(data))


def replace(path, content):
    temporary = path + ".normalising"
    with open(temporary, "wb") as package:
        package.write(content)
    os.replace(temporary, path)


def main(arguments):
    if len(arguments) < 2 or not arguments[0].isdigit():
        print("usage: normalise_package.py SECONDS PACKAGE...", file=sys.stderr)
        return 2
    seconds = int(arguments[0])
    try:
        for path in arguments[1:]:
            if path.endswith(".deb"):
                normalise_deb(path, seconds)
            elif path.endswith(".zip"):
                normalise_zip(path, seconds)
            elif path.endswith(".msi"):
                normalise_msi(path, seconds)
            else:
                raise Failure(f"{path}: no way to normalise this kind of package")
    except (Failure, OSError, zipfile.BadZipFile, ValueError, struct.error) as fault:
        print(f"normalise_package.py: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
