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
# own, so the cases that start threads are left out of this pass. So is the
# case whose expected sizes come from Wine's reading of a text stored without
# its terminator: Wine's answer then depends on heap memory that it has not
# written, which heap checking fills with a pattern instead of zeros.
VELORA_HEAP_CHECK=1 ctest --preset mingw -L single-threaded \
    -E '^PropertyValuesTest\.AnUnterminatedTextReportsItsStoredSizeWhateverTheBuffer$'
sh tools/analyse.sh
