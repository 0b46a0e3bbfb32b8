#!/usr/bin/env python3
"""Test fixture: copies a package and appends one entry with any name, even one that
leaves the unpacking folder, which the package step itself refuses to write.

usage: append_entry.py INPUT.zip OUTPUT.zip NAME TEXT
"""

import sys
import zipfile


def main(argv):
    source, target, name, text = argv
    with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w") as new:
        for info in old.infolist():
            new.writestr(info, old.read(info))
        info = zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0))
        info.create_system = 3
        info.external_attr = 0o100644 << 16
        new.writestr(info, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
