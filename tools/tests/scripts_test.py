"""The scripts of tools/ as a new user meets them: --help prints the usage and
exits 0, and an argument a script does not know is refused at once with
status 2, one line naming it and the usage, before anything is set up, built
or run."""

import os
import subprocess
import sys
import unittest

ROOT = sys.argv[1]
SCRIPTS = ["test.sh", "run.sh", "bench.sh", "setup.sh", "analyse.sh"]


def run(script, *arguments):
    return subprocess.run(["sh", os.path.join(ROOT, "tools", script), *arguments],
                          cwd=os.path.join(ROOT, "tools"), capture_output=True, text=True,
                          timeout=30)


class Scripts(unittest.TestCase):
    def test_help_prints_the_usage(self):
        for script in SCRIPTS:
            for option in ("--help", "-h"):
                with self.subTest(script=script, option=option):
                    result = run(script, option)
                    self.assertEqual((0, ""), (result.returncode, result.stderr))
                    self.assertTrue(result.stdout.startswith(f"usage: sh tools/{script}"),
                                    result.stdout)

    def test_an_unknown_argument_is_refused(self):
        cases = [(script, ("--bogus",), "unknown argument --bogus") for script in SCRIPTS]
        cases += [(script, ("--help", "more"), "unknown argument more")
                  for script in ("test.sh", "setup.sh", "analyse.sh")]
        cases += [("run.sh", ("--64", "more"), "one argument at most, not also more"),
                  ("bench.sh", ("i686", "x86_64"), "one argument at most, not also x86_64"),
                  ("bench.sh", ("arm",), "unknown argument arm")]
        for script, arguments, complaint in cases:
            with self.subTest(script=script, arguments=arguments):
                result = run(script, *arguments)
                self.assertEqual((2, ""), (result.returncode, result.stdout))
                lines = result.stderr.splitlines()
                self.assertEqual(f"tools/{script}: {complaint} (see sh tools/{script} --help)",
                                 lines[0])
                self.assertTrue(lines[1].startswith(f"usage: sh tools/{script}"), lines)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
