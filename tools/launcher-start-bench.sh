#!/usr/bin/env bash
# Benchmark (not part of the tests): how long after its start Lanthorn shows its first drawn
# picture under Wine on Xvfb, on its page and on a first start (front screen with the language
# question), with SDL's software renderer and with its default one, against a plain Wine window's
# first picture measured the same way in the same run. A watch on the display
# (tools/bed/first_picture.c) starts each program and reads the screen under its window until
# something is drawn there. Each figure is the median of the runs (and the fastest).
# Given a second Lanthorn.exe (an earlier build, say), both are measured, their runs taking turns,
# so that a change of the machine's load falls on both alike. Needs a build (tools/build.sh).
#   tools/launcher-start-bench.sh [runs] [other Lanthorn.exe]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

RUNS=${1:-5}
BIN=$BUILD_ROOT/x86/bin
EXES=("$BIN/Lanthorn.exe")
NAMES=("this build")
if [ -n "${2:-}" ]; then
  EXES+=("$(realpath "$2")")
  NAMES+=("$(basename "$2")")
fi
OUT=$BUILD_ROOT/bed/start-bench
for exe in "${EXES[@]}"; do [ -f "$exe" ] || die "no $exe: run tools/build.sh first"; done
[ -f "$BIN/SDL3.dll" ] || die "no SDL3.dll in $BIN: run tools/build.sh first"
rm -rf "$OUT"
mkdir -p "$OUT"
i686-w64-mingw32-g++-posix -std=c++20 -O1 -s -static "$ROOT/tools/bed/idle_window.cpp" -o "$OUT/idle_window.exe" \
  || die "the baseline program did not build"
cc -O2 "$ROOT/tools/bed/first_picture.c" -o "$OUT/first_picture" -lX11 || die "the watch did not build"
# The prefix and the display exist before anything is measured.
bash "$ROOT/tools/wine-run.sh" cmd /c exit 0
# The watch reads the display wine-run.sh uses; the programs it starts keep choosing their own.
WATCH_DISPLAY=${DISPLAY:-:${LANTHORN_XVFB:-77}}
CALLER_DISPLAY=(-u DISPLAY)
[ -n "${DISPLAY:-}" ] && CALLER_DISPLAY=(DISPLAY="$DISPLAY")

# A launcher folder of its own for each run, so that no run finds what an earlier one wrote.
fresh() { # name exe [Lanthorn.ini text] -> folder
  local dir=$OUT/runs/$1
  rm -rf "$dir" && mkdir -p "$dir" && cp "$2" "$dir/Lanthorn.exe" && cp "$BIN/SDL3.dll" "$dir/"
  [ -n "${3:-}" ] && printf '%b' "$3" >"$dir/Lanthorn.ini"
  echo "$dir"
}

median() { # label -> the median and fastest of the numbers on standard input (ms)
  sort -n | awk -v l="$1" '
    { t[NR] = $1 } END { printf "  %-66s %5.2f s   (fastest %.2f s)\n", l, t[int((NR + 1) / 2)] / 1000, t[1] / 1000 }'
}

measure() { # label window-title setup-kind [NAME=value | -NAME]... -- [program args...]
  local label=$1 title=$2 kind=$3; shift 3
  local envs=() unset=(-u LANTHORN_PAGE -u LANTHORN_JOURNEY -u LANTHORN_TEST_PAD -u QUENNETFIX_GAME)
  while [ "$1" != -- ]; do
    if [[ $1 == -* ]]; then unset+=(-u "${1#-}"); else envs+=("$1"); fi
    shift
  done
  shift
  local count=${#EXES[@]} i j exe line
  [ "$kind" = plain ] && count=1
  local times=()
  for j in $(seq 0 $((count - 1))); do times[j]=""; done
  for i in $(seq "$RUNS"); do
    for j in $(seq 0 $((count - 1))); do
      case $kind in
        page) exe=$(fresh "page-$i-$j" "${EXES[j]}" '[Launcher]\r\nLanguage=en\r\n')/Lanthorn.exe ;;
        first) exe=$(fresh "first-$i-$j" "${EXES[j]}")/Lanthorn.exe ;;
        *) exe=$1 ;;
      esac
      line=$(env DISPLAY="$WATCH_DISPLAY" "$OUT/first_picture" 30000 "$title" \
        env "${unset[@]}" "${CALLER_DISPLAY[@]}" "${envs[@]}" bash "$ROOT/tools/wine-run.sh" "$exe" "${@:2}" \
        2>/dev/null) || true
      [[ $line =~ picture\ ([0-9]+) ]] || die "$label: no picture within 30 s (watch said: '$line')"
      times[j]+="${BASH_REMATCH[1]} "
      sleep 1
    done
  done
  for j in $(seq 0 $((count - 1))); do
    local name=$label
    [ "$kind" != plain ] && [ ${#EXES[@]} -gt 1 ] && name="$label, ${NAMES[j]}"
    tr ' ' '\n' <<<"${times[j]}" | grep . | median "$name"
  done
}

echo "Start to first drawn picture under Wine on Xvfb, median of $RUNS runs (goal for Lanthorn: at most 1 s more than the plain window)"
measure "baseline: a plain Wine window" "idle window" plain -- "$OUT/idle_window.exe" 60
measure "Lanthorn on its page, software renderer" Lanthorn page LANTHORN_PAGE=1 SDL_RENDER_DRIVER=software --
measure "Lanthorn on a first start, software renderer" Lanthorn first SDL_RENDER_DRIVER=software --
measure "Lanthorn on its page, default renderer" Lanthorn page LANTHORN_PAGE=1 -SDL_RENDER_DRIVER --
measure "Lanthorn on a first start, default renderer" Lanthorn first -SDL_RENDER_DRIVER --
