#!/bin/sh
# Static analysis of the module's own sources and of the host stand-in it is
# built against (not the tests, their fixtures, the tools or the benchmark)
# with cppcheck, once for each target's type sizes (win32A: 32-bit pointers
# and long; win64: 64-bit pointers, 32-bit long). The Windows headers are not
# read. Prints the findings and a closing line; exits non-zero on any finding.
#
# Usage: sh tools/analyse.sh   (no arguments; --help prints this usage)
set -eu
usage="usage: sh tools/analyse.sh   (cppcheck over the module and the host stand-in; no arguments)"
. "$(dirname "$0")/arguments.sh"
no_arguments tools/analyse.sh "$usage" "$@"
cd "$(dirname "$0")/.."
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
