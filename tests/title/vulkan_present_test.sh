#!/usr/bin/env bash
# The Vulkan renderer's picture on screen: the synthetic title's textured scene held in the
# borderless 1920x1080 window (Xvfb's screen), captured from the display. The 640x480 front buffer
# at the 4:3 frame shape must be shown 1440x1080 at x 240, with black bars beside it, and the
# overlay's frame-rate counter drawn over the right bar's top corner.
# Then the port as a user runs it with the Direct3D 12 renderer chosen and only the system's shader
# compiler (Wine's own, which rejects the renderer's shaders), with a d3dcompiler_47.dll of the
# tests' own beside it that records being loaded: the log names the compiler's refusal and the
# fall-back, the picture on screen is Vulkan's (not black), and the DLL beside it is not loaded.
#   vulkan_present_test.sh <root> <TitlePort.exe> <title folder> <work dir> <test Vulkan driver json>
#                          <a fake d3dcompiler_47.dll>
set -uo pipefail
ROOT=$1 PORT=$2 TITLE=$3 WORK=$4 ICD=$5 FAKE_COMPILER=$6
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

# Direct3D 12 chosen, the system's compiler only.
mkdir -p "$WORK/user/bin" "$WORK/user/log"
cp "$PORT" "$WORK/user/bin/TitlePort.exe" && cp "$FAKE_COMPILER" "$WORK/user/bin/d3dcompiler_47.dll"
cp -r "$TITLE" "$WORK/user/game" && echo hold >"$WORK/user/game/mode_pictures"
printf '[window]\npause_unfocused = false\nmute_unfocused = false\n[graphics]\nrenderer = 0\nwidescreen = false\n' \
  >"$WORK/user/settings.toml"
# The override prefers a DLL beside the program, as a copy there would be found first on Windows.
env -u XBE_TEST_HLSL_COMPILER WINEDLLOVERRIDES="d3dcompiler_47=n,b;winedbg.exe=d" TITLE_D3D_RENDERERS=real \
  VK_DRIVER_FILES="$ICD" bash "$ROOT/tools/wine-run.sh" "$WORK/user/bin/TitlePort.exe" \
  --game "$(win "$WORK/user/game")" --config "$(win "$WORK/user/settings.toml")" --log "$(win "$WORK/user/log")" \
  --saves "$(win "$WORK/user/saves")" --shader-cache "$(win "$WORK/user/cache")" --no-dialogs >/dev/null 2>&1 &
pid=$!
for _ in $(seq 120); do [ -f "$WORK/user/log/hold_ready" ] && break; sleep 0.5; done
sleep 2
xwd -root -display "$DISPLAY" | convert xwd:- "$WORK/user.png"
touch "$WORK/user/log/hold_done"
wait $pid
rc=$?
ulog() { tr -d '\r' <"$WORK/user/log/titleport.log" || true; }
check "exit 0 after the fall-back" "[ $rc = 0 ]"
check "the compiler's refusal is an error naming it" \
  "ulog | grep -q '\] error: d3d12: the HLSL compiler .*d3dcompiler_47.dll rejects the renderer.s .* shader (.s_5_0): .'"
check "the fall-back names the reason" \
  "ulog | grep -q '\] d3d12: not used, Vulkan instead: the HLSL compiler .*d3dcompiler_47.dll rejects'"
check "the Vulkan renderer drew" "ulog | grep -q '\] vulkan: renderer ready' && [ -f '$WORK/user/log/hold_ready' ]"
check "the compiler beside the program was not loaded" "[ ! -e '$WORK/user/bin/fake_d3dcompiler_loaded' ]"
lit=$(convert "$WORK/user.png" -depth 8 rgb:- | python3 -c '
import sys
px = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(px) - 2, 3 * 7) if max(px[i:i + 3]) > 24))')
echo "fall-back picture: $lit lit pixels of every 7th"
check "the fall-back picture is not black" "[ '${lit:-0}' -gt 20000 ]"
[ $fails = 0 ]
