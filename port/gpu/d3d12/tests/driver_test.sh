#!/usr/bin/env bash
# Black-box runs of the renderer's test port under Wine, started on the synthetic title's files
# as a user starts a port: the start-up lines with 0, 1 and 4 replay workers and 300 presented
# frames with the overlay menu open, and the anti-aliasing lines for 8x (on a card that tops out
# at 4x) and 4x; captures of the screen that must show the menu; a lost device ending with exit
# code 6 and its text, lost at a present or in a fence wait (a GPU that stops, with or without
# the device saying it is removed); a d3d12.dll beside the program left alone; the shader cache's
# second run compiling nothing, and a cut-short, damaged or foreign cache file compiled again and
# rewritten. The runs get the tests' shader compiler (beside the test port) through
# XBE_TEST_HLSL_COMPILER.
#   driver_test.sh <root> <D3D12Port.exe> <title folder> <work dir> <test Vulkan driver json> <TitlePort.exe>
#                  <a fake d3d12.dll>
# TitlePort then runs the synthetic title's own frames through the console Direct3D library into
# the renderer.
# The capture runs on the test Vulkan driver (tools/deps.sh: Mesa's software Vulkan with the
# descriptor indexing that Wine's Direct3D 12 needs to bind textures); the other runs on the
# machine's own.
set -uo pipefail
ROOT=$1 PORT=$2 TITLE=$3 WORK=$4 ICD=$5 TITLE_PORT=$6 FAKE_D3D12=$7
case $WORK in */port_test) ;; *) echo "refusing to empty $WORK"; exit 2 ;; esac
rm -rf "$WORK" && mkdir -p "$WORK"
export WINEDLLOVERRIDES="winedbg.exe=d"
bash "$ROOT/tools/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1  # the display and the prefix
export DISPLAY=${DISPLAY:-:${LANTHORN_XVFB:-77}}
win() { winepath -w "$1" 2>/dev/null; }
XBE_TEST_HLSL_COMPILER=$(win "$(dirname "$PORT")/d3dcompiler_47.dll") && export XBE_TEST_HLSL_COMPILER
W=$(win "$WORK")
printf '[window]\npause_unfocused = false\nmute_unfocused = false\n' >"$WORK/settings.toml"
for aa in 8 4; do
  printf '[window]\npause_unfocused = false\nmute_unfocused = false\n[graphics]\nanti_aliasing = %s\n' $aa >"$WORK/aa$aa.toml"
done
fails=0 checks=0
check() {
  checks=$((checks + 1))
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fails=$((fails + 1)); fi
}
# run <name> <script> [env assignments...]: one start of the port (PORT_EXE, else the built one;
# CONFIG, else settings.toml); its exit code (low 8 bits).
run() {
  local name=$1 script=$2; shift 2
  env "$@" D3D12PORT="$script" bash "$ROOT/tools/wine-run.sh" "${PORT_EXE:-$PORT}" --game "$(win "$TITLE")" \
    --config "$W\\${CONFIG:-settings.toml}" --log "$W\\$name.log" --shader-cache "$W\\${CACHE:-cache}" --no-dialogs >/dev/null 2>&1
}
# A log as text. `grep -q` stops reading at its first match, so a long log may end tr with
# SIGPIPE: that is no failure of the check.
log() { tr -d '\r' <"$WORK/$1.log" || true; }

# Start-up lines with 0, 1 and 4 workers; 300 frames each with the menu open; anti-aliasing asked
# at 8x and at 4x on the software driver, which tops out at 4x.
for n in 0 1 4; do
  config=settings.toml
  [ $n = 0 ] && config=aa8.toml
  [ $n = 1 ] && config=aa4.toml
  CONFIG=$config run "workers$n" "menu,frames:300" XBE_D3D12_WORKERS=$n
  rc=$?
  check "exit 0 with $n workers" "[ $rc = 0 ]"
  check "adapter line ($n workers)" "log workers$n | grep -q '\] D3D12 adapter: .*, [0-9]* MB video memory\$'"
  word=threads; [ $n = 1 ] && word=thread
  check "worker line ($n)" "log workers$n | grep -q '\] d3d12: commands recorded on $n worker $word\$'"
  check "300 frames with the menu open ($n workers)" \
    "log workers$n | grep -q '\] d3d12port: menu\$' && log workers$n | grep -q 'd3d12port: 300 frames presented (300 counted), frame_shown called 300 times'"
done
check "8x asked, 4x given" "log workers0 | grep -q '\] d3d12: anti-aliasing 4x (8x is not supported by this graphics card)\$'"
check "4x asked and given" "log workers1 | grep -q '\] d3d12: anti-aliasing 4x\$'"
check "no anti-aliasing line when it is off" "! log workers4 | grep -q 'anti-aliasing'"

