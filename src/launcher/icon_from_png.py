#!/usr/bin/env python3
"""Wraps one PNG image into a Windows .ico file (a single PNG-compressed image).

usage: icon_from_png.py IMAGE.png ICON.ico
"""

import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[0], "rb") as f:
        png = f.read()
    if png[:8] != PNG_SIGNATURE or png[12:16] != b"IHDR":
        print(f"icon_from_png: not a PNG image: {argv[0]}", file=sys.stderr)
        return 1
    width, height = struct.unpack(">II", png[16:24])
    if not (0 < width <= 256 and 0 < height <= 256):
        print(f"icon_from_png: {width}x{height} is larger than an icon image", file=sys.stderr)
        return 1
    # ICONDIR then one ICONDIRENTRY; 0 stands for 256 in the size bytes.
    # ref: https://learn.microsoft.com/en-us/previous-versions/ms997538(v=msdn.10)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(argv[1], "wb") as f:
        f.write(header + entry + png)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
