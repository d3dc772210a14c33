#!/bin/sh
# The main job: sets up what is missing, builds what the demo needs (quietly;
# a log that is shown only when the build fails), and runs the demo in the
# project's Wine prefix: registration with regsvr32, the encoder components,
# the writers and their format messages, a WAV file written by the reference
# encoder, the component services; then how to look at and undo the
# registration.
set -eu
cd "$(dirname "$0")/.."
mkdir -p build
log=build/run.log
runner=build/tools/wine-run
prefix=${WINEPREFIX:-build/wineprefix}

fail() {
    printf '\nFAILED: %s\n  fix: %s\n' "$1" "$2" >&2
    exit 1
}

echo "Setting up and building (log: $log)"
if ! sh tools/setup.sh >"$log" 2>&1; then
    cat "$log" >&2
    fail "set-up could not install the tools" \
        "run 'sh tools/setup.sh' as root (or with sudo) on Debian 12 with network access"
fi
command -v wine >/dev/null 2>&1 ||
    fail "wine is not installed" "run 'sh tools/setup.sh' as root, or apt-get install wine wine32:i386"
if ! { cmake --preset mingw && cmake --build --preset mingw --target VeloraDemo VLRegView; } >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    fail "the build failed (whole log: $log)" "mend the error above, then run sh tools/run.sh again"
fi
"$runner" cmd /c exit >>"$log" 2>&1 ||
    fail "cannot create or start the Wine prefix $prefix" \
        "check that $(dirname "$prefix") can be written and has free space; remove $prefix and retry"

(cd build/bin && ../tools/wine-run VeloraDemo.exe ../demo-output) ||
    fail "the demo stopped (see the step above)" "follow the fix it printed, then run sh tools/run.sh again"

wave='{10F42382-9799-449B-8D98-492087050256}'
cat <<STEPS

7  To look at and to undo the registration (in the prefix $prefix)
   components     $runner build/bin/VLRegView.exe          (one: add "Velora Wave Writer")
   registry       $runner reg query "HKLM\\SOFTWARE\\Velora\\Component Installed" /s
   filter class   $runner reg query "HKLM\\SOFTWARE\\Classes\\CLSID\\$wave" /s
   undo           (cd build/bin && ../tools/wine-run regsvr32 /u MoxEnc.mox &&
                   ../tools/wine-run regsvr32 /u EncoderFixture.dll)
STEPS
