#!/usr/bin/env bash
# The Vulkan renderer's picture on screen: the synthetic title's textured scene held in the
# borderless 1920x1080 window (Xvfb's screen), captured from the display. The 640x480 front buffer
# at the 4:3 frame shape must be shown 1440x1080 at x 240, with black bars beside it, and the
# overlay's frame-rate counter drawn over the right bar's top corner.
#   vulkan_present_test.sh <root> <TitlePort.exe> <title folder> <work dir> <test Vulkan driver json>
set -uo pipefail
ROOT=$1 PORT=$2 TITLE=$3 WORK=$4 ICD=$5
case $WORK in */vulkan_present) ;; *) echo "refusing to empty $WORK"; exit 2 ;; esac
rm -rf "$WORK" && mkdir -p "$WORK/log"
source "$ROOT/tests/title/screen_common.sh"
cp -r "$TITLE" "$WORK/game" && echo hold >"$WORK/game/mode_pictures"
printf '[window]\npause_unfocused = false\nmute_unfocused = false\n[display]\nshow_fps = true\n[graphics]\nrenderer = 1\nwidescreen = false\n' \
  >"$WORK/settings.toml"
WINEDLLOVERRIDES="winedbg.exe=d" TITLE_D3D_RENDERERS=real VK_DRIVER_FILES="$ICD" bash "$ROOT/tools/wine-run.sh" "$PORT" \
  --game "$(win "$WORK/game")" --config "$(win "$WORK/settings.toml")" --log "$(win "$WORK/log")" \
  --saves "$(win "$WORK/saves")" --no-dialogs >/dev/null 2>&1 &
pid=$!
for _ in $(seq 120); do [ -f "$WORK/log/hold_ready" ] && break; sleep 0.5; done
sleep 2
xwd -root -display "$DISPLAY" | convert xwd:- "$WORK/screen.png"
touch "$WORK/log/hold_done"
wait $pid
rc=$?
log() { tr -d '\r' <"$WORK/log/titleport.log"; }
check "exit 0" "[ $rc = 0 ]"
check "the picture was held on screen" "[ -f '$WORK/log/hold_ready' ] && log | grep -q '\] vulkan: renderer ready'"
read -r sw sh <<<"$(identify -format '%w %h' "$WORK/screen.png")"
# Columns whose pixels along the middle row and a row near the top are all black, and the
# first and last column that is not.
edges=$(convert "$WORK/screen.png" -depth 8 rgb:- | python3 -c '
import sys
w, h = map(int, sys.argv[1:3])
px = sys.stdin.buffer.read()
def lit(x, y):
    return max(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) > 8
rows = [h // 2, h // 8, h - 2]
cols = [x for x in range(w) if any(lit(x, y) for y in rows)]
top = [y for y in range(h) if lit(w // 2, y)]
counter = sum(1 for y in range(0, 80) for x in range(w - 200, w) if lit(x, y))
print(cols[0] if cols else -1, cols[-1] if cols else -1, top[0] if top else -1, top[-1] if top else -1, counter)' "$sw" "$sh")
read -r left right top bottom counter <<<"$edges"
echo "screen ${sw}x${sh}: picture from x $left to $right, y $top to $bottom"
check "a 1920x1080 screen" "[ '$sw' = 1920 ] && [ '$sh' = 1080 ]"
check "the picture starts at x 240 and is 1440 wide" "[ '$left' = 240 ] && [ '$right' = 1679 ]"
check "the picture fills the height" "[ '$top' = 0 ] && [ '$bottom' = 1079 ]"
echo "$counter lit pixels in the right bar's top corner"
check "the overlay's frame-rate counter is drawn there" "[ '${counter:-0}' -gt 100 ]"
[ $fails = 0 ]
