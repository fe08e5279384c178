#!/usr/bin/env bash
# Black-box runs of the synthetic title's moving scene (mode_motion) through the Direct3D 12
# renderer under Wine, with no vendor upscaler beside the port, as a user without them meets
# it: FSR and frame generation chosen say why they are not there and the picture is the normal
# one; with XBE_UP_SHOW_MOTION=1 the right half of the window shows the motion vectors drawn
# for the moving quad. The screen is captured from the display (xwd) and checked at pixels.
#   title_motion_test.sh <root> <TitlePort.exe> <title folder> <work dir> <test Vulkan driver json>
#                        <test compiler dll>
set -uo pipefail
ROOT=$1 PORT=$2 TITLE=$3 WORK=$4 ICD=$5 COMPILER=$6
case $WORK in */motion_test) ;; *) echo "refusing to empty $WORK"; exit 2 ;; esac
rm -rf "$WORK" && mkdir -p "$WORK/bin"
cp "$PORT" "$WORK/bin/"
export WINEDLLOVERRIDES="winedbg.exe=d"
source "$ROOT/tests/title/screen_common.sh"
XBE_TEST_HLSL_COMPILER=$(win "$COMPILER") && export XBE_TEST_HLSL_COMPILER
printf '[window]\npause_unfocused = false\nmute_unfocused = false\n[graphics]\nupscaler = 1\nframe_generation = true\n' \
  >"$WORK/fsr.toml"

# run <name> <line> [env...]: the title until its log has the line, then its picture captured into
# <name>.png; its exit code.
run() {
  local name=$1 line=$2; shift 2
  local game="$WORK/$name/game"
  mkdir -p "$WORK/$name/log" && cp -r "$TITLE" "$game" && touch "$game/mode_motion"
  env "$@" TITLE_D3D_RENDERERS=real VK_DRIVER_FILES="$ICD" bash "$ROOT/tools/wine-run.sh" "$WORK/bin/$(basename "$PORT")" \
    --game "$(win "$game")" --config "$(win "$WORK/fsr.toml")" --log "$(win "$WORK/$name/log")" \
    --saves "$(win "$WORK/$name/saves")" --no-dialogs >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 120); do grep -qsF "$line" "$WORK/$name/log/titleport.log" && break; sleep 0.5; done
  sleep 2
  xwd -root -display "$DISPLAY" | convert xwd:- "$WORK/$name.png"
  touch "$game/motion_stop"
  wait $pid
}
# (grep -q stops reading at its first match: the pipe's writer may end by SIGPIPE, which pipefail
# must not count.)
log() { tr -d '\r' <"$WORK/$1/log/titleport.log" || true; }
# The window's pixels as "x,y r g b" for the asked points, in the capture's coordinates
# (the window fills the screen: borderless at the screen's size or at 1280x720 in its middle).
pixels() {
  convert "$WORK/$1.png" -depth 8 rgb:- | python3 -c '
import sys
w, h = map(int, sys.argv[1:3])
px = sys.stdin.buffer.read()
def at(x, y):
    i = (y * w + x) * 3
    return px[i], px[i + 1], px[i + 2]
# The lit part of the screen: the window.
xs = [x for x in range(0, w, 4) if max(at(x, h // 2)) > 0]
left, right = (min(xs), max(xs)) if xs else (0, w - 1)
mid_y = h // 2
green = sum(1 for x in range(left, (left + right) // 2, 2) if at(x, mid_y)[1] > 150 and at(x, mid_y)[0] < 80)
blue = sum(1 for x in range(left, (left + right) // 2, 2) if at(x, mid_y)[2] > 80 and at(x, mid_y)[1] < 80)
# Moving sideways: red away from the still colour (0.5 + 40 m.x), blue from |m|.
motion = sum(1 for x in range((left + right) // 2 + 2, right, 2) if abs(at(x, mid_y)[0] - 128) > 20 and abs(at(x, mid_y)[1] - 128) < 12 and at(x, mid_y)[2] > 40)
still = sum(1 for x in range((left + right) // 2 + 2, right, 2) if abs(at(x, mid_y)[0] - 128) < 6 and abs(at(x, mid_y)[1] - 128) < 6 and at(x, mid_y)[2] < 6)
print(green, blue, motion, still)' $(identify -format '%w %h' "$WORK/$1.png")
}

# FSR and frame generation chosen, no vendor file: the reasons, and the normal picture.
run plain "upscaler: FSR is not available"
rc=$?
check "exit 0 without the vendor files" "[ $rc = 0 ]"
check "frame generation says why it is off" \
  "log plain | grep -q '\] frame generation: not available: amd_fidelityfx_framegeneration_dx12.dll is not beside the game\$'"
check "FSR says why it is off" \
  "log plain | grep -q '\] upscaler: FSR is not available: the FSR files (amd_fidelityfx_loader_dx12.dll, amd_fidelityfx_upscaler_dx12.dll) are not beside the game; the normal picture (Render resolution) instead\$'"
read -r green blue motion still <<<"$(pixels plain)"
echo "plain: $green green and $blue blue pixels on the left half's middle row, $motion motion and $still still pixels on the right"
check "the normal picture: the quad and the background" "[ '${green:-0}' -gt 20 ] && [ '${blue:-0}' -gt 20 ]"
# (the motion view would colour the still background on the right; where the quad's edge is
# filtered, green and blue blend into a colour or two that look like motion)
check "no motion view without XBE_UP_SHOW_MOTION" "[ '${still:-1}' = 0 ] && [ '${motion:-9}' -lt 3 ]"

# The motion view: the left half as it is, the right half the motion texture.
run show "upscaler: frame 300," XBE_UP_SHOW_MOTION=1
rc=$?
check "exit 0 with the motion view" "[ $rc = 0 ]"
read -r green blue motion still <<<"$(pixels show)"
echo "show: $green green and $blue blue pixels on the left, $motion moving and $still still pixels on the right"
check "the left half is the picture" "[ '${green:-0}' -gt 10 ] && [ '${blue:-0}' -gt 10 ]"
check "the moving quad has motion vectors" "[ '${motion:-0}' -gt 10 ]"
check "the still background has none" "[ '${still:-0}' -gt 10 ]"
check "no upscaler is made while the motion view shows" "! log show | grep -q 'upscaler: FSR, '"
check "the statistics line: the quad found again each frame" \
  "log show | grep -qE '\] upscaler: frame 300, 1 draws with motion, 1 matched a frame back, shown [0-9A-F]{8}\$'"

echo "$((checks - fails)) passed, $fails failed"
[ $fails = 0 ]
