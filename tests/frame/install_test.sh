#!/bin/sh
# Installs the built library into a temporary prefix and builds the C test
# program against the installed headers and library only, as an application
# would.
set -eu
build_dir=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
# The interface is one on every target: no installed header names a type
# whose width changes with the word size or the time and offset flags.
if grep -rnwE 'time_t|off_t|off64_t|size_t|ssize_t|timespec|timeval' "$prefix/include"; then
  echo "a public header names a platform-width type" >&2
  exit 1
fi
libdir=$(dirname "$(find "$prefix" -name 'liblumvekMono-9_5_0.so' | head -n 1)")
# LV_TEST_CC and LV_TEST_CFLAGS: the build's C compiler and flags (word size,
# sanitizer runtime).
${LV_TEST_CC:-cc} -std=c11 -Wall -Wextra -Werror ${LV_TEST_CFLAGS:-} -I"$prefix/include" "$source" \
   -L"$libdir" -llumvekMono-9_5_0 -Wl,-rpath,"$libdir" -o "$prefix/c_api_test"
"$prefix/c_api_test"
