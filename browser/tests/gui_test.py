"""The browser and the load check as a person meets them, in a Wine prefix of
their own (fonts copied in, a virtual desktop) under the X server that
xvfb-run gives: windows are read by BrowserProbe.exe of the same architecture
and driven by its messages or by keys (xdotool); a screenshot of each case
goes to the logs folder.

    gui_test.py SUITE BIN BITS OTHER-BIN PREFIX LOGS

SUITE is LoadCheckTool (VLRegView --check --load) or BrowserGui (VLBrowser).
OTHER-BIN is the i686 build's bin folder for the 64-bit build, whose browser
also shows the 32-bit view, or "-". Every wine command writes into files,
never into a pipe: the wineserver and the services that a wine command may
start inherit its output and would hold a pipe open."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SUITE, BIN, BITS, OTHER_BIN, PREFIX, LOGS = sys.argv[1:7]
BITS = int(BITS)
OTHER_BIN = None if OTHER_BIN == "-" else OTHER_BIN
ENV = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
REGSVR32 = {32: r"C:\windows\syswow64\regsvr32.exe", 64: r"C:\windows\system32\regsvr32.exe"}
FONTS = "/usr/share/wine/fonts"
DESKTOP = ("ci", "1200x760")

ROOT = r"HKLM\SOFTWARE\Velora\Component Installed"
TEST_CATEGORY = "CATEGORY_Test"
WRITERS = {"Velora MP3 Writer", "Velora WMA Writer", "Velora Wave Writer"}
WAVE_WRITER = "{10F42382-9799-449B-8D98-492087050256}"
CRASHING = ("{6A1F0C3E-5D2B-4E8A-9C71-0B3D5E7F9A11}", "Crashing Component",
            "ComponentCrashing.dll")
HANGING = ("{6A1F0C3E-5D2B-4E8A-9C71-0B3D5E7F9A12}", "Hanging Component", "ComponentHanging.dll")
FAILING = ("{6A1F0C3E-5D2B-4E8A-9C71-0B3D5E7F9A13}", "Failing Component",
           "ComponentOtherClass.dll")
LIVE = ("{6A1F0C3E-5D2B-4E8A-9C71-0B3D5E7F9A14}", "Live Component", "ComponentServer.dll")
ODD = "{6A1F0C3E-5D2B-4E8A-9C71-0B3D5E7F9A15}"
NOT_ANSI = "(not an ANSI name)"
# Its file is gone from where it is registered; this build's folder holds a copy.
MOVED = ("{6A1F0C3E-5D2B-4E8A-9C71-0B3D5E7F9A16}", "Moved Component", "EncoderFixture.dll")
PLANTED = [CRASHING, HANGING, FAILING, LIVE, MOVED]

# Menu commands and status parts of browser/BrowserIds.h.
VIEW_64_COMMAND = 205
CHECK_COMMAND = 207
VIEW_PART, COMPONENTS_PART, PROBLEMS_PART, MESSAGE_PART = 0, 1, 2, 3
WAIT = "60"  # seconds for a window, an item or a text to appear


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(command, timeout=300, cwd=BIN):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=ENV,
                              cwd=cwd, timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


# Wine with address-space randomisation off, as wine-run runs it (see its
# comments: the heap of Wine's 64-bit loader may otherwise cover the address
# of the shared user data). wine-run itself is not used: its filter reads the
# program's stderr through a pipe, which the desktop process started by the
# first window would hold open.
WINE = (["setarch", "-R"] if shutil.which("setarch") and
        subprocess.run(["setarch", "-R", "true"]).returncode == 0 else []) + ["wine"]
# What start.exe prints when Wine could not start the program: it never ran.
NEVER_RAN = ("Application could not be started, or no application associated with the specified "
             "file.", "ShellExecuteEx failed: Internal error.")
ATTEMPTS = 4


def wine(*arguments, **options):
    """Runs a Windows program; one that Wine could not start (it never ran)
    is started again, up to 3 times, and noted as wine-run does."""
    for attempt in range(1, ATTEMPTS + 1):
        code, out, err = run([*WINE, *arguments], **options)
        if code != 1 or [line.strip() for line in out.splitlines() if line.strip()] != \
                list(NEVER_RAN) or attempt == ATTEMPTS:
            return code, out, err
        line = (f"gui_test: Wine could not start {arguments[0]} ({NEVER_RAN[1]}), so it never "
                f"ran; starting it again (attempt {attempt + 1} of {ATTEMPTS})")
        if os.environ.get("VELORA_START_RETRIES"):
            with open(os.environ["VELORA_START_RETRIES"], "a") as retries:
                print(line, file=retries)
        else:
            print(line, file=sys.stderr, flush=True)


def probe(*arguments):
    return wine("BrowserProbe.exe", *arguments)


def reg(*arguments):
    return wine("reg", *arguments)[0]


def lines(*arguments):
    code, out, err = probe(*arguments)
    if code != 0:
        raise AssertionError(f"BrowserProbe {' '.join(arguments)}: {err}")
    return out.splitlines()


def screenshot(name):
    os.makedirs(LOGS, exist_ok=True)
    run(["import", "-window", "root", os.path.join(LOGS, f"{name}-{BITS}bit.png")], cwd=LOGS)


def plant(component, view=BITS, category=TEST_CATEGORY, folder=BIN):
    guid, name, library = component
    flag = f"/reg:{view}"
    for arguments in [(rf"{ROOT}\{guid}", "/ve", "/d", name),
                      (rf"{ROOT}\{guid}", "/v", "File", "/d",
                       windows_path(os.path.join(folder, library))),
                      (rf"{ROOT}\Category\{category}\{guid}", "/ve", "/d", name)]:
        assert reg("add", *arguments, "/f", flag) == 0, arguments


def unplant(component, view=BITS):
    guid = component[0]
    flag = f"/reg:{view}"
    reg("delete", rf"{ROOT}\{guid}", "/f", flag)
    for category in (TEST_CATEGORY, "CATEGORY_Encoder"):
        reg("delete", rf"{ROOT}\Category\{category}\{guid}", "/f", flag)
    reg("delete", rf"{ROOT}\Category\{TEST_CATEGORY}", "/f", flag)


def views():
    return [BITS, 96 - BITS] if OTHER_BIN else [BITS]


def prepare_prefix():
    """Creates the prefix once: fonts copied in and a virtual desktop set, so
    that windows have frames and legible texts."""
    ready = os.path.join(PREFIX, ".velora-gui-ready")
    if os.path.exists(ready):
        return
    shutil.rmtree(PREFIX, ignore_errors=True)
    os.makedirs(os.path.dirname(PREFIX), exist_ok=True)
    assert run(["wineboot", "-i"])[0] == 0, "wineboot failed"
    fonts = os.path.join(PREFIX, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    for name in os.listdir(FONTS):
        if name.endswith(".ttf"):
            shutil.copy(os.path.join(FONTS, name), fonts)
    assert reg("add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", DESKTOP[0],
               "/f") == 0
    assert reg("add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", DESKTOP[0], "/d",
               DESKTOP[1], "/f") == 0
    run(["wineserver", "-w"])
    open(ready, "w").close()


def register(view, folder):
    for library in ("EncoderFixture.dll", "MoxEnc.mox"):
        code, _, err = wine(REGSVR32[view], "/s", windows_path(os.path.join(folder, library)))
        assert code == 0, f"regsvr32 {library} ({view}-bit): {err}"


def end_prefix():
    try:
        run(["wineserver", "-w"], timeout=10)
    except subprocess.TimeoutExpired:
        run(["wineserver", "-k"])


def setUpModule():
    prepare_prefix()
    for view in views():
        for component in PLANTED:
            unplant(component, view)
    probe("unplant-odd", ODD)
    register(BITS, BIN)
    if OTHER_BIN:
        register(96 - BITS, OTHER_BIN)


def tearDownModule():
    for view in views():
        for component in PLANTED:
            unplant(component, view)
    probe("unplant-odd", ODD)
    end_prefix()


class RunningBrowser:
    """VLBrowser.exe with the arguments, from its window's appearance until it
    is closed with WM_CLOSE."""

    def __init__(self, *arguments):
        self.arguments = arguments

    def __enter__(self):
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen([*WINE, "VLBrowser.exe", *self.arguments],
                                        stdin=subprocess.DEVNULL, stdout=self.output,
                                        stderr=self.output, env=ENV, cwd=BIN)
        code, _, err = probe("wait-window", WAIT)
        if code != 0:
            self.__exit__(None, None, None)
            raise AssertionError(f"VLBrowser {' '.join(self.arguments)}: {err}")
        return self

    def __exit__(self, *exception):
        probe("close", "30")
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.output.close()
        return False


def tree_children(tree, parent):
    """The items right below a top-level item of the probe's tree listing."""
    children = []
    inside = False
    for line in tree:
        if not line.startswith(" "):
            inside = line == parent
        elif inside and line.startswith("  ") and not line.startswith("    "):
            children.append(line.strip())
    return children


