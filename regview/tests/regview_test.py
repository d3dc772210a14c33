"""Drives the registry viewer in planted registry sandboxes, every mode, and
reads its JSON with Python's own parser. With "machine" it runs only the
cases on both views of the real HKEY_LOCAL_MACHINE, which plant and remove
one component in each view; with "sandboxed" every other case."""
import json
import os
import subprocess
import sys
import unittest

# The shared literals, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from velora_prelude import COMPONENT_ROOT  # noqa: E402

WINE_RUN, DRIVER, OWN_VIEW, MODE = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
OTHER_VIEW = 96 - OWN_VIEW

ENCODER = "{11111111-2222-3333-4444-555555555501}"
HOST_ONLY = "{11111111-2222-3333-4444-555555555502}"
NO_EXPORT = "{11111111-2222-3333-4444-555555555505}"
GONE = "{11111111-2222-3333-4444-555555555503}"
LONER = "{11111111-2222-3333-4444-555555555504}"
WRITER_NO_FILTER = "{11111111-2222-3333-4444-555555555506}"
WRITER_SERVER_GONE = "{11111111-2222-3333-4444-555555555507}"
WRITER_SERVER_OTHER = "{11111111-2222-3333-4444-555555555508}"
OTHER_ARCHITECTURE = "{11111111-2222-3333-4444-555555555509}"
NOT_A_LIBRARY = "{11111111-2222-3333-4444-55555555550A}"
CUT_SHORT = "{11111111-2222-3333-4444-55555555550B}"
MOVED = "{11111111-2222-3333-4444-55555555550C}"
GONE_FOR_GOOD = "{11111111-2222-3333-4444-55555555550D}"
IN_VIEW = {32: "{11111111-2222-3333-4444-555555553232}",
           64: "{11111111-2222-3333-4444-555555556464}"}
NOT_ANSI = "(not an ANSI name)"
# The regsvr32 that registers into each view of a 64-bit prefix.
REGSVR32 = {32: "C:\\windows\\syswow64\\regsvr32.exe", 64: "C:\\windows\\system32\\regsvr32.exe"}
REGISTRY = "HKLM\\SOFTWARE\\Velora\\Component Installed\\"
# This build's folder, where the driver runs, as Wine names it.
BIN = "Z:" + os.getcwd().replace("/", "\\")
# The folder of the other architecture's build beside this one.
OTHER_BIN = BIN[:BIN.rindex("\\", 0, BIN.rindex("\\"))] + \
    ("\\build-x86_64\\bin" if OWN_VIEW == 32 else "\\build\\bin")


def run(scenario, *arguments):
    done = subprocess.run([WINE_RUN, DRIVER, scenario, *arguments], capture_output=True,
                          timeout=120)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


def run_json(scenario, *arguments):
    code, out, err = run(scenario, "--json", *arguments)
    return code, json.loads(out), err


