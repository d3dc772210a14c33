"""The programs' answers to --help and to an option they do not know, as the
scripts of tools/ answer: the usage on stdout with status 0; one line on stderr
naming the option, with status 2. Either way the program does nothing else:
each runs in an empty folder of its own, which must stay empty (the demo once
took --help for its output folder, and the benchmark would write its CSV
file)."""

import argparse
import os
import shutil
import subprocess
import sys
import unittest

ARGS = None


def run(program, argument, folder):
    return subprocess.run([ARGS.runner, os.path.join(ARGS.bin, program + ".exe"), argument],
                          cwd=folder, capture_output=True, text=True, timeout=120)


class ProgramArguments(unittest.TestCase):
    def test_help_and_unknown_option(self):
        cases = [
            # argument, exit code, stdout pattern, stderr pattern ({0}: the program)
            ("--help", 0, r"^usage: {0}\.exe .*\n(.+\n)+$", r"^$"),
            ("-h", 0, r"^usage: {0}\.exe ", r"^$"),
            ("--no-such-option", 2, r"^$",
             r"^{0}: unknown option --no-such-option \(see {0}\.exe --help\)\n$"),
        ]
        for program in ARGS.programs:
            for argument, code, stdout, stderr in cases:
                with self.subTest(program=program, argument=argument):
                    folder = os.path.join(ARGS.work, program + argument)
                    shutil.rmtree(folder, ignore_errors=True)
                    os.makedirs(folder)
                    result = run(program, argument, folder)
                    self.assertEqual(code, result.returncode, result.stdout + result.stderr)
                    self.assertRegex(result.stdout, stdout.format(program))
                    self.assertRegex(result.stderr, stderr.format(program))
                    self.assertEqual([], os.listdir(folder))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("programs", nargs="+")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
