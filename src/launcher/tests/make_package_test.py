#!/usr/bin/env python3
"""The package step refuses names that could leave the unpacking folder, and the same
inputs always give the same bytes."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "make_package.py")


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


class MakePackage(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.file = os.path.join(self.dir.name, "f.txt")
        with open(self.file, "w") as f:
            f.write("text")
        self.out = os.path.join(self.dir.name, "out.zip")

    def tearDown(self):
        self.dir.cleanup()

    def test_rejects_names_that_are_not_plain_relative_paths(self):
        for name in ["../x", "payload/../../x", "/abs", "a\\b", "C:/x", "a//b", "./a", ""]:
            with self.subTest(name=name):
                result = run("--output", self.out, f"{name}={self.file}")
                self.assertEqual(result.returncode, 1)
                self.assertIn("invalid entry name", result.stderr)
                self.assertFalse(os.path.exists(self.out))

    def test_rejects_missing_sources_and_file_folder_clashes(self):
        self.assertEqual(run("--output", self.out, f"payload/x={self.file}.missing").returncode, 1)
        result = run("--output", self.out, f"payload/a={self.file}", f"payload/a/b={self.file}")
        self.assertEqual(result.returncode, 1)
        self.assertIn("both a file and a folder", result.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_same_inputs_same_bytes(self):
        other = self.out + ".2"
        self.assertEqual(run("--output", self.out, f"payload/a.txt={self.file}").returncode, 0)
        os.utime(self.file, (1, 1))
        self.assertEqual(run("--output", other, f"payload/a.txt={self.file}").returncode, 0)
        with open(self.out, "rb") as a, open(other, "rb") as b:
            self.assertEqual(a.read(), b.read())


if __name__ == "__main__":
    unittest.main()
