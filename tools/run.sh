#!/bin/sh
# Sets up what is missing, builds, registers the encoder filter under the
# writers' GUIDs and runs the host program on the module: it lists the
# factories that the module announced and creates and initialises each writer.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cmake --preset mingw
cmake --build --preset mingw
cd build/bin
../tools/wine-run regsvr32 /s EncoderFixture.dll
../tools/wine-run MoxHost.exe MoxEnc.mox
