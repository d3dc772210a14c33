"""wine-run on programs whose DLLs cannot be loaded: Wine's loader complaints
become one line on stderr that names the DLLs at fault and the folder where
they must be, the loader's status 53 is kept, and a program that starts (or
that exits with 53 itself) is left alone. Each case runs MoxHost.exe from a
folder of its own holding a chosen part of what it needs."""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

ARGS = None
PROGRAM = "MoxHost.exe"
LINE = re.compile(r"^wine-run: MoxHost\.exe cannot start: (?P<causes>.+)\. A DLL it needs must "
                  r"sit beside (?P<path>.+\\MoxHost\.exe), built for the same architecture, or "
                  r"in a folder named by WINEPATH$")


def needed_files():
    """The program and every DLL it needs, by file name."""
    runtime = [os.path.basename(path) for pattern in ("libstdc++-6.dll", "libgcc_s_*.dll",
                                                      "libwinpthread-1.dll")
               for path in glob.glob(os.path.join(ARGS.bin, pattern))]
    return [PROGRAM, "MoxGrph.mox", "MoxCore.mox"] + runtime


# A loader that ends the first START_DOUBLE_FAILURES starts of MoxHost.exe
# after saying START_DOUBLE_SAYS on stderr, with status START_DOUBLE_STATUS;
# every start of it is counted in the file START_DOUBLE_COUNT.
START_DOUBLE = """#!/bin/sh
for argument in "$@"; do
    case $argument in
    MoxHost.exe)
        echo start >>"$START_DOUBLE_COUNT"
        if [ "$(wc -l <"$START_DOUBLE_COUNT")" -le "$START_DOUBLE_FAILURES" ]; then
            [ -n "$START_DOUBLE_SAYS" ] && printf '%b\\n' "$START_DOUBLE_SAYS" >&2
            exit "$START_DOUBLE_STATUS"
        fi
        ;;
    esac
done
exec @REAL@ "$@"
"""