# The synthetic title's own frames: the console Direct3D library makes the renderer with
# gpu::CreateBackend and presents the title's 120 frames through it.
mkdir -p "$WORK/title/log"
cp -r "$TITLE" "$WORK/title/game" && touch "$WORK/title/game/mode_d3d8"
WINEDLLOVERRIDES="winedbg.exe=d" TITLE_D3D_RENDERERS=real bash "$ROOT/tools/wine-run.sh" "$TITLE_PORT" --game "$(win "$WORK/title/game")" \
  --config "$W\\settings.toml" --log "$W\\title\\log" --saves "$W\\title\\saves" --no-dialogs >/dev/null 2>&1
rc=$?
tlog() { tr -d '\r' <"$WORK/title/log/titleport.log" || true; }
check "the title ends with exit 0" "[ $rc = 0 ]"
check "the title's device on the renderer" \
  "tlog | grep -q '\] D3D12 adapter: ' && tlog | grep -q 'd3d: device 640x480, 1 back buffer, depth 24-bit, renderer ready'"
check "the title's 120 frames presented" "tlog | grep -q 'title: swaps 120' && ! tlog | grep -q 'not used'"

# The screen with the menu open, captured from the display, in direct mode and with 4 workers:
# the menu's rows and title bar are there, the rest of the picture is the black back buffer.
for n in 0 4; do
  rm -f "$WORK/ready" "$WORK/done"
  run "shot$n" "menu,frames:300,ready:$W\\ready,until:$W\\done" VK_DRIVER_FILES="$ICD" XBE_D3D12_WORKERS=$n &
  pid=$!
  for _ in $(seq 120); do [ -f "$WORK/ready" ] && break; sleep 0.5; done
  sleep 1
  xwd -root -display "$DISPLAY" | convert xwd:- "$WORK/shot$n.png"
  touch "$WORK/done"
  wait $pid
  rc=$?
  check "exit 0 after the capture ($n workers)" "[ $rc = 0 ]"
  check "300 frames before the capture ($n workers)" \
    "log shot$n | grep -q 'd3d12port: [0-9]* frames presented' && [ -f '$WORK/ready' ]"
  size=$(identify -format '%w %h' "$WORK/shot$n.png")
  counts=$(convert "$WORK/shot$n.png" -depth 8 rgb:- | python3 -c '
import sys
w, h = map(int, sys.argv[1:3])
px = sys.stdin.buffer.read()
lit = title = corner = 0
for y in range(h // 4, h * 3 // 4):
    row = px[(y * w) * 3:(y * w + w) * 3]
    for x in range(w // 4, w * 3 // 4):
        if max(row[x * 3:x * 3 + 3]) > 50: lit += 1
for y in range(h):
    row = px[(y * w) * 3:(y * w + w) * 3]
    for x in range(0, w, 2):
        r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
        # The active title bar: (0.30, 0.22, 0.10) of the overlay style.
        if abs(r - 77) <= 6 and abs(g - 56) <= 6 and abs(b - 26) <= 6: title += 1
for y in range(0, 40):
    for x in list(range(0, 40)) + list(range(w - 40, w)):
        if max(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) > 0: corner += 1
print(w, h, lit, title, corner)' $size)
  read -r sw sh lit title corner <<<"$counts"
  echo "capture ${sw}x${sh} ($n workers): $lit lit pixels in the middle, $title title-bar pixels, $corner lit corner pixels"
  check "the capture shows the menu's rows ($n workers)" "[ '${lit:-0}' -gt 20000 ]"
  check "the capture shows the menu's title bar ($n workers)" "[ '${title:-0}' -gt 2000 ]"
  check "the picture around the menu is black ($n workers)" "[ '${corner:-1}' = 0 ]"
done

# A lost device: exit code 6, the device-lost line and the exact text.
run lost "lose:10,frames:20"
rc=$?
check "exit 6 on a lost device" "[ $rc = 6 ]"
check "device-lost line" \
  "log lost | grep -q '\] error: d3d12: the graphics device was lost (present: 887A0005, reason 887A0005)\$'"
check "exit text" "log lost | grep -qF 'error: Exit (6): The graphics driver stopped responding. This can happen when the graphics card is asked for more than it can do: try a lower Render resolution, Anti-aliasing off, or a lower frame rate. Updating the graphics driver may also help; the log has the details.'"
check "no frame after the loss" "! log lost | grep -q 'frames presented'"
# The GPU stops finishing frames: the fence wait gives up (after 3 s here, a minute in a game)
# and ends as a lost device; and the same when the device reports itself removed meanwhile.
run hang "hang:10,frames:40"
rc=$?
check "exit 6 when the GPU stops" "[ $rc = 6 ]"
check "the wait's limit line" "log hang | grep -q '\] error: d3d12: the GPU has not finished one frame in 3 s\$'"
check "device-lost line of the fence wait" \
  "log hang | grep -q '\] error: d3d12: the graphics device was lost (fence wait: 887A0006, reason 00000000)\$'"
check "exit text after the hang" "log hang | grep -qF 'error: Exit (6): The graphics driver stopped responding.'"
run hanglost "hang-lost:10,frames:40"
rc=$?
check "exit 6 when the device is removed during a wait" "[ $rc = 6 ]"
check "device-lost line of the removed device's wait" \
  "log hanglost | grep -q '\] error: d3d12: the graphics device was lost (fence wait: 887A0005, reason 887A0005)\$'"
check "no frame after either" "! log hang | grep -q 'frames presented' && ! log hanglost | grep -q 'frames presented'"

# A d3d12.dll beside the program (preferred to the system's by the override, as a copy there
# would be on Windows) is not loaded: the renderer starts on the system's.
mkdir -p "$WORK/beside"
cp "$PORT" "$WORK/beside/" && cp "$FAKE_D3D12" "$WORK/beside/d3d12.dll"
PORT_EXE="$WORK/beside/$(basename "$PORT")" run beside "frames:3" WINEDLLOVERRIDES="d3d12=n,b;winedbg.exe=d"
rc=$?
check "exit 0 with a d3d12.dll beside the program" "[ $rc = 0 ]"
check "the renderer started on the system's d3d12.dll" \
  "log beside | grep -q '\] D3D12 adapter: ' && log beside | grep -q 'd3d12port: 3 frames presented'"
check "the one beside the program was not loaded" "[ ! -e '$WORK/beside/fake_d3d12_loaded' ]"

# The shader cache: the second run compiles nothing; a cut-short, a damaged or a foreign file is
# compiled again and written anew.
printf '%s\n' 'struct V { float4 p : SV_Position; };' \
  'V vs(uint id : SV_VertexID) { V o; o.p = float4(id & 1, id >> 1, 0, 1); return o; }' \
  'float4 psmain(V i) : SV_Target { return float4(frac(i.p.x * 0.1), fwidth(i.p.y), 0, 1); }' >"$WORK/pass.hlsl"
compile="compile:$W\\pass.hlsl,frames:3"
# In a cache of their own, which a start alone (the renderer's own shaders) has filled first.
export CACHE=pass_cache
run cache0 "frames:3"
ls "$WORK/pass_cache" >"$WORK/cache0.list"
run cache1 "$compile"
run cache2 "$compile"
check "first run compiles two shaders" "log cache1 | grep -q 'vs [0-9A-F]\{16\} ok, ps [0-9A-F]\{16\} ok, 2 shaders compiled'"
check "second run compiles none" "log cache2 | grep -q 'ok, 0 shaders compiled'"
ls "$WORK/pass_cache" | grep -vxFf "$WORK/cache0.list" >"$WORK/cache1.list"
check "cache files named by the key" "[ \$(grep -cE '^[0-9A-F]{16}\.dxbc\$' '$WORK/cache1.list') = 2 ]"
check "no temporary files left" "[ \$(ls '$WORK/pass_cache' | grep -c tmp) = 0 ]"
first="$WORK/pass_cache/$(head -n 1 "$WORK/cache1.list")"
cp "$first" "$WORK/good.dxbc"
size=$(stat -c %s "$first")
head -c $((size / 2)) "$WORK/good.dxbc" >"$first"
run cache3 "$compile"
check "a cut-short file is compiled again" "log cache3 | grep -q 'ok, 1 shaders compiled'"
check "and written anew" "cmp -s '$first' '$WORK/good.dxbc'"
# The header and the size right, one byte of the body changed.
cp "$WORK/good.dxbc" "$first"
at=$((size - 9))
old=$(od -An -tu1 -j $at -N1 "$first" | tr -d ' ')
printf "\\$(printf '%03o' $(((old + 1) % 256)))" | dd of="$first" bs=1 seek=$at conv=notrunc 2>/dev/null
check "the damaged file differs from the good one in one byte" "[ \$(cmp -l '$first' '$WORK/good.dxbc' | wc -l) = 1 ]"
run cache5 "$compile"
check "a damaged file is compiled again" "log cache5 | grep -q 'ok, 1 shaders compiled'"
check "and written anew" "cmp -s '$first' '$WORK/good.dxbc'"
head -c "$size" /dev/zero | tr '\0' x >"$first"
run cache4 "$compile"
check "a foreign file is compiled again" "log cache4 | grep -q 'ok, 1 shaders compiled'"
check "and written anew" "cmp -s '$first' '$WORK/good.dxbc'"

echo "$((checks - fails)) passed, $fails failed"
[ $fails = 0 ]
