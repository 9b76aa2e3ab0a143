# Sourced by the test scripts. "lv_phase LEG PHASE" marks the start of a
# phase (deps, build, run) of a leg in $LV_PHASE_LOG when CI sets it; the
# next mark ends it, and .ci/run prints the table of them.
lv_phase() {
  [ -z "${LV_PHASE_LOG:-}" ] || echo "$1 $2 $(date +%s)" >>"$LV_PHASE_LOG"
}

# The test trees' compile flags: optimised as released, with line tables
# for the sanitizers' and debuggers' stack traces but no full debug
# information, which costs a quarter of the compile time and most of the
# disk.
lv_line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

# Called once a script's packages are in: with LV_DEPS_ONLY set the script
# ends there (CI installs every leg's packages before it runs legs side by
# side, as apt takes one caller at a time).
lv_deps_done() {
  [ -z "${LV_DEPS_ONLY:-}" ] || exit 0
}

# "lv_test_order DIR" gives a fresh build tree the run times of the slowest
# tests (tests/ctest-costs.txt, from an ASan run), so that ctest -j starts
# them first instead of leaving one long test to run alone at the end. A
# tree that has run its tests keeps its own, newer times.
lv_test_order() {
  local costs="$1/Testing/Temporary/CTestCostData.txt"
  [ -f "$costs" ] && return
  mkdir -p "$(dirname "$costs")"
  cp "$(dirname "${BASH_SOURCE[0]}")/../tests/ctest-costs.txt" "$costs"
}