class WineRun(unittest.TestCase):
    def folder_with(self, name, files, not_a_dll=()):
        folder = os.path.join(ARGS.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for file in files:
            shutil.copy(os.path.join(ARGS.bin, file), folder)
        for file in not_a_dll:
            with open(os.path.join(folder, file), "w") as text:
                text.write("not a DLL\n")
        return folder

    def run_in(self, folder, *command, stdout=subprocess.PIPE, **environment):
        env = {key: value for key, value in os.environ.items()
               if key not in ("WINEDEBUG", "WINEPATH")}
        env.update(environment)
        env = {key: value for key, value in env.items() if value is not None}
        return subprocess.run([ARGS.runner, *command], cwd=folder, env=env, stdout=stdout,
                              stderr=subprocess.PIPE, text=True, timeout=120)

    def test_a_program_that_cannot_start_gets_one_line_naming_what_failed(self):
        everything = needed_files()
        cases = [
            # name, files left out, files replaced by text, expected causes
            ("alone", everything[1:], (), None),
            ("runtime-missing", ["libwinpthread-1.dll"], (), "not found: libwinpthread-1.dll"),
            ("not-a-dll", ["libwinpthread-1.dll"], ["libwinpthread-1.dll"],
             "not a DLL: libwinpthread-1.dll"),
        ]
        for name, left_out, not_a_dll, causes in cases:
            with self.subTest(name):
                folder = self.folder_with(name, [f for f in everything if f not in left_out],
                                          not_a_dll)
                result = self.run_in(folder, PROGRAM, "--help")
                self.assertEqual(53, result.returncode, result.stderr)
                self.assertEqual("", result.stdout)
                lines = result.stderr.splitlines()
                self.assertEqual(1, len(lines), result.stderr)
                match = LINE.match(lines[0])
                self.assertTrue(match, lines[0])
                self.assertTrue(match["path"].endswith("\\" + name + "\\" + PROGRAM), lines[0])
                if causes:
                    self.assertEqual(causes, match["causes"])
                    continue
                # Alone, the DLLs it imports itself are missing, each named once.
                self.assertTrue(match["causes"].startswith("not found: "), lines[0])
                missing = match["causes"][len("not found: "):].split(", ")
                self.assertEqual(len(missing), len(set(missing)), lines[0])
                self.assertLessEqual(set(missing), set(everything[1:]), lines[0])
                for dll in ("MoxCore.mox", "libstdc++-6.dll"):
                    self.assertIn(dll, missing)

    def test_a_program_that_starts_or_chose_its_status_is_left_alone(self):
        complete = self.folder_with("complete", needed_files())
        result = self.run_in(complete, PROGRAM, "--help")
        self.assertEqual((0, ""), (result.returncode, result.stderr))
        self.assertIn("usage: MoxHost.exe", result.stdout)

        result = self.run_in(complete, "cmd", "/c", "exit", "53")
        self.assertEqual((53, ""), (result.returncode, result.stderr))

    def test_a_program_that_does_not_exist_gets_one_line_and_status_127(self):
        folder = self.folder_with("elsewhere", [])
        bin_folder = os.path.realpath(ARGS.bin)
        cases = [
            # program, what the line says after the program's name
            (os.path.join("no", "such", "Program.exe"), "no such file from " + folder),
            (os.path.join("..", "elsewhere"), "it is a folder"),
            ("NoSuchProgram.exe", "not in " + folder + " nor in Wine's system folders"),
            ("C:\\NoSuchProgram.exe", "no such file"),
        ]
        for program, reason in cases:
            with self.subTest(program):
                result = self.run_in(folder, program, "--help")
                self.assertEqual((127, ""), (result.returncode, result.stdout), result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(1, len(lines), result.stderr)
                self.assertTrue(lines[0].startswith(f"wine-run: no program {program} ({reason}"),
                                lines[0])
        # A program of this tree named from another folder, bare or by a path
        # that misses: its folder is named.
        for program, reason in [(PROGRAM, f"not in {folder}; it is in {bin_folder}"),
                                (os.path.join("build", "bin", PROGRAM),
                                 f"no such file from {folder}; {PROGRAM} is in {bin_folder}")]:
            with self.subTest(program):
                result = self.run_in(folder, program, "--help")
                self.assertEqual(127, result.returncode)
                self.assertEqual(f"wine-run: no program {program} ({reason})",
                                 result.stderr.strip())

    def test_its_own_arguments(self):
        cases = [(("--help",), 0, "stdout"), (("--bogus",), 2, "stderr"), ((), 2, "stderr")]
        for arguments, code, stream in cases:
            with self.subTest(arguments=arguments):
                result = self.run_in(ARGS.work, *arguments)
                self.assertEqual(code, result.returncode)
                self.assertIn("usage: wine-run PROGRAM", getattr(result, stream))

    def test_a_program_that_wine_could_not_start_is_started_again(self):
        # The start step's double: Wine's loaders on PATH, which end the
        # program's first starts as Wine does when it cannot set up the
        # process, or as a program that ran, then hand it to the real loader.
        doubles = os.path.join(ARGS.work, "start-double")
        os.makedirs(doubles, exist_ok=True)
        for loader in ("wine", "wine64"):
            real = shutil.which(loader) or os.path.join("/usr/lib/wine", loader)
            with open(os.path.join(doubles, loader), "w") as script:
                script.write(START_DOUBLE.replace("@REAL@", real))
            os.chmod(os.path.join(doubles, loader), 0o755)
        complete = self.folder_with("start-again", needed_files())
        never_ran = ("err:virtual:virtual_alloc_first_teb wine: failed to map the shared user "
                     "data: c0000018")
        cases = [
            # how the first starts end, how many, status, starts, retry lines
            ("never ran", never_ran, 1, 0, 2, 1),
            ("never ran", never_ran, 1, 0, 4, 3),
            ("never ran", never_ran, 1, 1, 4, 3),
            ("ran and failed", "MoxHost.exe: failed", 1, 1, 1, 0),
            ("ran and failed with that line", "MoxHost.exe: failed\n" + never_ran, 1, 1, 1, 0),
            ("ran and failed quietly", "", 1, 1, 1, 0),
            ("ran and crashed", "", 139, 125, 1, 0),
        ]
        for what, said, status, code, starts, retries in cases:
            with self.subTest(what, starts=starts):
                counter = os.path.join(ARGS.work, "starts")
                counted = os.path.join(ARGS.work, "retries")
                for file in (counter, counted):
                    if os.path.exists(file):
                        os.remove(file)
                failures = starts if code else starts - 1
                # Noted in the file that a test run names, else on stderr.
                for noted in (counted, None):
                    for file in (counter, counted):
                        if os.path.exists(file):
                            os.remove(file)
                    result = self.run_in(complete, PROGRAM, "--help",
                                         PATH=doubles + os.pathsep + os.environ["PATH"],
                                         START_DOUBLE_FAILURES=str(failures),
                                         START_DOUBLE_SAYS=said, START_DOUBLE_STATUS=str(status),
                                         START_DOUBLE_COUNT=counter,
                                         VELORA_START_RETRIES=noted)
                    self.assertEqual(code, result.returncode, result.stderr)
                    with open(counter) as file:
                        self.assertEqual(starts, len(file.read().split()))
                    if noted:
                        with open(noted) if os.path.exists(noted) else open(os.devnull) as file:
                            lines = file.read().splitlines()
                        self.assertNotIn("starting it again", result.stderr)
                    else:
                        lines = [line for line in result.stderr.splitlines()
                                 if "starting it again" in line]
                    self.assertEqual(retries, len(lines), result.stderr)
                    for attempt, line in enumerate(lines, 2):
                        self.assertEqual(f"wine-run: Wine could not start {PROGRAM} (failed to "
                                         f"map the shared user data: c0000018), so it never "
                                         f"ran; starting it again (attempt {attempt} of 4)", line)
                    if code == 0:
                        self.assertIn("usage: MoxHost.exe", result.stdout)
                        if noted:
                            self.assertEqual("", result.stderr)
                    if what == "never ran" and code:
                        self.assertIn("it never ran in 4 attempts", result.stderr)
                    self.assertNotIn("err:virtual", result.stderr)

    def test_a_process_that_outlives_the_program_does_not_hold_its_caller(self):
        # The program ends at once and leaves behind a process that lives for a
        # minute with the program's stderr, as Wine's desktop process does.
        # wine-run ends with the program, heap checking or not, well before it.
        folder = self.folder_with("outlived", [])
        for heap in (None, "1"):
            with self.subTest(heap_check=heap):
                started = time.monotonic()
                result = self.run_in(folder, "cmd", "/c", "start", "", "/b", "ping", "-n", "60",
                                     "127.0.0.1", stdout=subprocess.DEVNULL,
                                     VELORA_HEAP_CHECK=heap)
                self.assertEqual((0, ""), (result.returncode, result.stderr))
                self.assertLess(time.monotonic() - started, 45)

    def test_a_caller_who_chose_wine_debug_channels_sees_the_loader_itself(self):
        alone = self.folder_with("alone-debug", [PROGRAM])
        result = self.run_in(alone, PROGRAM, "--help", WINEDEBUG="err+module")
        self.assertEqual(53, result.returncode)
        self.assertIn("err:module:import_dll", result.stderr)
        self.assertNotIn("wine-run:", result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
