#!/bin/sh
# Runs the benchmark: installs gnuplot if it is missing, builds, runs
# VLBench under Wine (about two minutes) and draws the cost per component of
# the enumeration against n. Results go to build/bench-results/: VLBench.csv,
# VLBench.txt (what it printed) and enumeration.png.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
if ! command -v gnuplot >/dev/null 2>&1; then
    as_root=""
    [ "$(id -u)" -eq 0 ] || as_root="sudo"
    $as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends gnuplot-nox
fi
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target VLBench
out=build/bench-results
mkdir -p "$out"
(cd "$out" && ../tools/wine-run ../bin/VLBench.exe VLBench.csv) | tee "$out/VLBench.txt"
gnuplot -e "csv='$out/VLBench.csv'; png='$out/enumeration.png'" bench/enumeration.gp
echo "Plot written to $out/enumeration.png"
