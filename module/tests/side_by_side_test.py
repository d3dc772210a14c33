"""Registers the 32-bit and the 64-bit module (and each one's encoder filter)
side by side in one Wine prefix, each through the regsvr32 of its own
architecture into its own registry view, checks each view with that
architecture's own registry viewer, and shows that unregistering one leaves
the other whole. It writes the prefix's real HKEY_LOCAL_MACHINE, so it puts
back the registration it found in both views (RegistrySnapshot) and compares
`reg export` of both views before and after.

Arguments: WINE_RUN BIN_64 BIN_32, the bin folders of the x86_64 build and of
the i686 build of the same source tree."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

# The shared literals, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from velora_prelude import MODULE_FILE, WRITERS  # noqa: E402

WINE_RUN, BIN_64, BIN_32 = sys.argv[1:4]
BINS = {"64": BIN_64, "32": BIN_32}
OTHER = {"64": "32", "32": "64"}
REGSVR32 = {"64": "C:\\windows\\system32\\regsvr32.exe",
            "32": "C:\\windows\\syswow64\\regsvr32.exe"}
NEEDED = (MODULE_FILE, "EncoderFixture.dll", "VLRegView.exe")
EXPORTED_KEYS = ["HKLM\\SOFTWARE\\Velora"] + [
    "HKLM\\SOFTWARE\\Classes\\CLSID\\" + guid for guid in WRITERS]


def wine(*arguments, cwd=None):
    return subprocess.run([WINE_RUN, *arguments], capture_output=True, cwd=cwd, timeout=300)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def exported(view):
    """What the platform's reg exports of each registration key in one view."""
    result = {}
    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "export.reg")
        for key in EXPORTED_KEYS:
            done = wine("reg", "export", key, windows_path(target), "/y", "/reg:" + view)
            if done.returncode != 0:
                result[key] = None
                continue
            with open(target, "rb") as export:
                result[key] = export.read()
    return result


def exported_both():
    return {view: exported(view) for view in ("32", "64")}


def regsvr32(view, dll, *options):
    return wine(REGSVR32[view], "/s", *options, windows_path(os.path.join(BINS[view], dll)),
                cwd=BINS[view])


def snapshot_tool(*arguments):
    return wine(os.path.join(BIN_64, "RegistrySnapshot.exe"), *arguments, cwd=BIN_64)


class SideBySide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [os.path.join(BINS[view], name) for view in BINS for name in NEEDED
                   if not os.path.isfile(os.path.join(BINS[view], name))]
        if missing:
            raise AssertionError(
                "missing: " + ", ".join(missing) + "\nbuild both architectures of this tree "
                "first: cmake --preset mingw && cmake --build --preset mingw (i686, build/), "
                "cmake --preset mingw-x86_64 && cmake --build --preset mingw-x86_64 "
                "(x86_64, build-x86_64/)")

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.saved = windows_path(os.path.join(self.folder.name, "registration.txt"))
        self.exported_before = exported_both()
        saved = snapshot_tool("save", self.saved)
        self.assertEqual(0, saved.returncode, saved.stderr)
        self.addCleanup(self.restore)
        removed = snapshot_tool("remove")
        self.assertEqual(0, removed.returncode, removed.stderr)

    def restore(self):
        restored = snapshot_tool("restore", self.saved)
        self.folder.cleanup()
        self.assertEqual(0, restored.returncode, restored.stderr)
        self.assertEqual(self.exported_before, exported_both(),
                         "the registration found before the test was not put back")

    def register(self, view, *options):
        for dll in ("EncoderFixture.dll", MODULE_FILE):
            done = regsvr32(view, dll, *options)
            self.assertEqual(0, done.returncode, f"{REGSVR32[view]} {dll}: {done.stdout}")

    def viewer(self, view, *arguments):
        return wine(os.path.join(BINS[view], "VLRegView.exe"), *arguments, cwd=BINS[view])

    def assert_whole(self, view):
        """The view's own viewer lists the three writers, each served by the
        module of the view's own architecture, and finds no problem."""
        listing = json.loads(self.viewer(view, "--json").stdout)
        (encoders,) = [c for c in listing["categories"] if c["name"] == "CATEGORY_Encoder"]
        self.assertEqual(sorted(WRITERS.values()),
                         sorted(c["className"] for c in encoders["components"]))
        module = windows_path(os.path.join(BINS[view], MODULE_FILE)).lower()
        for guid in WRITERS:
            (component,) = json.loads(self.viewer(view, "--json", guid).stdout)["components"]
            self.assertEqual(module, component["file"].lower(), f"{view}-bit view, {guid}")
        check = self.viewer(view, "--check")
        self.assertEqual(0, check.returncode, check.stdout.decode())

    def assert_empty(self, view):
        self.assertEqual({key: None for key in EXPORTED_KEYS}, exported(view))

    def test_each_architecture_registers_into_its_own_view(self):
        self.register("32")
        self.assert_empty("64")
        self.assert_whole("32")
        self.register("64")
        self.assert_whole("32")
        self.assert_whole("64")

    def test_unregistering_one_leaves_the_other_whole(self):
        for gone in ("32", "64"):
            with self.subTest(unregistered=gone):
                self.register("32")
                self.register("64")
                kept = OTHER[gone]
                before = exported(kept)
                self.register(gone, "/u")
                self.assertEqual(before, exported(kept))
                self.assert_whole(kept)
                listing = json.loads(self.viewer(gone, "--json").stdout)
                self.assertEqual([], [c for c in listing["categories"] if c["components"]])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
