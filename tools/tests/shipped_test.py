"""What ships is lean: every binary of shipped/ (what the install tree and the
installer package carry) has no debug sections and is linked by its
.gnu_debuglink to a debug file in symbols/ that holds the debug information,
so that a crash in the field can still be read."""

import os
import re
import subprocess
import sys
import unittest

OBJDUMP, SHIPPED, SYMBOLS = sys.argv[1], sys.argv[2], sys.argv[3]
EXPECTED = {"MoxEnc.mox", "MoxCore.mox", "MoxGrph.mox", "MoxHost.exe", "VLRegView.exe",
            "EncoderFixture.dll", "libstdc++-6.dll", "libwinpthread-1.dll"}


def sections(path):
    done = subprocess.run([OBJDUMP, "-h", path], capture_output=True, text=True, check=True)
    return re.findall(r"^\s*\d+\s+(\S+)", done.stdout, re.M)


def debuglink(path):
    done = subprocess.run([OBJDUMP, "-s", "-j", ".gnu_debuglink", path], capture_output=True,
                          text=True, check=True)
    # Each dump line: the address, up to four words of hexadecimal digits, the text.
    words = []
    for line in done.stdout.splitlines():
        if re.match(r"^ [0-9a-f]+ ", line):
            words += [w for w in line.split()[1:5] if re.fullmatch(r"[0-9a-f]{8}", w)]
    data = bytes.fromhex("".join(words))
    return data.split(b"\0")[0].decode()


class Shipped(unittest.TestCase):
    def test_every_shipped_binary_is_stripped_and_linked_to_its_debug_file(self):
        shipped = set(os.listdir(SHIPPED))
        self.assertLessEqual(EXPECTED, shipped)
        for name in sorted(shipped):
            with self.subTest(name):
                path = os.path.join(SHIPPED, name)
                self.assertEqual([], [s for s in sections(path) if s.startswith(".debug")])
                self.assertEqual(name + ".debug", debuglink(path))
                self.assertIn(".debug_info", sections(os.path.join(SYMBOLS, name + ".debug")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