class Listing(unittest.TestCase):
    def test_every_category_with_its_components(self):
        code, document, _ = run_json("registered")
        self.assertEqual(0, code)
        categories = {c["name"]: c["components"] for c in document["categories"]}
        self.assertEqual({"CATEGORY_Encoder", "CATEGORY_Other"}, set(categories))
        (encoder,) = categories["CATEGORY_Encoder"]
        self.assertEqual({"key": ENCODER, "guid": ENCODER, "componentKey": True,
                          "friendlyName": "Sandbox Encoder", "mediaFormat": "mp3",
                          "className": "CSandboxWriter"}, encoder)
        self.assertEqual([], document["uncategorised"])

    def test_text_is_aligned(self):
        code, out, _ = run("registered")
        self.assertEqual(0, code)
        rows = [line for line in out.splitlines() if line.startswith("  ")]
        self.assertEqual(2, len(rows))
        self.assertIn("Sandbox Encoder  " + ENCODER + "  mp3  CSandboxWriter", out)

    def test_filters(self):
        cases = [
            (("--category", "category_other"), 0, {"CATEGORY_Other": [HOST_ONLY]}),
            (("--media-format", "MP3"), 0, {"CATEGORY_Encoder": [ENCODER]}),
            (("--category", "CATEGORY_Encoder", "--media-format", "wav"), 1, {}),
            (("--category", "Nothing"), 1, {}),
        ]
        for arguments, expected_code, expected in cases:
            with self.subTest(arguments=arguments):
                code, document, _ = run_json("registered", *arguments)
                self.assertEqual(expected_code, code)
                found = {c["name"]: [e["guid"] for e in c["components"]]
                         for c in document["categories"]}
                self.assertEqual(expected, found)

    def test_empty_registry_matches_nothing(self):
        code, document, _ = run_json("empty")
        self.assertEqual(1, code)
        self.assertEqual({"view": OWN_VIEW, "categories": [], "uncategorised": []}, document)

    def test_an_empty_view_says_so_and_a_filter_that_matches_nothing_says_that(self):
        cases = [
            ("empty", (), f"No component is registered in the {OWN_VIEW}-bit view."),
            ("empty", ("--view", str(OTHER_VIEW)),
             f"No component is registered in the {OTHER_VIEW}-bit view."),
            ("empty", ("--media-format", "mp3"), "No component matched."),
            ("registered", ("--media-format", "ogg"), "No component matched."),
        ]
        for scenario, arguments, said in cases:
            with self.subTest(scenario=scenario, arguments=arguments):
                code, out, _ = run(scenario, *arguments)
                self.assertEqual((1, said), (code, out.strip()))

    def test_planted_texts_are_shown_with_a_word(self):
        code, document, _ = run_json("broken")
        self.assertEqual(0, code)
        entries = {e["key"]: e for c in document["categories"] for e in c["components"]}
        self.assertIsNone(entries["not-a-guid"]["guid"])
        self.assertFalse(entries[GONE]["componentKey"])
        loner = {e["key"]: e for e in document["uncategorised"]}[LONER]
        self.assertIsNone(loner["friendlyName"])
        self.assertIsNone(loner["className"])
        code, out, _ = run("broken")
        self.assertIn("(too long: 5001 bytes)", out)
        self.assertIn("not-a-guid (not a GUID)", out)
        self.assertIn("(component key missing)", out)
        self.assertNotIn("\t", out)

    def test_names_without_ansi_form_are_shown_with_a_word(self):
        # A component key, a category entry and a property value, each named
        # in Devanagari: listed, never as question marks, and never opened.
        code, out, _ = run("broken")
        self.assertEqual(0, code)
        self.assertNotIn("??", out)
        self.assertEqual(2, out.count(NOT_ANSI), out)
        code, document, _ = run_json("broken")
        keyless = [e for e in document["uncategorised"] if e["key"] is None]
        self.assertEqual([{"key": None, "guid": None, "componentKey": True, "friendlyName": None,
                           "mediaFormat": None, "className": None}], keyless)
        entries = [e for c in document["categories"] for e in c["components"] if e["key"] is None]
        self.assertEqual(1, len(entries))
        code, document, _ = run_json("broken", ENCODER)
        (component,) = document["components"]
        (unnamed,) = [p for p in component["properties"] if p["name"] is None]
        self.assertEqual(("not-ansi-name", None), (unnamed["state"], unnamed["value"]))
        code, out, _ = run("broken", ENCODER)
        self.assertIn(NOT_ANSI + "  unknown  (not read)", out)

    def test_unknown_category_names_those_that_exist(self):
        cases = [
            ("registered", "categories: CATEGORY_Encoder, CATEGORY_Other"),
            ("empty", "there is no category"),
        ]
        for scenario, named in cases:
            with self.subTest(scenario=scenario):
                code, out, err = run(scenario, "--category", "NOPE")
                self.assertEqual(1, code)
                self.assertIn("No component matched.", out)
                self.assertEqual(f'VLRegView: no category "NOPE" in the {OWN_VIEW}-bit view; '
                                 f"{named}\n", err.replace("\r\n", "\n"))


