"""Runs the demo the way tools/run.sh does, in a Wine prefix of its own (so
that its registration meets no other test), checks that every step worked and
reads its WAV file back with Python's standard wave module: the format is the
one its last format message to the WAVE writer set (2 ch, 24 bit, 48000 Hz).
Checks what it says about the writers' limits, the encoder filter classes and
the timing log, which keeps an entry of every run."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest
import wave

ARGS = None
# Writer class: its kind in the encoder filter's class name, its channel maximum.
WRITERS = {"CMP3Writer": ("MP3", 2), "CWMAWriter": ("WMA", 16), "CWAVEWriter": ("WAVE", 16)}
TIMING_RUNS = re.compile(r"the timing log keeps the entry of\s+every run, (\d+) of this demo so far")


def run_demo(output):
    prefix = os.path.join(ARGS.work, "wineprefix")
    environment = dict(os.environ, WINEPREFIX=prefix)
    return subprocess.run([ARGS.runner, "VeloraDemo.exe", output], cwd=ARGS.bin, env=environment,
                          capture_output=True, text=True, timeout=240)


class DemoRun(unittest.TestCase):
    def test_every_step_works_and_says_what_each_writer_and_the_timing_log_did(self):
        output = os.path.join(ARGS.work, "demo-output")
        shutil.rmtree(output, ignore_errors=True)
        result = run_demo(output)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertNotIn("FAILED", result.stdout)
        steps = re.findall(r"^(\d)  ", result.stdout, re.MULTILINE)
        self.assertEqual(["1", "2", "3", "4", "5", "6"], steps, result.stdout)
        for writer in ("CMP3Writer", "CWMAWriter", "CWAVEWriter"):
            self.assertIn(writer, result.stdout)
        with wave.open(os.path.join(output, "WaveWriter.wav"), "rb") as reader:
            self.assertEqual((2, 3, 48000, 48000),
                             (reader.getnchannels(), reader.getsampwidth(),
                              reader.getframerate(), reader.getnframes()))

        for writer, (kind, channels) in WRITERS.items():
            with self.subTest(writer):
                self.assertRegex(result.stdout, r"\n\s+%s\s+up to %d ch, 63 bit, 391999 Hz; encoder "
                                 r"format %spassed on\n" % (writer, channels,
                                                            "not " if kind == "WAVE" else ""))
                self.assertRegex(result.stdout, r"%s\s+initialised: .*\n\s+\"Velora reference %s "
                                 r"encoder filter\" \(class \{" % (writer, kind))
        # Message B, 3 ch 64 bit 392000 Hz, beyond the MP3 writer's every limit.
        self.assertRegex(result.stdout, r"CMP3Writer   A .*\n(.*\n)+?\s+B  nothing\n\s+dropped\s+"
                         r"3 ch \(max 2\), 64 bit \(max 63\), 392000 Hz \(max 391999\)\n")

        # The timing log is shown in the prefix's drive_c, and it keeps every
        # run's entry: a second run finds one more of its own.
        log = re.search(r"in C:\\VLMeasureTiming\.ini  \((.+)\)\n", result.stdout)
        self.assertTrue(log, result.stdout)
        self.assertEqual(os.path.join(ARGS.work, "wineprefix", "drive_c", "VLMeasureTiming.ini"),
                         log.group(1))
        self.assertTrue(os.path.isfile(log.group(1)))
        runs = int(TIMING_RUNS.search(result.stdout).group(1))
        again = run_demo(output)
        self.assertEqual(0, again.returncode, again.stdout + again.stderr)
        self.assertEqual(runs + 1, int(TIMING_RUNS.search(again.stdout).group(1)), again.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
