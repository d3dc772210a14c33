"""MoxHost.exe's answers to its arguments: its usage, one line for bad usage,
the system's text of the error for a module that cannot be loaded, and the
factories of a module that loads."""

import argparse
import subprocess
import sys
import unittest

ARGS = None


def mox_host(*arguments):
    return subprocess.run([ARGS.runner, "MoxHost.exe", *arguments], cwd=ARGS.bin,
                          capture_output=True, text=True, timeout=120)


class MoxHost(unittest.TestCase):
    def test_answers_by_argument(self):
        cases = [
            # arguments, exit code, stdout pattern, stderr pattern
            (["--help"], 0, r"^usage: MoxHost\.exe \[MODULE\]\n", r"^$"),
            (["/?"], 0, r"^usage: MoxHost\.exe \[MODULE\]\n", r"^$"),
            (["--json"], 2, r"^$", r"^MoxHost: unknown option --json; see MoxHost\.exe --help\n$"),
            (["MoxEnc.mox", "MoxCore.mox"], 2, r"^$",
             r"^MoxHost: one module at most, not MoxCore\.mox; see MoxHost\.exe --help\n$"),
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


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--bin", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