class Detail(unittest.TestCase):
    def test_by_guid_and_by_friendly_name(self):
        for argument in (ENCODER, ENCODER.lower(), "sandbox encoder"):
            with self.subTest(argument=argument):
                code, document, _ = run_json("registered", argument)
                self.assertEqual(0, code)
                (component,) = document["components"]
                self.assertEqual(ENCODER, component["guid"])

    def test_registration_properties_and_objects(self):
        code, document, _ = run_json("registered", ENCODER)
        self.assertEqual(0, code)
        (component,) = document["components"]
        self.assertTrue(component["file"].lower().endswith("encoderfixture.dll"))
        self.assertEqual(("mp3", "CSandboxWriter"),
                         (component["mediaFormat"], component["className"]))
        self.assertEqual(["CATEGORY_Encoder"], component["categories"])
        # A REG_SZ stored without its zero: Wine's ANSI read reports one byte more.
        properties = {p["name"]: (p["type"], p["size"] if p["type"] != "string" else None,
                                  p["value"]) for p in component["properties"]}
        self.assertEqual({"Quality": ("dword", 4, 7),
                          "Output Folder": ("string", None, "C:\\out"),
                          "Blob": ("binary", 4, "deadbeef"),
                          "Odd": ("unknown", 2, "dead")}, properties)
        (mapping,) = component["objectIds"]
        self.assertEqual(("machine", "Session A"), (mapping["map"], mapping["name"]))
        (settings,) = component["objects"]
        self.assertEqual({"key": mapping["id"], "id": mapping["id"], "name": "Session A",
                          "machineClients": ["Recorder"], "userClients": ["Default Client"],
                          "defaultSettings": True}, settings)

    def test_text_names_every_section(self):
        code, out, _ = run("registered", "Sandbox Encoder")
        self.assertEqual(0, code)
        for text in ("Friendly name  Sandbox Encoder", "Quality", "dword", "deadbeef",
                     "Session A", "machine: Recorder", "user: Default Client", "default: yes"):
            self.assertIn(text, out)

    def test_planted_values(self):
        code, document, _ = run_json("broken", LONER)
        self.assertEqual(0, code)
        (component,) = document["components"]
        self.assertEqual({"friendlyName": "too-long", "file": "not-text", "mediaFormat": "missing",
                          "className": "not-text"}, component["states"])
        (huge,) = [p for p in component["properties"] if p["name"] == "Huge"]
        self.assertEqual(("too-long", 10000, None), (huge["state"], huge["size"], huge["value"]))
        (short,) = component["objectIds"]
        self.assertEqual(("Short", None), (short["name"], short["id"]))

    def test_no_match(self):
        code, document, err = run_json("registered", "No Such Writer")
        self.assertEqual((1, []), (code, document["components"]))
        self.assertIn('"No Such Writer"', err)


