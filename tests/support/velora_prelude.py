"""The literals the Python tests share, the same as the C++ tests' TestPrelude.h:
the module under test, the component registry's root and the writers' classes
by their GUID texts, in registration order."""

MODULE_FILE = "MoxEnc.mox"
# Relative to HKEY_LOCAL_MACHINE, separator included.
COMPONENT_ROOT = "SOFTWARE\\Velora\\Component Installed\\"
WRITERS = {"{8269AA62-4083-4039-A987-AAFC46F51132}": "CMP3Writer",
           "{C3CA19EC-09CD-4E72-A5E3-46ED72AB434C}": "CWMAWriter",
           "{10F42382-9799-449B-8D98-492087050256}": "CWAVEWriter"}
