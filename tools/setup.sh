#!/bin/sh
# Installs what the build and the tests need and is missing: the i386
# architecture, Wine (with its 32-bit part), the mingw-w64 i686 and x86_64 compilers,
# GoogleTest's sources, CMake, Python 3 (whose wave module reads back the
# encoder's WAV files), msitools and wixl (the installer package), cppcheck
# and clang-format (the static analysis), and for the GUI tests a virtual X server with xauth
# (xvfb-run needs it), ImageMagick (screenshots), xdotool (keys), the X
# utilities and Wine's own fonts. Uses apt-get as root (or through sudo).
#
# Usage: sh tools/setup.sh   (no arguments; --help prints this usage)
set -eu
usage="usage: sh tools/setup.sh   (installs what is missing with apt-get; no arguments)"
. "$(dirname "$0")/arguments.sh"
no_arguments tools/setup.sh "$usage" "$@"
packages="wine wine32:i386 wine64 g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix googletest cmake make util-linux python3 msitools wixl cppcheck clang-format xvfb xauth imagemagick xdotool x11-apps fonts-wine"
missing=""
for package in $packages; do
    dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
echo "Installing:$missing"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $as_root dpkg --add-architecture i386
fi
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
