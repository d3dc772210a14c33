"""Installs the package with the platform's msiexec in a fresh Wine prefix,
checks the installed files with the registry viewer and the host program,
uninstalls it and compares the registry and Program Files with what they
were before."""
import json
import os
import shutil
import subprocess
import sys
import unittest

WINE_RUN, PACKAGE, PREFIX = sys.argv[1], sys.argv[2], sys.argv[3]
INSTALL_DIR = os.path.join(PREFIX, "drive_c", "Program Files (x86)", "Velora")
PROGRAM_FILES = os.path.dirname(INSTALL_DIR)
PACKAGE_FILES = {"MoxEnc.mox", "MoxCore.mox", "MoxGrph.mox", "MoxHost.exe", "VLRegView.exe",
                 "EncoderFixture.dll", "libstdc++-6.dll", "libgcc_s_dw2-1.dll",
                 "libwinpthread-1.dll"}
# Roots that a package can write; Wine's own hardware keys below
# HKEY_LOCAL_MACHINE\System change with every process start.
SNAPSHOT_ROOTS = ("HKLM\\Software", "HKCU")
# Wine's msiexec creates these empty bookkeeping keys of the Windows Installer
# itself on first use and keeps them after the last product is removed.
INSTALLER_KEYS = "hkey_local_machine\\software\\classes\\installer"


def wine(*arguments, cwd=None):
    environment = dict(os.environ, WINEPREFIX=PREFIX)
    return subprocess.run([WINE_RUN, *arguments], capture_output=True, env=environment, cwd=cwd,
                          timeout=300)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def parse_export(text):
    """A .reg export as {key: sorted value lines}, continuation lines joined."""
    keys, current, pending = {}, None, ""
    for line in text.splitlines():
        line = pending + line
        if line.endswith("\\"):
            pending = line[:-1].strip() if pending else line[:-1]
            continue
        pending = ""
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1].lower()
            keys[current] = []
        elif current is not None and line.strip():
            keys[current].append(line.strip())
    return {key: sorted(values) for key, values in keys.items()}


def snapshot():
    tree = {}
    for number, root in enumerate(SNAPSHOT_ROOTS):
        target = os.path.join(PREFIX, "drive_c", f"snapshot{number}.reg")
        done = wine("reg", "export", root, windows_path(target), "/y")
        assert done.returncode == 0, done.stderr
        with open(target, "rb") as export:
            tree.update(parse_export(export.read().decode("utf-16")))
        os.remove(target)
    return tree


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, names in os.walk(folder) for f in names)


class InstallAndUninstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(PREFIX, ignore_errors=True)
        # Starts the prefix and the installer service once, so that what they
        # create on first use is part of "before".
        wine("msiexec", "/i", windows_path(PREFIX + "-none.msi"), "/qn")

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=PREFIX))
        shutil.rmtree(PREFIX, ignore_errors=True)

    def test_install_check_create_uninstall(self):
        registry_before = snapshot()
        program_files_before = files_below(PROGRAM_FILES)

        installed = wine("msiexec", "/i", windows_path(PACKAGE), "/qn")
        self.assertEqual(0, installed.returncode, installed.stderr)
        self.assertEqual(PACKAGE_FILES, set(os.listdir(INSTALL_DIR)))

        listing = wine("VLRegView.exe", cwd=INSTALL_DIR)
        self.assertEqual(0, listing.returncode, listing.stderr)
        for writer in ("CMP3Writer", "CWMAWriter", "CWAVEWriter"):
            self.assertIn(writer, listing.stdout.decode())
        detail = wine("VLRegView.exe", "--json", "Velora Wave Writer", cwd=INSTALL_DIR)
        (wave,) = json.loads(detail.stdout)["components"]
        self.assertEqual("C:\\Program Files (x86)\\Velora\\MoxEnc.mox", wave["file"])
        check = wine("VLRegView.exe", "--check", cwd=INSTALL_DIR)
        self.assertEqual(0, check.returncode, check.stdout)
        self.assertIn("0 problem(s)", check.stdout.decode())

        host = wine("MoxHost.exe", "MoxEnc.mox", cwd=INSTALL_DIR)
        self.assertEqual(0, host.returncode, host.stdout)
        self.assertEqual(3, host.stdout.decode().count("encoder filter attached"), host.stdout)

        removed = wine("msiexec", "/x", windows_path(PACKAGE), "/qn")
        self.assertEqual(0, removed.returncode, removed.stderr)
        self.assertFalse(os.path.exists(INSTALL_DIR))
        self.assertEqual(program_files_before, files_below(PROGRAM_FILES))

        registry_after = snapshot()
        added = {key: values for key, values in registry_after.items()
                 if registry_before.get(key) != values
                 and not (key.startswith(INSTALLER_KEYS) and not values)}
        removed_keys = {key for key in registry_before if key not in registry_after}
        self.assertEqual({}, added)
        self.assertEqual(set(), removed_keys)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
