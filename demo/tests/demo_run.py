"""Runs the demo the way tools/run.sh does, in a Wine prefix of its own (so
that its registration meets no other test), checks that every step worked and
reads its WAV file back with Python's standard wave module: the format is the
one its last format message to the WAVE writer set (2 ch, 24 bit, 48000 Hz)."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest
import wave

ARGS = None


class DemoRun(unittest.TestCase):
    def test_every_step_works_and_the_wav_file_has_the_format_set(self):
        output = os.path.join(ARGS.work, "demo-output")
        shutil.rmtree(output, ignore_errors=True)
        environment = dict(os.environ, WINEPREFIX=os.path.join(ARGS.work, "wineprefix"))
        result = subprocess.run([ARGS.runner, "VeloraDemo.exe", output], cwd=ARGS.bin,
                                env=environment, capture_output=True, text=True, timeout=240)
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


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
