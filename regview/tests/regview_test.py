"""Drives the registry viewer in planted registry sandboxes, every mode, and
reads its JSON with Python's own parser."""
import json
import subprocess
import sys
import unittest

WINE_RUN, DRIVER = sys.argv[1], sys.argv[2]

ENCODER = "{11111111-2222-3333-4444-555555555501}"
HOST_ONLY = "{11111111-2222-3333-4444-555555555502}"
NO_EXPORT = "{11111111-2222-3333-4444-555555555505}"
GONE = "{11111111-2222-3333-4444-555555555503}"
LONER = "{11111111-2222-3333-4444-555555555504}"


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
        self.assertEqual({"categories": [], "uncategorised": []}, document)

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
        }, problems)

    def test_working_registrations_pass(self):
        # The host plug-in module's component needs no class-object export.
        code, out, _ = run("registered", "--check")
        self.assertEqual(0, code, out)
        self.assertIn("0 problem(s)", out)
        code, out, _ = run("empty", "--check")
        self.assertEqual(0, code)
        self.assertIn("0 problem(s)", out)


class Usage(unittest.TestCase):
    def test_bad_usage_names_the_argument(self):
        cases = [
            (("--bogus",), "--bogus"),
            (("--category",), "--category needs a value"),
            (("--media-format", "a", "--media-format", "b"), "--media-format given twice"),
            (("one", "two"), '"two"'),
            (("--check", ENCODER), "--check"),
            (("--category", "X", ENCODER), "filter"),
        ]
        for arguments, complaint in cases:
            with self.subTest(arguments=arguments):
                code, out, err = run("empty", *arguments)
                self.assertEqual(2, code)
                self.assertIn(complaint, err)
                self.assertEqual("", out)

    def test_help(self):
        code, out, _ = run("empty", "--help")
        self.assertEqual(0, code)
        self.assertIn("--media-format FMT", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
