# What the title's screen tests share (sourced, with ROOT set): Wine's prefix and display made
# ready, Windows paths of files, and checks counted as they pass or fail.
bash "$ROOT/tools/wine-run.sh" cmd /c exit 0 >/dev/null 2>&1  # the display and the prefix
export DISPLAY=${DISPLAY:-:${LANTHORN_XVFB:-77}}
win() { winepath -w "$1" 2>/dev/null; }
fails=0 checks=0
check() {
  checks=$((checks + 1))
  if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fails=$((fails + 1)); fi
}
