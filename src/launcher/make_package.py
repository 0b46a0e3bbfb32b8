#!/usr/bin/env python3
"""Builds the installer package: a ZIP with `installer/` and `payload/` side by side.

usage: make_package.py --output PACKAGE.zip ENTRY=SOURCE [ENTRY=SOURCE ...]

ENTRY is a relative archive path with `/` separators; SOURCE is a file, or a folder whose
whole tree is added below ENTRY. Parent folders get directory entries of their own.

Entries are recorded as made on Unix, with the mode in the high 16 bits of the external
attributes and the MS-DOS directory bit on directories. Folders record 2775 (2755 under
`installer/`), files 0644, programs (executable sources) 0755 and the extension's
dictation worklet 0600. Directories and the small or already compressed files named in
STORED are stored; everything else is deflated. Time stamps are fixed, so the same
inputs give the same bytes.
"""

import argparse
import os
import shutil
import stat
import sys
import zipfile

STORED = {
    "payload/RUNTIME_VERSION.txt",
    "payload/setup-url.txt",
    "payload/sayvo-extension/icons/icon16.png",
    "payload/sayvo-extension/icons/icon32.png",
    "payload/sayvo-extension/icons/icon48.png",
    "payload/sayvo-extension/icons/icon128.png",
    "payload/assets/app-icon-64.png",
    "payload/assets/app-icon-128.png",
}
PRIVATE_PREFIX = "payload/sayvo-extension/dictation-worklet"
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
MADE_ON_UNIX = 3
MSDOS_DIRECTORY = 0x10


class PackageError(Exception):
    pass


def check_name(name):
    parts = name.split("/")
    if (not name or name.startswith("/") or "\\" in name or ":" in name
            or any(p in ("", ".", "..") for p in parts)):
        raise PackageError(f"invalid entry name: {name!r}")


def collect(specs):
    """Maps archive names of files to their sources."""
    files = {}
    for spec in specs:
        name, sep, source = spec.partition("=")
        if not sep:
            raise PackageError(f"expected ENTRY=SOURCE: {spec!r}")
        name = name.rstrip("/")
        check_name(name)
        if os.path.isdir(source):
            for folder, dirs, names in os.walk(source):
                dirs.sort()
                rel = os.path.relpath(folder, source)
                for leaf in sorted(names):
                    inner = leaf if rel == "." else f"{rel.replace(os.sep, '/')}/{leaf}"
                    files[f"{name}/{inner}"] = os.path.join(folder, leaf)
        elif os.path.isfile(source):
            files[name] = source
        else:
            raise PackageError(f"no such file or folder: {source}")
    for name in files:
        check_name(name)
    return files


def directories_of(names):
    result = set()
    for name in names:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            result.add("/".join(parts[:i]))
    clash = result & set(names)
    if clash:
        raise PackageError(f"both a file and a folder: {sorted(clash)[0]}")
    return result


def order_key(name):
    # The payload tree first, then the installer; inside a tree, path order.
    top = name.split("/")[0]
    return (0 if top == "payload" else 1, name.split("/"))


def file_mode(name, source):
    if name.startswith(PRIVATE_PREFIX):
        return 0o600
    if os.stat(source).st_mode & stat.S_IXUSR:
        return 0o755
    return 0o644


def write_package(output, files):
    folders = directories_of(files)
    entries = sorted([(d, None) for d in folders] + list(files.items()), key=lambda e: order_key(e[0]))
    temporary = output + ".partial"
    try:
        with zipfile.ZipFile(temporary, "w") as archive:
            for name, source in entries:
                if source is None:
                    info = zipfile.ZipInfo(name + "/", FIXED_TIME)
                    mode = 0o2755 if name.split("/")[0] == "installer" else 0o2775
                    info.external_attr = ((stat.S_IFDIR | mode) << 16) | MSDOS_DIRECTORY
                    info.compress_type = zipfile.ZIP_STORED
                else:
                    info = zipfile.ZipInfo(name, FIXED_TIME)
                    info.external_attr = (stat.S_IFREG | file_mode(name, source)) << 16
                    info.compress_type = zipfile.ZIP_STORED if name in STORED else zipfile.ZIP_DEFLATED
                info.create_system = MADE_ON_UNIX
                if source is None:
                    archive.writestr(info, b"")
                    continue
                with open(source, "rb") as src, archive.open(info, "w") as dst:
                    shutil.copyfileobj(src, dst, 1 << 20)
        os.replace(temporary, output)
    finally:
        if os.path.exists(temporary):
            os.remove(temporary)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("entries", nargs="+", metavar="ENTRY=SOURCE")
    args = parser.parse_args(argv)
    try:
        write_package(args.output, collect(args.entries))
    except (PackageError, OSError) as error:
        print(f"make_package: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
