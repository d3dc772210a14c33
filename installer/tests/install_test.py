"""Installs the package of this build's architecture with the platform's
msiexec in a fresh Wine prefix, checks the installed files with the registry
viewer and the host program, saves properties under a component key as the
demo does, uninstalls it and compares both registry views and Program Files
with what they were before. Given the other architecture's package too, it
installs both side by side and shows that removing one leaves the other whole.

Arguments: WINE_RUN PACKAGE PREFIX ARCH GCC_RUNTIME [OTHER_PACKAGE], ARCH
being x86 or x64 and OTHER_PACKAGE the package of the other architecture."""
import json
import os
import shutil
import subprocess
import sys
import unittest

# The shared literals, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import velora_prelude  # noqa: E402
from velora_prelude import MODULE_FILE, WRITERS  # noqa: E402

WINE_RUN, PACKAGE, PREFIX, ARCH, GCC_RUNTIME = sys.argv[1:6]
OTHER_PACKAGE = sys.argv[6] if len(sys.argv) > 6 else None
OTHER_ARCH = "x86" if ARCH == "x64" else "x64"
PROGRAM_FILES = {"x86": "Program Files (x86)", "x64": "Program Files"}
VIEWS = {"x86": "32", "x64": "64"}


def install_dir(arch):
    return os.path.join(PREFIX, "drive_c", PROGRAM_FILES[arch], "Velora")


def windows_install_dir(arch):
    return "C:\\" + PROGRAM_FILES[arch] + "\\Velora"


PACKAGE_FILES = {MODULE_FILE, "MoxCore.mox", "MoxGrph.mox", "MoxHost.exe", "VLRegView.exe",
                 "VLBrowser.exe", "VLLoadCheck64.exe" if ARCH == "x64" else "VLLoadCheck32.exe",
                 "EncoderFixture.dll", "libstdc++-6.dll", GCC_RUNTIME, "libwinpthread-1.dll"}
COMPONENT_ROOT = "HKLM\\" + velora_prelude.COMPONENT_ROOT
WAVE_KEY = COMPONENT_ROOT + next(guid for guid, name in WRITERS.items() if name == "CWAVEWriter")
# Roots that a package can write, in both registry views; Wine's own hardware
# keys below HKEY_LOCAL_MACHINE\System change with every process start.
SNAPSHOT_ROOTS = (("HKLM\\Software", "32"), ("HKLM\\Software", "64"), ("HKCU", "64"))
# Wine's msiexec creates these empty bookkeeping keys of the Windows Installer
# itself on first use and keeps them after the last product is removed.
INSTALLER_KEYS = ("hkey_local_machine\\software\\classes\\installer",
                  "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\installer")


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
    """Every key of the snapshot roots as {(view, key): value lines}."""
    tree = {}
    for number, (root, view) in enumerate(SNAPSHOT_ROOTS):
        target = os.path.join(PREFIX, "drive_c", f"snapshot{number}.reg")
        done = wine("reg", "export", root, windows_path(target), "/y", "/reg:" + view)
        assert done.returncode == 0, done.stderr
        with open(target, "rb") as export:
            exported = parse_export(export.read().decode("utf-16"))
        tree.update({(view, key): values for key, values in exported.items()})
        os.remove(target)
    return tree


def changes(before, after):
    """What differs, the installer's own empty bookkeeping keys left aside."""
    added = {key: values for key, values in after.items()
             if before.get(key) != values
             and not (key[1].startswith(INSTALLER_KEYS) and not values)}
    removed = {key for key in before if key not in after}
    return added, removed


def registration(tree, arch):
    """The keys of the module's and the encoder filter's registration in the
    registry view of `arch`."""
    names = ["\\software\\velora"] + [guid.lower() for guid in WRITERS]
    return {key: values for (view, key), values in tree.items()
            if view == VIEWS[arch] and "wow6432node" not in key
            and any(name in key for name in names)}


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, names in os.walk(folder) for f in names)


def query(key, arch):
    return wine("reg", "query", key, "/s", "/reg:" + VIEWS[arch])


