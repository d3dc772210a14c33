"""VLRegView started where its own module MoxEnc.mox cannot be loaded: it
starts all the same (the module is delay-loaded) and says in one line why the
module cannot be loaded and what to run instead, with exit code 2. Each case
runs the viewer from a folder of its own holding a chosen part of what it
needs."""

import glob
import os
import shutil
import subprocess
import sys
import unittest

WINE_RUN, BIN, WORK, OWN_VIEW = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
PROGRAM = "VLRegView.exe"
INSTEAD = (f"beside VLRegView.exe, or check this view with the VLRegView.exe of the other "
           f"architecture: VLRegView.exe --view {OWN_VIEW} --check")


def runtime_dlls():
    return [os.path.basename(path) for pattern in ("libstdc++-6.dll", "libgcc_s_*.dll",
                                                   "libwinpthread-1.dll")
            for path in glob.glob(os.path.join(BIN, pattern))]


class OwnModule(unittest.TestCase):
    def folder_with(self, name, files, text_files=()):
        folder = os.path.join(WORK, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for file in [PROGRAM] + runtime_dlls() + list(files):
            shutil.copy(os.path.join(BIN, file), folder)
        for file in text_files:
            with open(os.path.join(folder, file), "w") as text:
                text.write("not a library\n")
        return folder

    def run_in(self, folder, *arguments):
        return subprocess.run([WINE_RUN, PROGRAM, *arguments], cwd=folder, capture_output=True,
                              text=True, timeout=120)

    def test_a_module_that_cannot_be_loaded_is_named_with_its_cause_and_remedy(self):
        cases = [
            # name, files beside the viewer, files that are text, cause, what to restore
            ("no-module", [], [], "it is not in ", "restore it "),
            ("not-a-library", [], ["MoxEnc.mox"], "MoxEnc.mox is not a Windows library",
             "restore it "),
            ("no-host-core", ["MoxEnc.mox", "MoxGrph.mox"], [],
             "MoxEnc.mox did not load (error 126", "restore the libraries it needs "),
        ]
        for name, files, text_files, cause, restore in cases:
            with self.subTest(name):
                folder = self.folder_with(name, files, text_files)
                for arguments in (("--check",), ("--help",)):
                    result = self.run_in(folder, *arguments)
                    self.assertEqual((2, ""), (result.returncode, result.stdout), result.stderr)
                    lines = result.stderr.splitlines()
                    self.assertEqual(1, len(lines), result.stderr)
                    self.assertTrue(lines[0].startswith(
                        "VLRegView: cannot load its own module MoxEnc.mox: "), lines[0])
                    self.assertIn(cause, lines[0])
                    self.assertTrue(lines[0].endswith(restore + INSTEAD), lines[0])

    def test_with_its_module_it_runs(self):
        folder = self.folder_with("complete", ["MoxEnc.mox", "MoxGrph.mox", "MoxCore.mox"])
        result = self.run_in(folder, "--help")
        self.assertEqual((0, ""), (result.returncode, result.stderr))
        self.assertIn("Usage: VLRegView", result.stdout)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
