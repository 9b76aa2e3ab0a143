#!/bin/sh
# Installs the built library into a temporary prefix and builds programs
# against the installed headers and library only, as an application would:
# the C test program directly, and a C++ program of the wrapper classes with
# pkg-config and with the CMake package.
set -eu
build_dir=$1
c_source=$2
cxx_source=$3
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
# LV_TEST_CC, LV_TEST_CXX and their flags: the build's compilers and flags
# (word size, sanitizer runtime).
${LV_TEST_CC:-cc} -std=c11 -Wall -Wextra -Werror ${LV_TEST_CFLAGS:-} -I"$prefix/include" "$c_source" \
   -L"$libdir" -llumvekMono-9_5_0 -Wl,-rpath,"$libdir" -o "$prefix/c_api_test"
"$prefix/c_api_test"

# pkg-config, as the README shows it; the prefix is not one the dynamic
# linker searches, so the program is run with LD_LIBRARY_PATH.
pc_flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs lumvek)
${LV_TEST_CXX:-c++} -std=c++17 -Wall -Wextra -Werror ${LV_TEST_CXXFLAGS:-} "$cxx_source" $pc_flags \
   -o "$prefix/cxx_pkg_config"
LD_LIBRARY_PATH="$libdir" "$prefix/cxx_pkg_config"

# The CMake package: its imported target carries the library's path, and
# CMake gives the program a RUNPATH to it.
mkdir "$prefix/app"
cp "$cxx_source" "$prefix/app/app.cpp"
cat >"$prefix/app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app CXX)
find_package(lumvek REQUIRED)
add_executable(app app.cpp)
target_compile_features(app PRIVATE cxx_std_17)
target_link_libraries(app PRIVATE lumvek::lumvek)
CMAKE
# LV_TEST_GENERATOR: the build's own generator, whose build tool is there.
cmake -S "$prefix/app" -B "$prefix/app/build" -G "${LV_TEST_GENERATOR:-Ninja}" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="${LV_TEST_CXX:-c++}" -DCMAKE_CXX_FLAGS="${LV_TEST_CXXFLAGS:-}" >/dev/null
cmake --build "$prefix/app/build" >/dev/null
"$prefix/app/build/app"
