#!/bin/sh
# The main job: sets up what is missing, builds what the demo needs (quietly;
# a log that is shown only when the build fails), and runs the demo in the
# project's Wine prefix: registration with regsvr32, the encoder components,
# the writers and their format messages, a WAV file written by the reference
# encoder, the component services; then how to look at and undo the
# registration.
#
# Usage: sh tools/run.sh [--64]
#   The demo runs in a 32-bit host, from the i686 build (build/); with --64 it
#   runs in a 64-bit host, from the x86_64 build (build-x86_64/), which
#   registers the 64-bit module into the 64-bit registry view of the same
#   prefix. The demo starts regsvr32 by name, so each host gets the regsvr32
#   of its own architecture.
set -eu
cd "$(dirname "$0")/.."
usage="usage: sh tools/run.sh [--64]   (--64: the demo in a 64-bit host)"
. ./tools/arguments.sh
[ "$#" -le 1 ] || refuse tools/run.sh "one argument at most, not also $2" "$usage"
case ${1:-} in
"") preset=mingw build=build host=32-bit ;;
--64) preset=mingw-x86_64 build=build-x86_64 host=64-bit ;;
--help | -h) show_usage "$usage" ;;
*) refuse tools/run.sh "unknown argument $1" "$usage" ;;
esac
mkdir -p "$build"
log=$build/run.log
runner=$build/tools/wine-run
prefix=${WINEPREFIX:-build/wineprefix}
rerun="sh tools/run.sh${1:+ $1}"

fail() {
    printf '\nFAILED: %s\n  fix: %s\n' "$1" "$2" >&2
    exit 1
}

echo "Setting up and building the $host demo (log: $log)"
if ! sh tools/setup.sh >"$log" 2>&1; then
    cat "$log" >&2
    fail "set-up could not install the tools" \
        "run 'sh tools/setup.sh' as root (or with sudo) on Debian 12 with network access"
fi
command -v wine >/dev/null 2>&1 ||
    fail "wine is not installed" "run 'sh tools/setup.sh' as root, or apt-get install wine wine32:i386"
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" --target VeloraDemo VLRegView; } >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "the build failed (whole log: $log)" "mend the error above, then run $rerun again"
fi
"$runner" cmd /c exit >>"$log" 2>&1 ||
    fail "cannot create or start the Wine prefix $prefix" \
        "check that $(dirname "$prefix") can be written and has free space; remove $prefix and retry"

(cd "$build/bin" && ../tools/wine-run VeloraDemo.exe ../demo-output) ||
    fail "the demo stopped (see the step above)" "follow the fix it printed, then run $rerun again"

wave='{10F42382-9799-449B-8D98-492087050256}'
# Each architecture's registration lives in its own registry view and is
# undone by its own regsvr32.
case $host in
32-bit) view=/reg:32 regsvr32='C:\windows\syswow64\regsvr32.exe' ;;
*) view=/reg:64 regsvr32='C:\windows\system32\regsvr32.exe' ;;
esac
cat <<STEPS

7  To look at and to undo the $host registration (in the prefix $prefix;
   run these from the repository root, $(pwd))
   components     $runner $build/bin/VLRegView.exe          (one: add "Velora Wave Writer")
   registry       $runner reg query "HKLM\\SOFTWARE\\Velora\\Component Installed" /s $view
   filter class   $runner reg query "HKLM\\SOFTWARE\\Classes\\CLSID\\$wave" /s $view
   undo           (cd $build/bin && ../tools/wine-run '$regsvr32' /u MoxEnc.mox &&
                   ../tools/wine-run '$regsvr32' /u EncoderFixture.dll)
STEPS
[ "$host" = 64-bit ] || echo "   64-bit host    sh tools/run.sh --64   (the same demo, beside this registration)"