def until(condition, seconds=float(WAIT)):
    """True once the condition holds, False if it still fails after the wait."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


def rows(listing):
    return [line.split(" | ") for line in listing]


def value(listing, name):
    for cells in rows(listing):
        if cells[0] == "Registration" and cells[1] == name:
            return cells[3]
    return None


def xdotool(*arguments):
    code, _, err = run(["xdotool", *arguments])
    assert code == 0, f"xdotool {' '.join(arguments)}: {err}"


def focus_browser():
    """Keys go to the X window with the input focus (the virtual desktop), and
    from there to the desktop's foreground window."""
    assert probe("foreground")[0] == 0
    code, out, _ = run(["xdotool", "search", "--name", "Wine desktop"])
    assert code == 0 and out.split(), "no virtual desktop window"
    xdotool("windowfocus", "--sync", out.split()[0])


def keys(*names):
    xdotool("key", "--delay", "150", *names)


class LoadCheckTool(unittest.TestCase):
    def check(self, *arguments):
        code, out, err = wine("VLRegView.exe", "--check", *arguments)
        return code, out, err

    def test_the_writers_load_and_the_check_says_so(self):
        code, out, _ = self.check("--load")
        self.assertEqual(0, code, out)
        self.assertEqual(f"3 components checked in the {BITS}-bit view, 3 created and released "
                         f"in a {BITS}-bit child, 0 problems", out.strip())

    def test_crashing_hanging_and_failing_components_are_problems(self):
        for component in (CRASHING, HANGING, FAILING):
            plant(component)
        try:
            # Read as files, they are well-formed libraries with the export.
            code, out, _ = self.check("--json")
            self.assertEqual(0, code, out)
            code, out, _ = self.check("--load", "--timeout", "3", "--json")
            self.assertEqual(1, code, out)
            document = json.loads(out)
            self.assertEqual(6, document["components"])
            found = {p["component"]: p for p in document["problems"]}
            self.assertEqual({CRASHING[0], HANGING[0], FAILING[0]}, set(found))
            crashed, hung, failed = (found[c[0]] for c in (CRASHING, HANGING, FAILING))
            self.assertEqual(("load-crashed", "Crashing Component", None),
                             (crashed["kind"], crashed["friendlyName"], crashed["category"]))
            self.assertIn("exit status 0xC0000005", crashed["detail"])
            self.assertEqual("load-hung", hung["kind"])
            self.assertIn("no answer within 3 s", hung["detail"])
            self.assertEqual("load-failed", failed["kind"])
            self.assertIn("VLCreateInstance returned 3", failed["detail"])
            for problem in (crashed, hung, failed):
                self.assertIn("unregister the component", problem["detail"])
            code, out, _ = self.check("--load", "--timeout", "3")
            self.assertEqual(1, code)
            self.assertIn(f"6 components checked in the {BITS}-bit view, 3 created and released "
                          f"in a {BITS}-bit child, 3 problems", out)
            self.assertIn(f"load-hung     {HANGING[0]} (Hanging Component)", out)
            self.assertEqual("0", probe("processes", f"VLLoadCheck{BITS}.exe")[1].strip())
        finally:
            for component in (CRASHING, HANGING, FAILING):
                unplant(component)

    def test_no_child_outlives_the_viewer(self):
        plant(HANGING)
        child = f"VLLoadCheck{BITS}.exe"
        try:
            viewer = subprocess.Popen([*WINE, "VLRegView.exe", "--check", "--load", "--timeout",
                                       "600"], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      env=ENV, cwd=BIN)
            deadline = time.monotonic() + 60
            while probe("processes", child)[1].strip() != "1" and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertEqual("1", probe("processes", child)[1].strip())
            # Past its start: a child still suspended when its parent dies never runs.
            time.sleep(1)
            self.assertEqual("1", probe("end", "VLRegView.exe")[1].strip())
            viewer.wait(timeout=60)
            deadline = time.monotonic() + 30
            while probe("processes", child)[1].strip() != "0" and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertEqual("0", probe("processes", child)[1].strip())
        finally:
            probe("end", child)
            unplant(HANGING)

    @unittest.skipUnless(OTHER_BIN, "the other architecture's build is not beside this one")
    def test_a_load_check_of_the_other_view_is_refused_with_the_viewer_that_can_run_it(self):
        other = 96 - BITS
        for arguments in (("--load", "--view", str(other)), ("--load", "--view", str(other),
                                                             "--json")):
            with self.subTest(arguments=arguments):
                code, out, err = self.check(*arguments)
                self.assertEqual((2, ""), (code, out))
                self.assertEqual(
                    f"VLRegView: the load check of the {other}-bit view needs "
                    f"VLLoadCheck{other}.exe, which is not beside this program in "
                    f"{windows_path(BIN)}; run it with the {other}-bit VLRegView.exe: "
                    f"{windows_path(os.path.join(OTHER_BIN, 'VLRegView.exe'))} --view {other} "
                    f"{' '.join(('--check',) + arguments[:1] + arguments[3:])}", err.strip())

    def test_every_program_answers_help_and_refuses_an_unknown_option(self):
        for program, see in (("VLRegView", "VLRegView"), (f"VLLoadCheck{BITS}",
                                                          f"VLLoadCheck{BITS}.exe")):
            with self.subTest(program=program):
                code, out, err = wine(program + ".exe", "--help")
                self.assertEqual((0, ""), (code, err))
                self.assertTrue(out.startswith("Usage: " + program), out)
                code, out, err = wine(program + ".exe", "--bogus")
                self.assertEqual((2, "", f"{program}: unknown option --bogus (see {see} --help)"),
                                 (code, out, err.strip()))

    def test_bad_usage(self):
        cases = [
            (("--load",), "--load goes with --check"),
            (("--check", "--timeout", "3"), "--timeout goes with --load"),
            (("--check", "--load", "--timeout", "0"), "--timeout takes a number"),
            (("--check", "--load", "--timeout", "-3"), "--timeout takes a number"),
            (("--check", "--load", "--timeout", "3601"), "--timeout takes a number"),
            (("--check", "--load", "--timeout", "3s"), "--timeout takes a number"),
            (("--check", "--load", "--timeout"), "--timeout needs a value"),
        ]
        for arguments, complaint in cases:
            with self.subTest(arguments=arguments):
                code, _, err = wine("VLRegView.exe", *arguments)
                self.assertEqual(2, code)
                self.assertIn(complaint, err)


