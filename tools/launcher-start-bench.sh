#!/usr/bin/env bash
# Benchmark (not part of the tests): how long after its start Lanthorn shows its first drawn
# picture under Wine on Xvfb, on its page and on a first start (front screen with the language
# question), with SDL's software renderer and with its default one, against a plain Wine window's
# first picture measured the same way in the same run. A Windows-side watch (tools/bed/# (tools/bed/first_picture.c) starts each program and reads the screen under its window until something
# is drawn there.
# Each figure is the median of the runs (and the fastest). Needs a build (tools/build.sh).
#   tools/launcher-start-bench.sh [runs] [Lanthorn.exe to measure in place of the build's]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

RUNS=${1:-5}
BIN=$BUILD_ROOT/x86/bin
EXE=${2:-$BIN/Lanthorn.exe}
OUT=$BUILD_ROOT/bed/start-bench
[ -f "$EXE" ] && [ -f "$BIN/SDL3.dll" ] || die "no Lanthorn in $BIN: run tools/build.sh first"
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
fresh() { # name [Lanthorn.ini text] -> folder
  local dir=$OUT/runs/$1
  rm -rf "$dir" && mkdir -p "$dir" && cp "$EXE" "$dir/Lanthorn.exe" && cp "$BIN/SDL3.dll" "$dir/"
  [ -n "${2:-}" ] && printf '%b' "$2" >"$dir/Lanthorn.ini"
  echo "$dir"
}

measure() { # label window-title setup-kind [NAME=value | -NAME]... -- [program args...]
  local label=$1 title=$2 kind=$3; shift 3
  local envs=() unset=(-u LANTHORN_PAGE -u LANTHORN_JOURNEY -u LANTHORN_TEST_PAD -u QUENNETFIX_GAME)
  while [ "$1" != -- ]; do
    if [[ $1 == -* ]]; then unset+=(-u "${1#-}"); else envs+=("$1"); fi
    shift
  done
  shift
  local times=() i exe line
  for i in $(seq "$RUNS"); do
    case $kind in
      page) exe=$(fresh "page-$i" '[Launcher]\r\nLanguage=en\r\n')/Lanthorn.exe ;;
      first) exe=$(fresh "first-$i")/Lanthorn.exe ;;
      *) exe=$1 ;;
    esac
    line=$(env DISPLAY="$WATCH_DISPLAY" "$OUT/first_picture" 30000 "$title" \
      env "${unset[@]}" "${CALLER_DISPLAY[@]}" "${envs[@]}" bash "$ROOT/tools/wine-run.sh" "$exe" "${@:2}" \
      2>/dev/null) || true
    [[ $line =~ picture\ ([0-9]+) ]] || die "$label: no picture within 30 s (watch said: '$line')"
    times+=("${BASH_REMATCH[1]}")
    sleep 1
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v l="$label" '
    { t[NR] = $1 } END { printf "  %-44s %5.2f s   (fastest %.2f s)\n", l, t[int((NR + 1) / 2)] / 1000, t[1] / 1000 }'
}

echo "Start to first drawn picture under Wine on Xvfb, median of $RUNS runs (goal for Lanthorn: at most 1 s more than the plain window)"
measure "baseline: a plain Wine window" "idle window" plain -- "$OUT/idle_window.exe" 60
measure "Lanthorn on its page, software renderer" Lanthorn page LANTHORN_PAGE=1 SDL_RENDER_DRIVER=software --
measure "Lanthorn on a first start, software renderer" Lanthorn first SDL_RENDER_DRIVER=software --
measure "Lanthorn on its page, default renderer" Lanthorn page LANTHORN_PAGE=1 -SDL_RENDER_DRIVER --
measure "Lanthorn on a first start, default renderer" Lanthorn first -SDL_RENDER_DRIVER --
