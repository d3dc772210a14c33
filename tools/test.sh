#!/bin/sh
# Sets up what is missing, then runs the passes of the test run one after the
# other: for i686 and then x86_64, configure, build and every test under Wine,
# then the single-threaded tests again under Wine's heap checking; last the
# static analysis. Each pass announces itself and its log (build/test-logs/);
# a failed pass prints its failed cases with their output and the command
# that reruns one, and stops the run. The run ends with a summary of every
# pass, with the number of program starts that Wine could not carry out and
# that were made again (0 in a clean run), and exits non-zero when one failed.
#
# Usage: sh tools/test.sh   (no arguments; --help prints this usage)
set -u
usage="usage: sh tools/test.sh   (the whole suite; no arguments)
  passes: i686 build and tests, i686 heap checking, x86_64 build and tests,
  x86_64 heap checking, static analysis; logs in build/test-logs/
  one test: ctest --preset mingw -R NAME (README.md, Run one test)"
. "$(dirname "$0")/arguments.sh"
no_arguments tools/test.sh "$usage" "$@"
cd "$(dirname "$0")/.."
logs=build/test-logs
mkdir -p "$logs"

passes="i686 i686-heap x86_64 x86_64-heap analysis"
results=""
started=$(date +%s)

title() {
    case $1 in
    i686) echo "i686: build and tests" ;;
    i686-heap) echo "i686: heap checking" ;;
    x86_64) echo "x86_64: build and tests" ;;
    x86_64-heap) echo "x86_64: heap checking" ;;
    analysis) echo "static analysis (cppcheck, win32A and win64)" ;;
    esac
}

preset() {
    case $1 in
    i686*) echo mingw ;;
    x86_64*) echo mingw-x86_64 ;;
    esac
}

# The cases that CTest reported as not passed, one name a line.
failed_cases() {
    awk '/^The following tests FAILED:/ { list = 1; next }
         list && /^[ \t]+[0-9]+ - / { sub(/^[ \t]+[0-9]+ - /, ""); sub(/ \([^)]*\)$/, ""); print; next }
         list { list = 0 }' "$1"
}

# The result line of each failed case and the output that CTest kept of it.
failed_output() {
    awk '/^ *Start +[0-9]+: / { show = 0; next }
         /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
             show = ($0 !~ / Passed /); lines = 0; if (show) print; next }
         /^[0-9]+% tests passed/ { show = 0 }
         show { if (++lines <= 150) print; else if (lines == 151) print "   ... (cut: the whole output is in the log)" }' "$1"
}

# Prints what a failed CTest run left in its log and how to rerun one case.
report_ctest_failure() {
    log=$1
    rerun=$2
    cases=$(failed_cases "$log")
    if [ -z "$cases" ]; then
        echo "   CTest ran no case to its end; the end of $log:"
        tail -n 40 "$log" | sed 's/^/   | /'
        return
    fi
    echo "   Output of the failed cases:"
    failed_output "$log" | cat -s | sed 's/^/   | /'
    echo "   Failed cases:"
    echo "$cases" | sed 's/^/     /'
    first=$(echo "$cases" | head -n 1 | sed 's/[][\\.*^$()+?{}|]/\\&/g')
    echo "   Rerun one: $rerun -R '^$first\$' --output-on-failure"
}

# The build folder of a pass.
build_folder() {
    case $1 in
    i686*) echo build ;;
    x86_64*) echo build-x86_64 ;;
    esac
}

# The file where wine-run and the GUI tests note each start made again (the
# test presets name it in VELORA_START_RETRIES).
retries_file() {
    echo "$(build_folder "$1")/Testing/start-retries.log"
}

# The starts of the pass that were made again: by wine-run and the GUI tests
# (one line each in that file) and by the tests' child-process helper (one
# line each in the output of the case, which CTest keeps for every case).
retried_starts() {
    helper=$(grep -c '^ChildProcess: .*starting it again' \
        "$(build_folder "$1")/Testing/Temporary/LastTest.log" 2>/dev/null)
    runner=$(grep -c 'starting it again' "$(retries_file "$1")" 2>/dev/null)
    echo $((${helper:-0} + ${runner:-0}))
}

