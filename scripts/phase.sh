# Sourced by the test scripts. "lv_phase LEG PHASE" marks the start of a
# phase (deps, build, run) of a leg in $LV_PHASE_LOG when CI sets it; the
# next mark ends it, and .ci/run prints the table of them.
lv_phase() {
  [ -z "${LV_PHASE_LOG:-}" ] || echo "$1 $2 $(date +%s)" >>"$LV_PHASE_LOG"
}
