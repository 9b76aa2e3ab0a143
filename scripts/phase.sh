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

# "lv_ctest LEG ARGS..." runs ctest with ARGS. A test that fails runs once
# more before it counts as failed, as loopback peers under a loaded machine
# now and then miss a deadline; every test that needed the second try, and
# every test that failed both, is named again in $LV_CI_SUMMARY, which
# .ci/run prints after its lanes, so a flaky test is seen and fixed rather
# than hidden by the retry.
lv_ctest() {
  local leg=$1 out rc=0
  shift
  out=$(mktemp)
  ctest --output-on-failure --repeat until-pass:2 "$@" 2>&1 | tee "$out" || rc=${PIPESTATUS[0]}
  if [ -n "${LV_CI_SUMMARY:-}" ]; then
    awk -v leg="$leg" '
      /Test +#[0-9]+: / && /\*\*\*(Failed|Timeout|Exception|Not Run)/ {
        name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ \.+.*/, "", name)
        tries[name]++
      }
      /^The following tests FAILED:/ { failed = 1; next }
      failed && /^\t/ {
        line = $0; sub(/^\t */, "", line); final[line] = 1
        name = line; sub(/^[0-9]+ - /, "", name); sub(/ +\([^)]*\)$/, "", name); sub(/  # .*/, "", name)
        gone[name] = 1
        next
      }
      failed { failed = 0 }
      END {
        for (t in tries) {
          short = t; sub(/  # .*/, "", short)
          if (!(short in gone)) printf "%s: passed on its second try: %s\n", leg, t
        }
        for (f in final) printf "%s: FAILED: %s\n", leg, f
      }' "$out" >>"$LV_CI_SUMMARY"
  fi
  rm -f "$out"
  return $rc
}