class Check(unittest.TestCase):
    def test_reports_every_kind_of_broken_registration(self):
        code, document, _ = run_json("broken", "--check")
        self.assertEqual(1, code)
        problems = {(p["kind"], p["component"]) for p in document["problems"]}
        self.assertEqual({
            ("no-class-object-export", NO_EXPORT),
            ("component-key-gone", GONE),
            ("not-a-guid", "not-a-guid"),
            ("component-key-gone", "not-a-guid"),
            ("file-value", LONER),
            ("no-category", LONER),
            ("not-a-guid", "Junk Key"),
            ("file-missing", "Junk Key"),
            ("no-category", "Junk Key"),
            ("encoder-filter-missing", WRITER_NO_FILTER),
            ("encoder-filter-missing", WRITER_SERVER_GONE),
            ("encoder-filter-missing", WRITER_SERVER_OTHER),
            ("file-wrong-architecture", OTHER_ARCHITECTURE),
            ("file-not-loadable", NOT_A_LIBRARY),
            ("file-not-loadable", CUT_SHORT),
            ("not-a-guid", None),  # the component key and the category entry without ANSI name
        }, problems)

    def test_writer_whose_encoder_filter_cannot_be_created(self):
        # Writers are the components of a host plug-in module with a media
        # format; their encoder filter is the COM class of their own GUID.
        cases = [
            (WRITER_NO_FILTER, f"is not registered in the {OWN_VIEW}-bit view"),
            (WRITER_SERVER_GONE, "its server C:\\nowhere\\GoneFilter.dll is missing"),
            (WRITER_SERVER_OTHER, f"OtherArchitecture.dll is built for "),
        ]
        _, document, _ = run_json("broken", "--check")
        found = {p["component"]: p for p in document["problems"]
                 if p["kind"] == "encoder-filter-missing"}
        self.assertEqual({c[0] for c in cases}, set(found))
        for component, detail in cases:
            with self.subTest(component=component):
                problem = found[component]
                self.assertIn("encoder filter class " + component, problem["detail"])
                self.assertIn(detail, problem["detail"])
                self.assertTrue(problem["friendlyName"].startswith("Writer "))

    def test_every_problem_names_its_fix(self):
        # With the view's own regsvr32 where registering again mends it, or
        # "restore the file" where a file is gone or damaged.
        regsvr32 = REGSVR32[OWN_VIEW]
        reg_delete = f'reg delete "{REGISTRY}%s" /reg:{OWN_VIEW} /f'
        expected = {
            ("file-value", LONER): regsvr32 + " <its library>",
            ("file-missing", "Junk Key"): "restore the file",
            ("file-not-loadable", NOT_A_LIBRARY): "restore the file",
            ("file-not-loadable", CUT_SHORT): "restore the file",
            ("file-wrong-architecture", OTHER_ARCHITECTURE):
                regsvr32 + " <that build's folder>\\",
            ("no-class-object-export", NO_EXPORT): regsvr32 + " <its library>",
            ("encoder-filter-missing", WRITER_NO_FILTER): regsvr32 + " <its server>",
            ("encoder-filter-missing", WRITER_SERVER_GONE): "restore the file",
            ("encoder-filter-missing", WRITER_SERVER_OTHER):
                regsvr32 + " <that build's folder>\\",
            ("component-key-gone", GONE):
                regsvr32 + " <its library>; or, for a component removed for good, remove the "
                "entry: " + reg_delete % ("Category\\CATEGORY_Encoder\\" + GONE),
            ("no-category", "Junk Key"): regsvr32 + ' "C:\\nowhere\\missing.dll"',
            ("not-a-guid", "Junk Key"): reg_delete % "Junk Key",
            ("not-a-guid", "not-a-guid"):
                reg_delete % "Category\\CATEGORY_Encoder\\not-a-guid",
            ("not-a-guid", None): "remove it with a registry editor",
        }
        _, document, _ = run_json("broken", "--check")
        _, out, _ = run("broken", "--check")
        for problem in document["problems"]:
            key = (problem["kind"], problem["component"])
            with self.subTest(problem=key):
                cause, separator, fix = problem["detail"].partition("; fix: ")
                self.assertEqual("; fix: ", separator, problem["detail"])
                if key in expected:
                    self.assertIn(expected[key], fix)
                    self.assertIn(expected[key], out)  # the text gives the same fix
        self.assertLessEqual(set(expected),
                             {(p["kind"], p["component"]) for p in document["problems"]})

    def test_text_names_the_friendly_name_beside_the_guid(self):
        code, out, _ = run("broken", "--check")
        self.assertEqual(1, code)
        lines = out.splitlines()
        for kind, where in [
                ("no-class-object-export", NO_EXPORT + " (No Class Object)"),
                ("component-key-gone", GONE + " (Vanished) in CATEGORY_Encoder"),
                ("encoder-filter-missing", WRITER_NO_FILTER + " (Writer Without Filter)"),
                ("not-a-guid", NOT_ANSI + " in CATEGORY_Encoder")]:
            with self.subTest(kind=kind):
                self.assertTrue(any(line.startswith(kind) and where in line for line in lines),
                                out)
        self.assertEqual(f"12 components checked in the {OWN_VIEW}-bit view (registration and "
                         "files), 17 problems", lines[-1])

    def test_working_registrations_pass_and_the_check_says_what_it_checked(self):
        # The host plug-in module's component needs no class-object export;
        # its encoder filter class is registered.
        cases = [
            ("registered", "2 components checked in the {}-bit view (registration and files), "
                           "0 problems"),
            ("empty", "0 components checked in the {}-bit view (registration and files), "
                      "0 problems"),
        ]
        for scenario, said in cases:
            with self.subTest(scenario=scenario):
                code, out, _ = run(scenario, "--check")
                self.assertEqual((0, said.format(OWN_VIEW)), (code, out.strip()))

    def test_a_missing_file_with_a_copy_in_the_build_offers_to_register_the_copy(self):
        code, document, _ = run_json("moved", "--check")
        self.assertEqual(1, code)
        found = {p["component"]: p["detail"] for p in document["problems"]}
        self.assertEqual({MOVED, GONE_FOR_GOOD}, set(found))
        self.assertEqual("C:\\nowhere\\EncoderFixture.dll is missing; fix: restore the file, or "
                         f"register the copy in {BIN}: {REGSVR32[OWN_VIEW]} "
                         f'"{BIN}\\EncoderFixture.dll"', found[MOVED])
        self.assertEqual("C:\\nowhere\\NoSuchModule.dll is missing; fix: restore the file",
                         found[GONE_FOR_GOOD])
        code, out, _ = run("moved", "--check")
        self.assertIn(f'{REGSVR32[OWN_VIEW]} "{BIN}\\EncoderFixture.dll"', out)

    def test_a_load_check_of_the_other_view_is_refused_with_the_viewer_that_can_run_it(self):
        # Only the child of this build's architecture is beside the viewer.
        code, out, err = run("registered", "--check", "--load", "--view", str(OTHER_VIEW))
        self.assertEqual((2, ""), (code, out))
        self.assertEqual(1, len(err.splitlines()), err)
        self.assertTrue(err.startswith(
            f"VLRegView: the load check of the {OTHER_VIEW}-bit view needs "
            f"VLLoadCheck{OTHER_VIEW}.exe, which is not beside this program in {BIN}; run it "
            f"with the {OTHER_VIEW}-bit VLRegView.exe: {OTHER_BIN}\\VLRegView.exe --view "
            f"{OTHER_VIEW} --check --load"), err)


