#!/usr/bin/env bash
# Black-box run of the renderer's present path: the test port runs the synthetic title's picture
# (title_present.cpp) under Wine with the tests' shader compiler and Vulkan driver, while its Step
# binding (title_present_port.cpp) presses the screenshot key (F9), the colour-look key (]) and
# the comparison-pair key (F7), changes the brightness, SMAA and render resolution as the menu
# does, sets the title's gamma ramp, resizes the window and makes the swap chain refuse a size.
# Checked from outside: the screenshots' names, sizes and pixels against the picture and the
# formulas of brightness, colour looks and gamma; the window captured from the display at 4:3,
# pillar- and letterboxed, with side bars and with SMAA; timed frame captures and their
# frame.txt; the refused size's line; a screenshot folder that cannot be written; a capture
# folder whose path is too long.
#   present_test.sh <root> <TitlePort.exe> <title folder> <work dir> <test Vulkan driver json> <test compiler dll>
set -uo pipefail
ROOT=$1 PORT=$2 TITLE=$3 WORK=$4 ICD=$5 COMPILER=$6
case $WORK in */present_test) ;; *) echo "refusing to empty $WORK"; exit 2 ;; esac
rm -rf "$WORK" && mkdir -p "$WORK/bin" "$WORK/log"
cp "$PORT" "$WORK/bin/TitlePort.exe"
cp -r "$TITLE" "$WORK/game" && touch "$WORK/game/mode_present"
export WINEDLLOVERRIDES="winedbg.exe=d"
source "$ROOT/tests/title/screen_common.sh"
XBE_TEST_HLSL_COMPILER=$(win "$COMPILER") && export XBE_TEST_HLSL_COMPILER
W=$(win "$WORK")
cat >"$WORK/settings.toml" <<'TOML'
[window]
pause_unfocused = false
mute_unfocused = false
[display]
mode = 2
width = 640
height = 480
vsync = false
[graphics]
widescreen = false
TOML
# A log as text. `grep -q` stops reading at its first match, so a long log may end tr with
# SIGPIPE: that is no failure of the check.
log() { tr -d '\r' 2>/dev/null <"$WORK/log/titleport.log" || true; }
# waits (up to 120 s) for a line of the log
wait_line() {
  for _ in $(seq 600); do log | grep -qF "$1" && return 0; sleep 0.2; done
  echo "no line: $1"
  return 1
}
shot() { xwd -root -display "$DISPLAY" | convert xwd:- "$WORK/$1.png"; }

env VK_DRIVER_FILES="$ICD" TITLE_D3D_RENDERERS=real XBE_LOG_ALL=1 XBE_CAPTURE_DIR=captures XBE_CAPTURE_EVERY=2 \
  XBE_CAPTURE_END=7 bash "$ROOT/tools/wine-run.sh" "$WORK/bin/TitlePort.exe" --game "$(win "$WORK/game")" \
  --config "$W\\settings.toml" --log "$W\\log" --saves "$W\\saves" --screenshots "$W\\shots" --no-dialogs \
  >/dev/null 2>&1 &
pid=$!
for step in window pillarbox letterbox sides smaa scaled movie; do
  wait_line "title: present step $step ready," || break
  sleep 0.5
  shot "$step"
  touch "$WORK/log/go_$step"
done
# The wide picture's screenshot is the twelfth; screenshots are written on a thread of their own, so on
# a busy machine the file may come well after the step's line.
wait_shots() {
  for _ in $(seq 600); do
    [ "$(find "$WORK/shots" -maxdepth 1 -name 'TITLEPORT_*.png' | wc -l)" -ge "$1" ] && return 0
    sleep 0.2
  done
  echo "no screenshot number $1"
  return 1
}
# The screenshot folder made impossible: a file in its place.
wait_line "title: present step wide ready," && wait_shots 12 && mv "$WORK/shots" "$WORK/shots_kept" && touch "$WORK/shots"
touch "$WORK/log/go_no_folder"
wait $pid
rc=$?
check "the title ends with exit 0" "[ $rc = 0 ]"
log >"$WORK/run.log"

python3 "$ROOT/tests/title/present_check.py" "$WORK"
prc=$?
check "the pictures" "[ $prc = 0 ]"

# A capture folder whose path is too long for the system: a line, and the game goes on.
long=$(printf 'c%.0s' $(seq 300))
mkdir -p "$WORK/long/log"
cp -r "$WORK/game" "$WORK/long/game" && rm -f "$WORK/long/game/mode_present" && touch "$WORK/long/game/mode_d3d8"
env VK_DRIVER_FILES="$ICD" TITLE_D3D_RENDERERS=real XBE_CAPTURE_DIR="$long\\$long" XBE_CAPTURE_EVERY=0 \
  bash "$ROOT/tools/wine-run.sh" "$WORK/bin/TitlePort.exe" --game "$(win "$WORK/long/game")" \
  --config "$W\\settings.toml" --log "$W\\long\\log" --saves "$W\\long\\saves" --no-dialogs >/dev/null 2>&1
rc=$?
llog() { tr -d '\r' <"$WORK/long/log/titleport.log" || true; }
check "a capture folder too long: exit 0" "[ $rc = 0 ]"
check "a capture folder too long: its line" "llog | grep -q '\] error: capture: the folder .* could not be written (.*); no frame captured\$'"
check "a capture folder too long: the frames go on" "llog | grep -q 'title: swaps 120'"

echo "$checks checks, $fails failed"
[ $fails = 0 ]
