#!/usr/bin/env python3
"""What users get carries no test hook: no file of the package, nor the launcher around it, holds
the name of an environment variable that only tests set (TOVIK_TEST_..., in the byte form a
Linux program reads and in the UTF-16 form a Windows program does). The tests' hooks live in
the tray's test variant, which is never packaged.

usage: no_test_hooks.py PACKAGE_ZIP FILE..."""
import sys
import zipfile

NAME = "TOVIK_TEST_"
FORMS = (NAME.encode("ascii"), NAME.encode("utf-16-le"))


def holds_hook(data):
    return any(form in data for form in FORMS)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    found = []
    with zipfile.ZipFile(argv[1]) as package:
        names = [info.filename for info in package.infolist() if not info.is_dir()]
        for name in names:
            if holds_hook(package.read(name)):
                found.append("%s: %s" % (argv[1], name))
    for path in argv[2:]:
        with open(path, "rb") as f:
            if holds_hook(f.read()):
                found.append(path)
    if not any(name.split("/")[-1].startswith("Tovik AI Sayvo") for name in names):
        print("FAILED: the package has no tray program to look at", file=sys.stderr)
        return 1
    if found:
        print("FAILED: a test hook name (%s) in what users get:\n  %s" % (NAME, "\n  ".join(found)), file=sys.stderr)
        return 1
    print("%d packaged files and %d programs hold no %s name" % (len(names), len(argv) - 2, NAME))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
