#!/usr/bin/env bash
# Benchmark (not part of the tests): the CPU Lanthorn uses while it idles under Wine on Xvfb, over
# 10 s after a few seconds to start, on its page and on a first start (front screen with the
# language question), against a plain idle Wine window measured the same way in the same run.
# 100 % is one core. Needs a build (tools/build.sh).
#   tools/launcher-idle-bench.sh [seconds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

SECONDS_MEASURED=${1:-10}
WARMUP=5
BIN=$BUILD_ROOT/x86/bin
OUT=$BUILD_ROOT/bed/idle-bench
[ -f "$BIN/Lanthorn.exe" ] && [ -f "$BIN/SDL3.dll" ] || die "no Lanthorn in $BIN: run tools/build.sh first"
rm -rf "$OUT"
for run in page first; do  # each run's Lanthorn.ini lands beside its copy
  mkdir -p "$OUT/$run" && cp "$BIN/Lanthorn.exe" "$BIN/SDL3.dll" "$OUT/$run/"
done
i686-w64-mingw32-g++-posix -std=c++20 -O1 -s -static "$ROOT/tools/bed/idle_window.cpp" -o "$OUT/idle_window.exe" \
  || die "the baseline program did not build"
# The prefix and the display exist before anything is measured.
bash "$ROOT/tools/wine-run.sh" cmd /c exit 0

ticks() { # pid -> user + system clock ticks of the process so far
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo -1; return; }
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}

measure() { # label exe [args...]: prints the CPU share of the process over the measured seconds
  local label=$1 exe=$2; shift 2
  env "${RUN_ENV[@]}" bash "$ROOT/tools/wine-run.sh" "$exe" "$@" >"$exe.log" 2>&1 &
  # wine-run.sh and Wine's loader exec into the program: the Windows process keeps the pid.
  local pid=$! a b x xa xb
  for _ in $(seq 50); do [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$(basename "$exe")" ] && break; sleep 0.2; done
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$(basename "$exe")" ] || { kill "$pid" 2>/dev/null; die "$label did not start (see $OUT)"; }
  sleep "$WARMUP"
  a=$(ticks "$pid") xa=$(ticks "$XVFB_PID")
  sleep "$SECONDS_MEASURED"
  b=$(ticks "$pid") xb=$(ticks "$XVFB_PID")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$a" -ge 0 ] && [ "$b" -ge 0 ] || die "$label ended before the measurement did"
  awk -v d=$((b - a)) -v x=$((xb - xa)) -v hz="$(getconf CLK_TCK)" -v s="$SECONDS_MEASURED" -v l="$label" \
    'BEGIN { printf "  %-30s %6.1f %%   (Xvfb meanwhile: %.1f %%)\n", l, 100 * d / hz / s, 100 * x / hz / s }'
}

# The Xvfb that wine-run.sh started, when there is no display of the caller's.
XVFB_PID=-1
if [ -z "${DISPLAY:-}" ]; then XVFB_PID=$(tr -d ' ' <"/tmp/.X${LANTHORN_XVFB:-77}-lock"); fi

echo "CPU while idling for ${SECONDS_MEASURED} s under Wine on Xvfb (100 % = one core; goal for Lanthorn: at most 5 %)"
RUN_ENV=(-u LANTHORN_PAGE -u LANTHORN_JOURNEY -u LANTHORN_TEST_PAD)
measure "baseline: an idle Wine window" "$OUT/idle_window.exe" $((WARMUP + SECONDS_MEASURED + 30))
RUN_ENV+=(LANTHORN_PAGE=1)
measure "Lanthorn on its page" "$OUT/page/Lanthorn.exe"
RUN_ENV=("${RUN_ENV[@]:0:6}")
measure "Lanthorn on a first start" "$OUT/first/Lanthorn.exe"
