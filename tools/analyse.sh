#!/bin/sh
# Static analysis of the module's own sources and of the host stand-in it is
# built against (not the tests, their fixtures, the tools or the benchmark)
# with cppcheck; exits non-zero on any finding. The Windows headers are not
# read.
set -eu
cd "$(dirname "$0")/.."
set -- --std=c++17 --language=c++ --platform=win32A --quiet --error-exitcode=1 \
    --enable=warning,style,performance,portability --inline-suppr -j8
# The calling-convention macro of the unread Windows headers: without it a
# function-pointer type reads as a cast.
set -- "$@" -DCDECL=
# Small fixed tables are searched with plain loops throughout: the project's
# style, not a fault.
set -- "$@" --suppress=useStlAlgorithm
for dir in host/include writers/include messages/include services/include \
           services writers module host; do
    set -- "$@" "-I$dir"
done
# shellcheck disable=SC2046
exec cppcheck "$@" $(git ls-files --cached --others --exclude-standard -- host module writers \
    messages services | grep -e '\.cpp$' -e '\.c$' | grep -v '/tests/')
