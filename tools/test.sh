#!/bin/sh
# Sets up what is missing, configures, builds and runs every test under Wine,
# then the single-threaded tests again under Wine's heap checking, then the
# static analysis.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
cmake --preset mingw
cmake --build --preset mingw
ctest --preset mingw
# Wine's heap checker gives false reports on programs with threads of their
# own, so the cases that start threads are left out of this pass.
VELORA_HEAP_CHECK=1 ctest --preset mingw -L single-threaded
sh tools/analyse.sh
