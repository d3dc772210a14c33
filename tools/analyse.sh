#!/bin/sh
# Static analysis: first the formatting of every C and C++ source of the
# tree against .clang-format (clang-format 14), then the module's own sources
# and the host stand-in it is built against (not the tests, their fixtures,
# the tools or the benchmark) with cppcheck, once for each target's type sizes
# (win32A: 32-bit pointers and long; win64: 64-bit pointers, 32-bit long). The
# Windows headers are not read. Prints the files that differ from their
# formatting, the findings and a closing line for each; exits non-zero when a
# file differs or on any finding.
#
# Usage: sh tools/analyse.sh   (no arguments; --help prints this usage)
set -eu
usage="usage: sh tools/analyse.sh   (clang-format check and cppcheck; no arguments)"
. "$(dirname "$0")/arguments.sh"
no_arguments tools/analyse.sh "$usage" "$@"
cd "$(dirname "$0")/.."

# Another major version formats some constructs differently: only 14 judges.
if ! clang-format --version 2>/dev/null | grep -q ' version 14\.'; then
    echo "clang-format 14 is missing (found: $(clang-format --version 2>&1 | head -n 1));" \
        "sh tools/setup.sh installs it" >&2
    exit 1
fi
# clang-format --dry-run names each file that it would change; the files are
# collected from its messages, one line each.
formatted=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c')
unformatted=$(echo "$formatted" | xargs clang-format --dry-run 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
    echo "clang-format: these files differ from .clang-format (mend with clang-format -i FILE):"
    echo "$unformatted" | sed 's/^/  /'
    format_failed=1
else
    echo "clang-format: $(echo "$formatted" | wc -l) files formatted as .clang-format says"
    format_failed=0
fi

set -- --std=c++17 --language=c++ --quiet --error-exitcode=1 \
    --enable=warning,style,performance,portability --inline-suppr -j8
# The calling-convention macro of the unread Windows headers: without it a
# function-pointer type reads as a cast.
set -- "$@" -DCDECL=
# Small fixed tables are searched with plain loops throughout: the project's
# style, not a fault.
set -- "$@" --suppress=useStlAlgorithm
for dir in host/include base/include writers/include messages/include services/include \
           services/internal services writers module host; do
    set -- "$@" "-I$dir"
done
sources=$(git ls-files --cached --others --exclude-standard -- host base module writers \
    messages services | grep -e '\.cpp$' -e '\.c$' | grep -v '/tests/')
count=$(echo "$sources" | wc -l)
failed=""
for platform in win32A win64; do
    # shellcheck disable=SC2086
    cppcheck "$@" --platform=$platform $sources 2>&1 || failed="$failed $platform"
done
if [ -n "$failed" ]; then
    echo "cppcheck: findings (above) in $count files, platform:$failed"
    exit 1
fi
echo "cppcheck: no findings in $count files (win32A, win64)"
exit "$format_failed"