class Views(unittest.TestCase):
    def test_each_view_checks_files_against_its_own_architecture(self):
        # A sandbox is one tree for both views, so the same registration is
        # read in each: its libraries are this build's, right for one view only.
        cases = [
            ((), OWN_VIEW, set()),
            (("--view", str(OWN_VIEW)), OWN_VIEW, set()),
            (("--view", str(OTHER_VIEW)), OTHER_VIEW,
             {("file-wrong-architecture", ENCODER), ("file-wrong-architecture", HOST_ONLY)}),
        ]
        for arguments, view, expected in cases:
            with self.subTest(arguments=arguments):
                code, document, _ = run_json("registered", "--check", *arguments)
                self.assertEqual((1 if expected else 0, view), (code, document["view"]))
                self.assertEqual(expected,
                                 {(p["kind"], p["component"]) for p in document["problems"]})
        code, document, _ = run_json("registered", "--check", "--view", str(OTHER_VIEW))
        detail = document["problems"][0]["detail"]
        names = {32: "i386 (32-bit)", 64: "AMD64 (64-bit)"}
        self.assertIn(f"is built for {names[OWN_VIEW]}; the {OTHER_VIEW}-bit view loads "
                      f"{names[OTHER_VIEW]}", detail)
        # The fix names the other build's copy when that build is there.
        other_build = os.path.join(os.getcwd(), "..", "..",
                                   "build-x86_64" if OWN_VIEW == 32 else "build", "bin",
                                   "EncoderFixture.dll")
        copy = (f'"{OTHER_BIN}\\EncoderFixture.dll"' if os.path.exists(other_build)
                else "<that build's folder>\\EncoderFixture.dll")
        found = {p["component"]: p["detail"] for p in document["problems"]}
        self.assertTrue(found[ENCODER].endswith(
            f"; fix: register the {names[OTHER_VIEW]} build of EncoderFixture.dll: "
            f"{REGSVR32[OTHER_VIEW]} {copy}"), found[ENCODER])

    def test_every_mode_names_its_view(self):
        for arguments in ((), (ENCODER,), ("--check",)):
            with self.subTest(arguments=arguments):
                _, document, _ = run_json("registered", "--view", str(OTHER_VIEW), *arguments)
                self.assertEqual(OTHER_VIEW, document["view"])