# The count line of CTest, for the summary.
ctest_counts() {
    grep -E '^[0-9]+% tests passed' "$1" | tail -n 1
}

run_tests() {
    pass=$1
    log=$2
    p=$(preset "$pass")
    if ! { cmake --preset "$p" && cmake --build --preset "$p"; } >"$log.build" 2>&1; then
        echo "   The build failed; the end of $log.build:"
        grep -E 'error|Error' "$log.build" | head -n 20 | sed 's/^/   | /'
        tail -n 20 "$log.build" | sed 's/^/   | /'
        return 1
    fi
    ctest --preset "$p" >"$log" 2>&1 && return 0
    report_ctest_failure "$log" "ctest --preset $p"
    return 1
}

# Wine's heap checker gives false reports on programs with threads of their
# own, so the cases that start threads are left out of this pass.
run_heap() {
    pass=$1
    log=$2
    p=$(preset "$pass")
    VELORA_HEAP_CHECK=1 ctest --preset "$p" -L single-threaded >"$log" 2>&1 && return 0
    report_ctest_failure "$log" "VELORA_HEAP_CHECK=1 ctest --preset $p"
    return 1
}

run_analysis() {
    log=$1
    sh tools/analyse.sh >"$log" 2>&1 && return 0
    echo "   Findings:"
    sed 's/^/   | /' "$log"
    echo "   Rerun: sh tools/analyse.sh"
    return 1
}

summary() {
    echo
    echo "Summary ($(($(date +%s) - started)) s in all):"
    printf '%s' "$results"
}

echo "Setting up what is missing (log: $logs/setup.log)"
if ! sh tools/setup.sh >"$logs/setup.log" 2>&1; then
    cat "$logs/setup.log"
    echo "FAILED: set-up could not install the tools (log: $logs/setup.log)"
    echo "  fix: run 'sh tools/setup.sh' as root (or with sudo) on Debian 12 with network access"
    exit 1
fi

number=0
total=$(echo $passes | wc -w)
remaining=$passes
for pass in $passes; do
    number=$((number + 1))
    remaining=$(echo "$remaining" | sed "s/^$pass *//")
    log=$logs/$pass.log
    echo "== Pass $number of $total: $(title "$pass")  (log: $log)"
    begun=$(date +%s)
    case $pass in
    analysis) ;;
    *) rm -f "$(retries_file "$pass")" ;;
    esac
    case $pass in
    analysis) run_analysis "$log" ;;
    *-heap) run_heap "$pass" "$log" ;;
    *) run_tests "$pass" "$log" ;;
    esac
    status=$?
    seconds=$(($(date +%s) - begun))
    case $pass in
    analysis) detail=$(tail -n 1 "$log") ;;
    *) detail=$(ctest_counts "$log" 2>/dev/null || true) ;;
    esac
    [ -n "$detail" ] || detail="see $log"
    case $pass in
    analysis) ;;
    *) detail="$detail; starts retried: $(retried_starts "$pass")" ;;
    esac
    if [ "$status" -ne 0 ]; then
        echo "   FAILED after $seconds s"
        results="$results$(printf '  %-46s FAILED  %s' "$(title "$pass")" "$detail")
"
        notrun=""
        for skipped in $remaining; do
            results="$results$(printf '  %-46s not run' "$(title "$skipped")")
"
            notrun="$notrun${notrun:+; }$(title "$skipped")"
        done
        summary
        echo "Stopped at \"$(title "$pass")\"; not run: ${notrun:-none (it was the last pass)}."
        exit 1
    fi
    echo "   passed in $seconds s: $detail"
    results="$results$(printf '  %-46s passed  %s' "$(title "$pass")" "$detail")
"
done
summary
echo "All passes passed."
