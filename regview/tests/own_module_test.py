"""VLRegView started where its own module MoxEnc.mox cannot be loaded: it
starts all the same (the module is delay-loaded), answers --help and bad
usage, and says in one line why the module cannot be loaded and what to run
instead (the viewer of the other architecture, by its path, for the view
asked for), with exit code 2. Each case runs the viewer from a folder of its
own holding a chosen part of what it needs."""

import glob
import os
import shutil
import subprocess
import sys
import unittest

WINE_RUN, BIN, WORK, OWN_VIEW = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
PROGRAM = "VLRegView.exe"
OTHER_VIEW = 96 - OWN_VIEW
# Where the other architecture's package installs its viewer.
OTHER_PACKAGE = {32: r"C:\Program Files (x86)\Velora", 64: r"C:\Program Files\Velora"}[OTHER_VIEW]
# The build folders of one source tree.
BUILD = {32: "build", 64: "build-x86_64"}


def instead(view, viewer):
    return (f"beside VLRegView.exe, or check the {view}-bit view with the {OTHER_VIEW}-bit "
            f"VLRegView.exe: {viewer} --view {view} --check")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def runtime_dlls():
    return [os.path.basename(path) for pattern in ("libstdc++-6.dll", "libgcc_s_*.dll",
                                                   "libwinpthread-1.dll")
            for path in glob.glob(os.path.join(BIN, pattern))]


class OwnModule(unittest.TestCase):
    def folder_with(self, name, files, text_files=()):
        folder = os.path.join(WORK, *name.split("/"))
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
        package = (f'"{OTHER_PACKAGE}\\VLRegView.exe"',
                   f" (not there yet: the {OTHER_VIEW}-bit package puts it there)")
        for name, files, text_files, cause, restore in cases:
            with self.subTest(name):
                folder = self.folder_with(name, files, text_files)
                self.assert_refused(self.run_in(folder, "--check"), cause,
                                    restore + instead(OWN_VIEW, package[0]) + package[1])

    def test_in_a_build_tree_the_hint_names_the_other_builds_viewer_and_the_view_asked_for(self):
        folder = self.folder_with(f"tree/{BUILD[OWN_VIEW]}/bin", [])
        other = os.path.join(WORK, "tree", BUILD[OTHER_VIEW], "bin")
        os.makedirs(other, exist_ok=True)
        shutil.copy(os.path.join(BIN, PROGRAM), other)
        viewer = windows_path(os.path.join(other, PROGRAM))
        for view in (OWN_VIEW, OTHER_VIEW):
            with self.subTest(view=view):
                result = self.run_in(folder, "--view", str(view), "--check")
                self.assert_refused(result, "it is not in ", "restore it " + instead(view, viewer))

    def test_help_and_bad_usage_are_answered_without_the_module(self):
        folder = self.folder_with("usage", [])
        result = self.run_in(folder, "--help")
        self.assertEqual((0, ""), (result.returncode, result.stderr))
        self.assertTrue(result.stdout.startswith("Usage: VLRegView"), result.stdout)
        result = self.run_in(folder, "--bogus")
        self.assertEqual((2, "", "VLRegView: unknown option --bogus (see VLRegView --help)\n"),
                         (result.returncode, result.stdout, result.stderr))

    def assert_refused(self, result, cause, ending):
        self.assertEqual((2, ""), (result.returncode, result.stdout), result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(1, len(lines), result.stderr)
        self.assertTrue(lines[0].startswith(
            "VLRegView: cannot load its own module MoxEnc.mox: "), lines[0])
        self.assertIn(cause, lines[0])
        self.assertTrue(lines[0].endswith(ending), lines[0])

    def test_with_its_module_it_runs(self):
        folder = self.folder_with("complete", ["MoxEnc.mox", "MoxGrph.mox", "MoxCore.mox"])
        result = self.run_in(folder, "--help")
        self.assertEqual((0, ""), (result.returncode, result.stderr))
        self.assertIn("Usage: VLRegView", result.stdout)


class SystemTexts(unittest.TestCase):
    def test_a_system_text_names_the_file_in_place_of_its_insert(self):
        # A file that is no library: the loader's text for it has an insert
        # ("%1"), which the load check's child fills with the file it loaded.
        path = os.path.join(WORK, "NotAModule.dll")
        with open(path, "w") as text:
            text.write("not a library\n")
        # The parent handle -1 is the child's own process, which never ends while it waits.
        parent = str(2 ** (OWN_VIEW) - 1)
        result = subprocess.run([WINE_RUN, f"VLLoadCheck{OWN_VIEW}.exe", parent, "writer",
                                 windows_path(path), "CNothing"], cwd=BIN, capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(1, result.returncode, result.stderr)
        line = result.stdout.strip()
        self.assertTrue(line.startswith(f"failed: cannot load {windows_path(path)}: "), line)
        self.assertTrue(line.endswith("(error 193)"), line)
        self.assertNotIn("%", line)
        self.assertEqual(2, line.count(windows_path(path)), line)


if __name__ == "__main__":
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
