#!/usr/bin/env bash
# Does all set-up (packages, dependencies, Wine prefix), builds everything and runs every test:
# the Windows programs under Wine, the native tests and a short fuzzing pass.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

start=$(date +%s)
bash "$ROOT/tools/deps.sh"
# A few seconds that name a missing machine package before the build and the suites run.
bash "$ROOT/tools/bed-check.sh"
bash "$ROOT/tools/build.sh" "$@"

# Make the prefix and the display before CTest starts tests side by side, then the window tests'
# displays and their prefixes (tools/window-test.sh), copied from it while no test runs.
bash "$ROOT/tools/wine-run.sh" cmd /c exit 0
base=${LANTHORN_XVFB:-77}
for slot in $(grep -o '"id":"[0-9]*"' "$BUILD_ROOT/x86/window_displays.json" | tr -dc '0-9\n'); do
  env -u DISPLAY LANTHORN_XVFB=$((base * 10 + slot)) LANTHORN_PREFIX_SEED="$(wine_prefix_of "$base")" \
    bash "$ROOT/tools/wine-run.sh" cmd /c exit 0
done

# Wine programs that play sound or show windows in real time can miss their marks on a machine
# busy with other work: a failed test runs once more, and only a second failure counts.
suite() { # target
  ctest --test-dir "$BUILD_ROOT/$1" -j "${TEST_JOBS:-4}" --output-on-failure --timeout 600 --repeat until-pass:2
}
failed=()
# The native tests use no Wine and no display: they run beside the Windows suites, their output
# kept until those are done.
log "testing native (beside the others, its output below)"
suite native >"$BUILD_ROOT/native-tests.log" 2>&1 &
native=$!
for t in x64 x86; do
  log "testing $t"
  suite "$t" || failed+=("$t")
done
wait "$native" || failed+=(native)
log "native tests:"
cat "$BUILD_ROOT/native-tests.log"

log "tests finished in $(( $(date +%s) - start )) s"
if [ ${#failed[@]} -gt 0 ]; then
  die "tests failed in: ${failed[*]}"
fi
log "all tests passed"
