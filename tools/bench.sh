#!/bin/sh
# Runs the benchmark for i686 and then for x86_64 (one after the other, so
# that neither run disturbs the other's timings), or for one of them: sets up
# what is missing (gnuplot included), builds VLBench, runs it under Wine and
# draws the cost per component of the enumeration against n. Set-up and build
# output go to build/bench-results/setup.log; each architecture's results to
# build/bench-results/<arch>/: VLBench.csv, VLBench.txt (what it printed),
# enumeration.png and run.txt (when, under what load, on what machine), and
# names them at the end; python3 bench/figures.py publishes them into
# bench/results/ with their figures. Exits non-zero when a target
# was neither met nor accepted within its bound (bench/AcceptedTargets.h) or a
# run could not be made.
#
# Usage: sh tools/bench.sh [i686|x86_64]
set -eu
cd "$(dirname "$0")/.."
usage="usage: sh tools/bench.sh [i686|x86_64]   (default: both, one after the other)"
. ./tools/arguments.sh
[ "$#" -le 1 ] || refuse tools/bench.sh "one argument at most, not also $2" "$usage"
case ${1:-} in
"") architectures="i686 x86_64" ;;
i686 | x86_64) architectures=$1 ;;
--help | -h) show_usage "$usage" ;;
*) refuse tools/bench.sh "unknown argument $1" "$usage" ;;
esac
out=build/bench-results
mkdir -p "$out"
log=$out/setup.log
: >"$log"
started=$(date +%s)

load_average() {
    cut -d' ' -f1-3 /proc/loadavg
}

# What bench/figures.py states of a run: the command, its times and load, the
# machine.
describe_run() {
    cat <<EOF
command=sh tools/bench.sh${1:+ $1}
architecture=$2
started=$3
ended=$(date -u +'%Y-%m-%d %H:%M:%S UTC')
seconds=$4
load_before=$5
load_after=$(load_average)
cpus=$(nproc)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
kernel=$(uname -sr)
wine=$(wine --version 2>/dev/null || echo unknown)
EOF
}

minutes() {
    printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}

preset_of() {
    case $1 in
    i686) echo mingw ;;
    x86_64) echo mingw-x86_64 ;;
    esac
}

build_of() {
    case $1 in
    i686) echo build ;;
    x86_64) echo build-x86_64 ;;
    esac
}

set_up() {
    sh tools/setup.sh || return 1
    if ! command -v gnuplot >/dev/null 2>&1; then
        as_root=""
        [ "$(id -u)" -eq 0 ] || as_root="sudo"
        $as_root apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq \
                --no-install-recommends gnuplot-nox || return 1
    fi
    for arch in $architectures; do
        preset=$(preset_of "$arch")
        { cmake --preset "$preset" && cmake --build --preset "$preset" --target VLBench; } ||
            return 1
    done
}

echo "Setting up and building VLBench for $architectures (log: $log)"
if ! set_up >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "FAILED: the set-up or the build of the benchmark (whole log: $log)" >&2
    exit 2
fi

failed=""
durations=""
for arch in $architectures; do
    dir=$out/$arch
    mkdir -p "$dir"
    echo
    echo "== $arch benchmark (results: $dir)"
    begun=$(date +%s)
    begun_utc=$(date -u +'%Y-%m-%d %H:%M:%S UTC')
    load_before=$(load_average)
    bin=$(pwd)/$(build_of "$arch")/bin
    # The run's status goes through a file: in a pipe the shell keeps tee's.
    {
        code=0
        (cd "$dir" && "$bin/../tools/wine-run" "$bin/VLBench.exe" VLBench.csv) || code=$?
        echo "$code" >"$dir/status"
    } | tee "$dir/VLBench.txt"
    status=$(cat "$dir/status")
    rm -f "$dir/status"
    gnuplot -e "csv='$dir/VLBench.csv'; png='$dir/enumeration.png'; arch='$arch'" \
        bench/enumeration.gp >>"$log" 2>&1 || echo "(no plot: see $log)"
    seconds=$(($(date +%s) - begun))
    describe_run "${1:-}" "$arch" "$begun_utc" "$seconds" "$load_before" >"$dir/run.txt"
    durations="$durations${durations:+, }$arch $(minutes "$seconds")"
    case $status in
    0) ;;
    1) failed="$failed $arch (a target neither met nor accepted);" ;;
    *) failed="$failed $arch (the run failed with status $status);" ;;
    esac
done

echo
echo "The benchmark took $(minutes $(($(date +%s) - started))) in all ($durations)."
if [ -n "$failed" ]; then
    echo "FAILED:$failed see the Targets list above and bench/AcceptedTargets.h"
else
    echo "Every target met or accepted within its bound."
fi
for arch in $architectures; do
    echo "Results of $arch: $out/$arch/ (VLBench.csv, VLBench.txt, run.txt); plot: $out/$arch/enumeration.png"
done
echo "To publish them with their figures: python3 bench/figures.py"
[ -z "$failed" ]
