#!/usr/bin/env bash
# The hot keys' notes as a player sees them: the synthetic title's picture held in the borderless
# 1920x1080 window (Xvfb's screen) while the title presses keys, captured from the display.
#   - Vulkan: F7, F8, F9 (twice), "[", "]" and Ctrl+F9 each show that they are not available with
#     that renderer, and the log says so once a key.
#   - Direct3D 12: F9 saves a screenshot and says so; "[" with sharpening at 0 says there is none
#     to switch; then F10 opens the menu, whose automatic sizes read "Automatic".
# The notes' text and the frame-rate counter are measured in the capture: as tall as the window
# makes them.
#   notes_test.sh <root> <TitlePort.exe> <title folder> <work dir> <test Vulkan driver json> <test compiler dll>
set -uo pipefail
ROOT=$1 PORT=$2 TITLE=$3 WORK=$4 ICD=$5 COMPILER=$6
case $WORK in */notes_test) ;; *) echo "refusing to empty $WORK"; exit 2 ;; esac
rm -rf "$WORK" && mkdir -p "$WORK/bin"
cp "$PORT" "$WORK/bin/TitlePort.exe"
cp -r "$TITLE" "$WORK/game" && echo hold >"$WORK/game/mode_pictures"
source "$ROOT/tests/title/screen_common.sh"
XBE_TEST_HLSL_COMPILER=$(win "$COMPILER") && export XBE_TEST_HLSL_COMPILER
log() { tr -d '\r' 2>/dev/null <"$WORK/$run/log/titleport.log" || true; }
wait_line() {  # up to 60 s
  for _ in $(seq 300); do log | grep -qF "$1" && return 0; sleep 0.2; done
  echo "no line: $1"
  return 1
}
keys() {  # the title presses these keys, 100 ms apart
  printf '%s\n' "$2" >"$WORK/$run/log/keys.tmp" && mv "$WORK/$run/log/keys.tmp" "$WORK/$run/log/keys_$1"
}
shot() { xwd -root -display "$DISPLAY" | convert xwd:- "$WORK/$run/$1.png"; }
# The rows of text in a region of a capture: "first-last" for each run of rows holding pixels
# brighter than the picture's background there.
text_rows() {
  convert "$WORK/$run/$1.png" -crop "$2" +repage -depth 8 gray:- | python3 -c '
import sys
w = int(sys.argv[1])
px = sys.stdin.buffer.read()
rows = [any(v > 150 for v in px[y * w:(y + 1) * w]) for y in range(len(px) // w)]
runs, start = [], None
for y, lit in enumerate(rows + [False]):
    if lit and start is None: start = y
    if not lit and start is not None: runs.append((start, y - 1)); start = None
print(" ".join("%d-%d" % r for r in runs))' "${2%%x*}"
}
# The height of the tallest text line among the runs (a line's letters and their shadows).
tallest() { local best=0; for r in $1; do local h=$((${r#*-} - ${r%-*} + 1)); [ $h -gt $best ] && best=$h; done; echo $best; }

start() {  # start <run> <renderer> <extra env...>
  run=$1
  mkdir -p "$WORK/$run/log"
  printf '[window]\npause_unfocused = false\nmute_unfocused = false\n[display]\nshow_fps = true\n[graphics]\nrenderer = %s\nwidescreen = false\n' "$2" \
    >"$WORK/$run/settings.toml"
  shift 2
  env "$@" WINEDLLOVERRIDES="winedbg.exe=d" TITLE_D3D_RENDERERS=real VK_DRIVER_FILES="$ICD" \
    XBE_CAPTURE_DIR=captures bash "$ROOT/tools/wine-run.sh" "$WORK/bin/TitlePort.exe" --game "$(win "$WORK/game")" \
    --config "$(win "$WORK/$run/settings.toml")" --log "$(win "$WORK/$run/log")" --saves "$(win "$WORK/$run/saves")" \
    --screenshots "$(win "$WORK/$run/shots")" --no-dialogs >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 120); do [ -f "$WORK/$run/log/hold_ready" ] && break; sleep 0.5; done
}
finish() {
  touch "$WORK/$run/log/hold_done"
  wait $pid
  rc=$?
  check "$run: exit 0" "[ $rc = 0 ]"
}

# --- Vulkan ---------------------------------------------------------------------------------------
start vulkan 1
check "vulkan: the picture is held" "[ -f '$WORK/vulkan/log/hold_ready' ] && log | grep -q '\] vulkan: renderer ready'"
keys 1 'F7 F8 F9 F9 [ ] ^F9'
unavailable=("Texture-pack comparison (F7)" "Switching texture packs (F8)" "Screenshots (F9)" "Sharpening ([)"
  "Colour looks (])" "Frame capture (Ctrl+F9)")
for what in "${unavailable[@]}"; do wait_line "window: $what: not available with the Vulkan renderer"; done
sleep 0.5
shot notes
finish
for what in "${unavailable[@]}"; do
  check "vulkan: $what is logged once as not available" \
    "[ \$(log | grep -cF 'window: $what: not available with the Vulkan renderer') = 1 ]"
done
check "vulkan: no screenshot, capture or switch was made" \
  "! log | grep -qE '\] (screenshot|capture): ' && [ ! -d '$WORK/vulkan/shots' ]"
# The left bar beside the 4:3 picture is black: the notes stand there, one line each (the last
# four of the six keys).
rows=$(text_rows notes 230x400+0+0)
echo "vulkan: text rows of the notes: $rows"
lines=$(echo "$rows" | wc -w)
check "vulkan: four notes are shown" "[ $lines = 4 ]"
check "vulkan: the notes' lines are at least 1/50 of the 1080-line window tall" "[ \$(tallest '$rows') -ge 22 ]"
# The frame-rate counter in the top right corner: its digits as tall as the notes' letters.
rows=$(text_rows notes 300x80+1620+0)
echo "vulkan: text rows of the frame-rate counter: $rows"
check "vulkan: the frame-rate counter's digits are at least 1/60 of the window tall" "[ \$(tallest '$rows') -ge 18 ]"

# --- Direct3D 12 ----------------------------------------------------------------------------------
start d3d12 0 XBE_LOG_ALL=1
check "d3d12: the picture is held by Direct3D 12" "[ -f '$WORK/d3d12/log/hold_ready' ] && ! log | grep -q 'd3d12: not used'"
keys 1 'F9 ['
wait_line "screenshot: " && sleep 1
shot notes
keys 2 'F10'
wait_line "overlay: menu open" && sleep 2
shot menu
keys 3 'F10'
wait_line "overlay: menu closed"
finish
shots=$(ls "$WORK/d3d12/shots" 2>/dev/null | grep -c '\.png$')
check "d3d12: F9 saved one screenshot" "[ '$shots' = 1 ]"
check "d3d12: nothing is said to be unavailable" "! log | grep -q 'not available with the'"
rows=$(text_rows notes 230x400+0+0)
echo "d3d12: text rows of the notes: $rows"
check "d3d12: two notes are shown (the screenshot and the sharpening)" "[ \$(echo '$rows' | wc -w) = 2 ]"
check "d3d12: the notes' lines are at least 1/50 of the 1080-line window tall" "[ \$(tallest '$rows') -ge 22 ]"

echo "$checks checks, $fails failed (pictures in $WORK/*/*.png)"
[ $fails = 0 ]
