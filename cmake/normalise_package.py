"""Rewrites the headers of packages cpack made so that they hold nothing of
the build's umask, user or time zone, only the release's time:

- in a .deb, the ar archive's member headers: mode 0644, owner 0, the time
  (cpack writes the modes the umask gave the files it just made);
- a zip is written anew: members sorted by name, dated at the time in UTC,
  with Unix modes 0644 or 0755 and no extra fields (cpack's carry the
  builder's user and group ids, and its dates are local times).

    python3 normalise_package.py SECONDS PACKAGE...
"""

import io
import os
import sys
import time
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
            else:
                raise Failure(f"{path}: no way to normalise this kind of package")
    except (Failure, OSError, zipfile.BadZipFile, ValueError) as fault:
        print(f"normalise_package.py: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
