#!/bin/sh
# Sets up what is missing, configures, builds and runs every test under Wine.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cmake --preset mingw
cmake --build --preset mingw
ctest --preset mingw