class Usage(unittest.TestCase):
    def test_bad_usage_names_the_argument(self):
        cases = [
            (("--bogus",), "unknown option --bogus"),
            (("-json",), "unknown option -json"),
            (("-",), "unknown option -"),
            (("--category",), "--category needs a value"),
            (("--media-format", "a", "--media-format", "b"), "--media-format given twice"),
            (("one", "two"), 'unexpected argument "two": one component at a time'),
            (("--check", ENCODER), "--check takes no component and no filter"),
            (("--category", "X", ENCODER), "a component argument takes no filter"),
            (("--view",), "--view needs a value"),
            (("--view", "48"), '--view takes 32 or 64, not "48"'),
            (("--view", "32", "--view", "64"), "--view given twice"),
        ]
        for arguments, complaint in cases:
            with self.subTest(arguments=arguments):
                code, out, err = run("empty", *arguments)
                self.assertEqual(2, code)
                self.assertEqual(f"VLRegView: {complaint} (see VLRegView --help)",
                                 err.strip())
                self.assertEqual("", out)

    def test_after_double_dash_a_dash_is_a_component_name(self):
        code, document, err = run_json("registered", "--", "-json")
        self.assertEqual((1, []), (code, document["components"]))
        self.assertIn('no component matches "-json"', err)

    def test_help(self):
        code, out, _ = run("empty", "--help")
        self.assertEqual(0, code)
        self.assertTrue(out.startswith("Usage: VLRegView"), out)
        self.assertIn("--media-format FMT", out)
        self.assertIn(f"program's own, the {OWN_VIEW}-bit one", out)


def key_in_view(guid, view):
    done = subprocess.run([WINE_RUN, "reg", "query",
                           "HKLM\\" + COMPONENT_ROOT + guid,
                           f"/reg:{view}"], capture_output=True, timeout=120)
    return done.returncode == 0


class MachineViews(unittest.TestCase):
    """The real HKEY_LOCAL_MACHINE: the driver plants IN_VIEW[32] in the
    32-bit view and IN_VIEW[64] in the 64-bit one, both with this build's
    module as "File", runs the viewer and removes both."""

    def test_each_view_lists_its_own_components(self):
        cases = [((), OWN_VIEW), (("--view", "32"), 32), (("--view", "64"), 64)]
        for arguments, view in cases:
            with self.subTest(arguments=arguments):
                code, document, _ = run_json("machine-views", *arguments)
                self.assertEqual(view, document["view"])
                keys = {e["key"] for e in document["uncategorised"]}
                self.assertIn(IN_VIEW[view], keys)
                self.assertNotIn(IN_VIEW[96 - view], keys)

    def test_check_in_each_view_wants_its_own_architecture(self):
        for view in (32, 64):
            with self.subTest(view=view):
                _, document, _ = run_json("machine-views", "--check", "--view", str(view))
                kinds = {p["kind"] for p in document["problems"]
                         if p["component"] == IN_VIEW[view]}
                self.assertEqual({"no-category", "file-wrong-architecture"} if view != OWN_VIEW
                                 else {"no-category"}, kinds)

    def test_nothing_planted_is_left_behind(self):
        run_json("machine-views")
        for view in (32, 64):
            with self.subTest(view=view):
                self.assertFalse(key_in_view(IN_VIEW[view], view))


if __name__ == "__main__":
    loader = unittest.defaultTestLoader
    module = sys.modules[__name__]
    cases = [MachineViews] if MODE == "machine" else \
        [Listing, Detail, Check, Views, Usage]
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
