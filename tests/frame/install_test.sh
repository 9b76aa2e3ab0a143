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
libdir=$(dirname "$(find "$prefix" -name 'liblumvekMono-9_5_0.so' | head -n 1)")
# Sanitizer builds need the same runtime in the program.
cc -std=c11 -Wall -Wextra -Werror ${LV_TEST_CFLAGS:-} -I"$prefix/include" "$source" \
   -L"$libdir" -llumvekMono-9_5_0 -Wl,-rpath,"$libdir" -o "$prefix/c_api_test"
"$prefix/c_api_test"
