"""MoxHost.exe's answers to its arguments: its usage, one line for bad usage,
the system's text of the error for a module that cannot be loaded, a module of
the other architecture named as such with the host to use, and the factories
of a module that loads."""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = None


MACHINES = {"32-bit": 0x14C, "64-bit": 0x8664}
BUILDS = {"32-bit": r"i686 build \(build/bin\)", "64-bit": r"x86_64 build \(build-x86_64/bin\)"}


def headers_only(path, machine):
    """A file with nothing but the headers of a PE image for that machine."""
    dos = b"MZ" + bytes(58) + struct.pack("<I", 64)
    nt = b"PE\0\0" + struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, 0, 0x2102)
    with open(path, "wb") as image:
        image.write(dos + nt + bytes(256))


def mox_host(*arguments):
    return subprocess.run([ARGS.runner, "MoxHost.exe", *arguments], cwd=ARGS.bin,
                          capture_output=True, text=True, timeout=120)


class MoxHost(unittest.TestCase):
    def test_answers_by_argument(self):
        cases = [
            # arguments, exit code, stdout pattern, stderr pattern
            (["--help"], 0, r"^usage: MoxHost\.exe \[MODULE\]\n", r"^$"),
            (["/?"], 0, r"^usage: MoxHost\.exe \[MODULE\]\n", r"^$"),
            (["--json"], 2, r"^$",
             r"^MoxHost: unknown option --json \(see MoxHost\.exe --help\)\n$"),
            (["MoxEnc.mox", "MoxCore.mox"], 2, r"^$",
             r"^MoxHost: one module at most, not also MoxCore\.mox \(see MoxHost\.exe --help\)\n$"),
            (["Missing.mox"], 1, r"^$",
             r"^MoxHost: cannot load Missing\.mox: [A-Z][^(\n]*[a-z] \(error 126\); give the "
             r"module's path, with the DLLs it needs beside it\n$"),
            (["EncoderFixture.dll"], 0,
             r"^loaded EncoderFixture\.dll\nit announced no factories to the host\n$", r"^$"),
            (["MoxEnc.mox"], 0, r"^loaded MoxEnc\.mox\nfactory CMP3Writer \(kind Filter", r"^$"),
        ]
        for arguments, code, stdout, stderr in cases:
            with self.subTest(" ".join(arguments)):
                result = mox_host(*arguments)
                self.assertEqual(code, result.returncode, result.stdout + result.stderr)
                self.assertRegex(result.stdout, stdout)
                self.assertRegex(result.stderr, stderr)

    def test_module_of_the_other_architecture(self):
        own = "64-bit" if ARGS.bits == 64 else "32-bit"
        other = "32-bit" if own == "64-bit" else "64-bit"
        with tempfile.TemporaryDirectory() as folder:
            cases = [(os.path.join(folder, "Other.mox"), other,
                      "MoxHost\\.exe in bin/ of the %s or of its install tree" % BUILDS[other])]
            headers_only(cases[0][0], MACHINES[other])
            text = os.path.join(folder, "Text.mox")
            with open(text, "w") as file:
                file.write("not a module\n")
            if ARGS.other_bin:
                module = os.path.join(ARGS.other_bin, "MoxEnc.mox")
                cases.append((module, other, re.escape("%s %s" % (
                    os.path.join(ARGS.other_bin, "MoxHost.exe"), module))))
            for module, bits, instead in cases:
                with self.subTest(module):
                    result = mox_host(module)
                    self.assertEqual(1, result.returncode, result.stdout + result.stderr)
                    self.assertEqual("", result.stdout)
                    self.assertEqual(
                        "MoxHost: cannot load %s: it is a %s module and this MoxHost.exe is %s, "
                        "and a module loads only into a host of its own architecture; run the %s "
                        "host instead: " % (module, bits, own, bits),
                        result.stderr[:result.stderr.index("instead: ") + len("instead: ")])
                    self.assertRegex(result.stderr, r"instead: %s \(error 193\)\n$" % instead)
            result = mox_host(text)
            self.assertEqual(1, result.returncode)
            self.assertEqual("MoxHost: cannot load %s: it is no Windows library (no readable PE "
                             "headers); give the path of a plug-in module such as MoxEnc.mox "
                             "(error 193)\n" % text, result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--bits", type=int, required=True)
    parser.add_argument("--other-bin", help="bin/ of a build of the other architecture")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
