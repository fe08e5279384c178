#!/usr/bin/env bash
# Closing the window as a player does (its close button) while the synthetic title's still
# picture is shown with each picture pass on: brightness, each colour look, sharpening and SMAA.
# Each pass is closed ten times; every run must end with exit 0, its "Exit (0)" line written and
# no crash line.
#   close_test.sh <root> <TitlePort.exe> <title folder> <work dir> <test Vulkan driver json> <test compiler dll>
set -uo pipefail
ROOT=$1 PORT=$2 TITLE=$3 WORK=$4 ICD=$5 COMPILER=$6
case $WORK in */close_test) ;; *) echo "refusing to empty $WORK"; exit 2 ;; esac
rm -rf "$WORK" && mkdir -p "$WORK/bin"
cp "$PORT" "$WORK/bin/TitlePort.exe"
cp -r "$TITLE" "$WORK/game" && echo hold >"$WORK/game/mode_pictures"
source "$ROOT/tests/title/screen_common.sh"
XBE_TEST_HLSL_COMPILER=$(win "$COMPILER") && export XBE_TEST_HLSL_COMPILER
CLOSES=${CLOSES:-10}

# One run: the picture with the pass's settings, the close button pressed once it is shown.
close_once() {  # close_once <run folder> <settings lines>
  local run=$1
  mkdir -p "$run/log"
  printf '[window]\npause_unfocused = false\nmute_unfocused = false\n[graphics]\nwidescreen = false\n%s\n' "$2" \
    >"$run/settings.toml"
  env WINEDLLOVERRIDES="winedbg.exe=d" TITLE_D3D_RENDERERS=real VK_DRIVER_FILES="$ICD" \
    bash "$ROOT/tools/wine-run.sh" "$WORK/bin/TitlePort.exe" --game "$(win "$WORK/game")" \
    --config "$(win "$run/settings.toml")" --log "$(win "$run/log")" --saves "$(win "$run/saves")" \
    --no-dialogs >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 240); do [ -f "$run/log/hold_ready" ] && break; sleep 0.25; done
  sleep 0.5
  echo close >"$run/log/keys_1"
  wait $pid
  echo $? >"$run/rc"
}

passes=("brightness = 1.5" "colour_look = 1" "colour_look = 2" "colour_look = 3" "sharpening = 60" "smaa = true")
names=(brightness film vivid dark sharpening smaa)
for p in "${!passes[@]}"; do
  # Two at a time: the picture is held without focus.
  for i in $(seq "$CLOSES"); do
    close_once "$WORK/${names[$p]}_$i" "${passes[$p]}" &
    [ $((i % 2)) = 0 ] && wait
  done
  wait
  good=0
  for i in $(seq "$CLOSES"); do
    run=$WORK/${names[$p]}_$i
    log=$(tr -d '\r' <"$run/log/titleport.log" 2>/dev/null)
    rc=$(cat "$run/rc" 2>/dev/null)
    # A crash after the end ends with the exception's code, and writes its line.
    if [ "$rc" = 0 ] && grep -q 'window: closed' <<<"$log" && grep -q '\] Exit (0)$' <<<"$log" &&
      ! grep -q 'the game crashed' <<<"$log"; then
      good=$((good + 1))
    else
      echo "${names[$p]} run $i: exit $rc; the end of its log:"
      tail -n 4 <<<"$log"
    fi
  done
  check "${names[$p]}: $good of $CLOSES closes end with exit 0" "[ $good = $CLOSES ]"
done
echo "$checks checks, $fails failed"
[ $fails = 0 ]