class BrowserGui(unittest.TestCase):
    def test_the_writers_under_the_encoder_category(self):
        with RunningBrowser():
            tree = lines("tree")
            self.assertEqual("CATEGORY_Encoder", tree[0])
            self.assertEqual(WRITERS, set(tree_children(tree, "CATEGORY_Encoder")))
            self.assertEqual([f"{BITS}-bit view", "3 component(s)", "0 problem(s)", ""],
                             lines("status"))
            screenshot("writers")

    def test_select_opens_the_component(self):
        module = windows_path(os.path.join(BIN, "MoxEnc.mox"))
        for select in ("Velora Wave Writer", "velora wave writer", WAVE_WRITER,
                       WAVE_WRITER.lower()):
            with self.subTest(select=select), RunningBrowser("--select", select):
                listing = lines("list")
                self.assertEqual("wav", value(listing, "Media Format"))
                self.assertEqual(module, value(listing, "File"))
                self.assertEqual(WAVE_WRITER, value(listing, "Component"))
                if select == "Velora Wave Writer":
                    screenshot("select")
        with RunningBrowser("--select", "No Such Component"):
            self.assertEqual('No component matches "No Such Component"',
                             lines("status")[MESSAGE_PART])
            self.assertIsNone(value(lines("list"), "Component"))

    def test_changes_by_another_program_appear_without_refresh(self):
        guid, name, _ = LIVE
        with RunningBrowser():
            try:
                plant(LIVE, category="CATEGORY_Encoder")
                self.assertEqual(0, probe("wait-tree", name, WAIT)[0])
                # The tree may show the name before the category entry that
                # the planting writes last has reached the browser.
                self.assertTrue(until(lambda: name in tree_children(lines("tree"),
                                                                    "CATEGORY_Encoder")),
                                tree_children(lines("tree"), "CATEGORY_Encoder"))
                self.assertEqual(0, probe("wait-status", str(COMPONENTS_PART), "4 component(s)",
                                          WAIT)[0])
                self.assertEqual(0, probe("select", name)[0])
                self.assertEqual(0, reg("add", rf"{ROOT}\{guid}", "/v", "Media Format", "/d",
                                        "ogg", "/f", f"/reg:{BITS}"))
                self.assertEqual(0, probe("wait-list", "ogg", WAIT)[0])
                self.assertEqual(0, reg("add", rf"{ROOT}\{guid}", "/ve", "/d", "Renamed",
                                        "/f", f"/reg:{BITS}"))
                self.assertEqual(0, probe("wait-tree", "Renamed", WAIT)[0])
                screenshot("live")
            finally:
                unplant(LIVE)
            self.assertEqual(0, probe("wait-no-tree", "Renamed", WAIT)[0])
            self.assertEqual(0, probe("wait-status", str(COMPONENTS_PART), "3 component(s)",
                                      WAIT)[0])

    @unittest.skipUnless(OTHER_BIN, "the other architecture's build is not beside this one")
    def test_the_other_view(self):
        other = 96 - BITS
        with RunningBrowser("--view", str(other), "--select", "Velora Wave Writer"):
            self.assertEqual(f"{other}-bit view", lines("status")[VIEW_PART])
            self.assertEqual(WRITERS, set(tree_children(lines("tree"), "CATEGORY_Encoder")))
            self.assertEqual(windows_path(os.path.join(OTHER_BIN, "MoxEnc.mox")),
                             value(lines("list"), "File"))
            screenshot("other-view")
            self.assertEqual(0, probe("command", str(VIEW_64_COMMAND))[0])
            self.assertEqual(0, probe("wait-status", str(VIEW_PART), "64-bit view", WAIT)[0])
            self.assertEqual(windows_path(os.path.join(BIN, "MoxEnc.mox")),
                             value(lines("list"), "File"))

    def test_planted_data_is_shown_with_the_viewers_words(self):
        self.assertEqual(0, probe("plant-odd", ODD)[0])
        try:
            with RunningBrowser("--select", ODD):
                self.assertCountEqual(["Odd", NOT_ANSI, "not-a-guid (not a GUID)"],
                                 tree_children(lines("tree"), TEST_CATEGORY))
                listing = lines("list")
                self.assertEqual("(not a text)", value(listing, "Friendly Name"))
                # 3000 characters and the terminating zero, as the viewer counts them.
                self.assertEqual("(too long: 3001 bytes)", value(listing, "File"))
                self.assertEqual("a?b", value(listing, "Media Format"))
                self.assertEqual("(not a text)", value(listing, "Class Name"))
                properties = {cells[1]: cells[3] for cells in rows(listing)
                              if cells[0] == "Property"}
                self.assertEqual({NOT_ANSI: "(not read)", "Huge": "(too long: 10000 bytes)"},
                                 properties)
                self.assertEqual(0, probe("answers")[0])
                screenshot("planted")
        finally:
            self.assertEqual(0, probe("unplant-odd", ODD)[0])

    def test_check_survives_crashing_and_hanging_components(self):
        for component in (CRASHING, HANGING):
            plant(component)
        try:
            with RunningBrowser("--timeout", "3"):
                self.assertIn(TEST_CATEGORY, lines("tree"))
                focus_browser()
                keys("ctrl+k")
                self.assertEqual(0, probe("wait-list", "load-hung", "120")[0])
                problems = {cells[0]: cells for cells in rows(lines("list"))}
                self.assertEqual({"load-crashed", "load-hung"}, set(problems))
                self.assertEqual(f"{CRASHING[0]} (Crashing Component)",
                                 problems["load-crashed"][1])
                self.assertIn("0xC0000005", problems["load-crashed"][3])
                self.assertEqual(f"{HANGING[0]} (Hanging Component)", problems["load-hung"][1])
                self.assertEqual("2 problem(s)", lines("status")[PROBLEMS_PART])
                self.assertEqual(f"5 components checked, 3 created and released in a {BITS}-bit "
                                 "child", lines("status")[MESSAGE_PART])
                self.assertEqual(0, probe("answers")[0])
                self.assertEqual("0", probe("processes", f"VLLoadCheck{BITS}.exe")[1].strip())
                self.assertIn("CATEGORY_Encoder", lines("tree"))
                screenshot("check")
        finally:
            for component in (CRASHING, HANGING):
                unplant(component)

    def test_a_check_that_finds_nothing_says_what_it_checked(self):
        with RunningBrowser():
            self.assertEqual(0, probe("command", str(CHECK_COMMAND))[0])
            said = f"3 components checked, 3 created and released in a {BITS}-bit child"
            self.assertEqual(0, probe("wait-status", str(MESSAGE_PART), said, "120")[0])
            self.assertEqual("0 problem(s)", lines("status")[PROBLEMS_PART])
            self.assertEqual([f"3 components checked in the {BITS}-bit view, 3 created and "
                              f"released in a {BITS}-bit child: no problem found"],
                             lines("detail"))
            screenshot("check-clean")

    def test_a_missing_file_shows_its_whole_detail_and_fix(self):
        plant(MOVED, folder=os.path.join(BIN, "nowhere"))
        try:
            with RunningBrowser():
                self.assertIn(TEST_CATEGORY, lines("tree"))
                self.assertEqual(0, probe("command", str(CHECK_COMMAND))[0])
                self.assertEqual(0, probe("wait-list", "file-missing", "120")[0])
                (problem,) = rows(lines("list"))
                self.assertEqual(["file-missing", f"{MOVED[0]} ({MOVED[1]})", ""], problem[:3])
                self.assertIn("register the copy in", problem[3])
                self.assertIn(windows_path(os.path.join(BIN, MOVED[2])), problem[3])
                # The first problem is selected and its detail shown whole below the list.
                self.assertEqual(f"file-missing, {MOVED[0]} ({MOVED[1]}):\n{problem[3]}",
                                 "\n".join(lines("detail")))
                # The columns fit their contents, and the detail, last, has the list's rest.
                width, *columns = (int(n) for n in lines("columns"))
                self.assertEqual(4, len(columns))
                self.assertLess(sum(columns[:3]), width * 3 // 4, columns)
                self.assertGreaterEqual(sum(columns), width, columns)
                screenshot("check-file-missing")
        finally:
            unplant(MOVED)

    @unittest.skipUnless(OTHER_BIN, "the other architecture's build is not beside this one")
    def test_a_check_of_the_other_view_is_refused_with_the_browser_that_can_run_it(self):
        other = 96 - BITS
        with RunningBrowser("--view", str(other)):
            self.assertEqual(0, probe("command", str(CHECK_COMMAND))[0])
            said = "Check cannot run here: the load check of the " + str(other) + "-bit view"
            self.assertEqual(0, probe("wait-status", str(MESSAGE_PART), said, WAIT)[0])
            message = lines("status")[MESSAGE_PART]
            self.assertTrue(message.endswith(
                f"run it with the {other}-bit VLBrowser.exe: "
                f"{windows_path(os.path.join(OTHER_BIN, 'VLBrowser.exe'))} --view {other}"),
                message)
            self.assertEqual([message], lines("detail"))
            self.assertNotIn("load-failed", "\n".join(lines("list")))
            self.assertEqual("0 problem(s)", lines("status")[PROBLEMS_PART])
            screenshot("check-refused")

    def test_help_and_an_unknown_option(self):
        code, out, err = wine("VLBrowser.exe", "--help")
        self.assertEqual((0, ""), (code, err))
        self.assertTrue(out.startswith("Usage: VLBrowser"), out)
        code, out, err = wine("VLBrowser.exe", "--bogus")
        self.assertEqual((2, "", "VLBrowser: unknown option --bogus (see VLBrowser --help)"),
                         (code, out, err.strip()))

    def test_keys_end_to_end(self):
        export = os.path.join(LOGS, f"export-{BITS}bit.json")
        os.makedirs(LOGS, exist_ok=True)
        if os.path.exists(export):
            os.remove(export)
        with RunningBrowser():
            focus_browser()
            keys("Home", "Down")
            self.assertEqual(0, probe("wait-list", "Friendly Name", WAIT)[0])
            listing = lines("list")
            self.assertEqual(tree_children(lines("tree"), "CATEGORY_Encoder")[0],
                             value(listing, "Friendly Name"))
            keys("ctrl+c")
            self.assertEqual(0, probe("wait-status", str(MESSAGE_PART), "Copied", WAIT)[0])
            self.assertEqual(value(listing, "Component"), lines("clipboard")[0])
            keys("F5")
            self.assertEqual(value(listing, "Component"), value(lines("list"), "Component"))
            keys("ctrl+e")
            self.assertEqual(0, probe("wait-title", "Export JSON", WAIT)[0])
            xdotool("type", "--delay", "30", windows_path(export))
            keys("Return")
            self.assertEqual(0, probe("wait-status", str(MESSAGE_PART), "Exported", WAIT)[0])
            with open(export, encoding="utf-8") as file:
                document = json.load(file)
            self.assertEqual(BITS, document["view"])
            (encoders,) = [c for c in document["categories"] if c["name"] == "CATEGORY_Encoder"]
            self.assertEqual(WRITERS, {c["friendlyName"] for c in encoders["components"]})
            screenshot("keys")
            keys("alt+f", "x")
            deadline = time.monotonic() + 30
            while probe("wait-window", "0")[0] == 0 and time.monotonic() < deadline:
                time.sleep(0.2)
            self.assertNotEqual(0, probe("wait-window", "0")[0], "Alt+F, X left the window open")


if __name__ == "__main__":
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(globals()[SUITE])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
