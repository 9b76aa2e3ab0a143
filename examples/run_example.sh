#!/bin/sh
# Builds one example against the installed library with pkg-config, as an
# application would, and runs it in a fresh directory: <name>.sh beside it
# prepares the inputs, starts the peer the example talks to and checks what
# the program did against an independent tool.
#
# usage: run_example.sh PREFIX EXAMPLES_DIR NAME.c|NAME.cpp
# Exit status 77: the example cannot run here (skipped).
# LV_TEST_CC, LV_TEST_CXX and their flags: the build's compilers and flags
# (word size, sanitizer runtime).
set -eu
prefix=$1
dir=$2
source=$3
name=${source%.*}
work=$(mktemp -d)
peers=""
cleanup() {
  for pid in $peers; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

pc=$(find "$prefix" -name lumvek.pc | head -n 1)
libdir=$(dirname "$(dirname "$pc")")
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs lumvek)
case $source in
  *.cpp) ${LV_TEST_CXX:-c++} -std=c++17 -Wall -Wextra -Werror ${LV_TEST_CXXFLAGS:-} "$dir/$source" $flags -o "$work/example" ;;
  *) ${LV_TEST_CC:-cc} -std=c11 -Wall -Wextra -Werror ${LV_TEST_CFLAGS:-} "$dir/$source" $flags -o "$work/example" ;;
esac
# The prefix is not one the dynamic linker searches.
export LD_LIBRARY_PATH="$libdir"
cd "$work"

# Runs a peer in the background until the example ends: start_peer LOG CMD...
start_peer() {
  log=$1
  shift
  "$@" >"$log" 2>&1 &
  peers="$peers $!"
}
# A free port on 127.0.0.1, and a bounded wait until something listens on
# it (read from /proc, so the wait takes no connection from the listener).
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for_port() {
  python3 - "$1" <<'PY'
import sys, time
port = "%04X" % int(sys.argv[1])
def listening():
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                if local.endswith(":" + port) and state == "0A":
                    return True
    return False
for _ in range(100):
    if listening():
        sys.exit(0)
    time.sleep(0.1)
sys.exit("nothing listens on port " + sys.argv[1])
PY
}
fail() {
  echo "$name: $*" >&2
  exit 1
}
# An example whose peer program is missing is skipped, naming the Debian
# package that brings it: needs PACKAGE PROGRAM...
needs() {
  package=$1
  shift
  for program in "$@"; do
    command -v "$program" >/dev/null 2>&1 ||
      { echo "$name: skipped, $program is missing (Debian package $package)"; exit 77; }
  done
}
# The same for a module of Debian's python3: needs_module PACKAGE MODULE
needs_module() {
  /usr/bin/python3 -c "import $2" 2>/dev/null ||
    { echo "$name: skipped, the python3 module $2 is missing (Debian package $1)"; exit 77; }
}

. "$dir/$name.sh"
echo "$name: ok"
