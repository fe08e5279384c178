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

# The suites run side by side, each on Xvfb displays of its own: x64 on the tests' display N
# (LANTHORN_XVFB, 77 when unset), x86 on N+1, and each one's window tests on the window displays
# made from its own (tools/window-test.sh). The native tests use neither Wine nor a display: they
# follow x64. Wine programs that play sound or show windows in real time can miss their marks on a
# machine busy with other work: a failed test runs once more, and only a second failure counts.
unset DISPLAY
base=${LANTHORN_XVFB:-77}
declare -A display=([x64]=$base [x86]=$((base + 1)))
# The displays and their prefixes are made before any test starts: display N's prefix first, the
# others copied from it while nothing runs in it.
bash "$ROOT/tools/wine-run.sh" cmd /c exit 0
slots=$(grep -o '"id":"[0-9]*"' "$BUILD_ROOT/x86/window_displays.json" | tr -dc '0-9\n')
seed=$(wine_prefix_of "$base")
for n in ${display[x64]} ${display[x86]}; do
  for d in $n $(for k in $slots; do window_display_of "$n" "$k"; done); do
    LANTHORN_XVFB=$d LANTHORN_PREFIX_SEED=$seed bash "$ROOT/tools/wine-run.sh" cmd /c exit 0
  done
done

# x86, the longest, runs TEST_JOBS tests at a time; the suites beside it one fewer, which is enough
# for them to end before it and spares its window tests some of the load.
jobs=${TEST_JOBS:-4}
beside=$((jobs > 1 ? jobs - 1 : 1))
declare -A suite_jobs=([x86]=$jobs [x64]=$beside [native]=$beside)
suite() { # target
  log "testing $1"
  LANTHORN_XVFB=${display[$1]:-$base} ctest --test-dir "$BUILD_ROOT/$1" -j "${suite_jobs[$1]}" --output-on-failure \
    --timeout 600 --repeat until-pass:2 \
    && echo passed >"$BUILD_ROOT/$1-tests.result" || echo failed >"$BUILD_ROOT/$1-tests.result"
}
rm -f "$BUILD_ROOT"/*-tests.result
log "x64 and the native tests run beside x86; their output follows x86's"
{ suite x64; suite native; } >"$BUILD_ROOT/x64-native-tests.log" 2>&1 &
others=$!
suite x86
wait "$others" || true
cat "$BUILD_ROOT/x64-native-tests.log"
failed=()
for t in x64 x86 native; do
  [ "$(cat "$BUILD_ROOT/$t-tests.result" 2>/dev/null)" = passed ] || failed+=("$t")
done

log "tests finished in $(( $(date +%s) - start )) s"
if [ ${#failed[@]} -gt 0 ]; then
  die "tests failed in: ${failed[*]}"
fi
log "all tests passed"