class Packages(unittest.TestCase):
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

    def install(self, package):
        done = wine("msiexec", "/i", windows_path(package), "/qn")
        self.assertEqual(0, done.returncode, done.stderr)

    def uninstall(self, package):
        done = wine("msiexec", "/x", windows_path(package), "/qn")
        self.assertEqual(0, done.returncode, done.stderr)

    def assert_registered(self, arch):
        """The package of `arch` is installed whole: its viewer, reading its own
        view, lists the three writers served by its own module, and finds no
        problem."""
        folder = install_dir(arch)
        check = wine("VLRegView.exe", "--check", cwd=folder)
        self.assertEqual(0, check.returncode, check.stdout)
        listing = json.loads(wine("VLRegView.exe", "--json", cwd=folder).stdout)
        (encoders,) = [c for c in listing["categories"] if c["name"] == "CATEGORY_Encoder"]
        self.assertEqual(sorted(WRITERS.values()),
                         sorted(c["className"] for c in encoders["components"]))
        for writer in WRITERS:
            detail = wine("VLRegView.exe", "--json", writer, cwd=folder)
            (component,) = json.loads(detail.stdout)["components"]
            self.assertEqual(windows_install_dir(arch) + "\\" + MODULE_FILE, component["file"])

    def test_install_check_create_uninstall(self):
        registry_before = snapshot()
        program_files_before = files_below(os.path.dirname(install_dir(ARCH)))

        self.install(PACKAGE)
        self.assertEqual(PACKAGE_FILES, set(os.listdir(install_dir(ARCH))))
        self.assert_registered(ARCH)
        check = wine("VLRegView.exe", "--check", cwd=install_dir(ARCH))
        self.assertIn(", 0 problems", check.stdout.decode())
        host = wine("MoxHost.exe", MODULE_FILE, cwd=install_dir(ARCH))
        self.assertEqual(0, host.returncode, host.stdout)
        self.assertEqual(3, host.stdout.decode().count("encoder filter attached"), host.stdout)

        # What a program of the framework saves under a component key (the
        # demo's output folder, an object's settings) goes with the component.
        view = "/reg:" + VIEWS[ARCH]
        for key, name in ((WAVE_KEY, "Output Folder"),
                          (WAVE_KEY + "\\Object\\{00000000-0000-0000-0000-000000000001}"
                           "\\Default Settings", "Level")):
            added = wine("reg", "add", key, "/v", name, "/d", "C:\\out", "/f", view)
            self.assertEqual(0, added.returncode, added.stderr)

        self.uninstall(PACKAGE)
        self.assertFalse(os.path.exists(install_dir(ARCH)))
        self.assertEqual(program_files_before, files_below(os.path.dirname(install_dir(ARCH))))
        for writer in WRITERS:
            self.assertNotEqual(0, query(COMPONENT_ROOT + writer, ARCH).returncode,
                                f"{writer} is half-registered after uninstalling")
        added, removed = changes(registry_before, snapshot())
        self.assertEqual({}, added)
        self.assertEqual(set(), removed)

    @unittest.skipUnless(OTHER_PACKAGE, "no package of the other architecture given")
    def test_both_packages_side_by_side(self):
        self.assertTrue(os.path.isfile(OTHER_PACKAGE),
                        f"{OTHER_PACKAGE} is missing: build the other architecture first")
        registry_before = snapshot()
        self.install(OTHER_PACKAGE)
        self.install(PACKAGE)
        self.assert_registered(ARCH)
        self.assert_registered(OTHER_ARCH)

        installed = snapshot()
        self.assertTrue(registration(installed, ARCH))
        self.assertTrue(registration(installed, OTHER_ARCH))
        self.uninstall(PACKAGE)
        self.assert_registered(OTHER_ARCH)
        after_one = snapshot()
        self.assertEqual(registration(installed, OTHER_ARCH), registration(after_one, OTHER_ARCH))
        self.assertEqual(registration(registry_before, ARCH), registration(after_one, ARCH))

        self.uninstall(OTHER_PACKAGE)
        added, removed = changes(registry_before, snapshot())
        self.assertEqual({}, added)
        self.assertEqual(set(), removed)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
