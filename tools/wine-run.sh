#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix:
#   tools/wine-run.sh program.exe [arguments...]
# The prefix is made once in the cache; without a display an Xvfb server is started and left
# running for the next program. The exit code is Wine's (the low 8 bits of the program's).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

command -v wine >/dev/null || die "wine is not installed: run tools/deps.sh first"

XVFB_NUMBER=${LANTHORN_XVFB:-77}  # the Xvfb display used when there is no display of the caller's
OWN_DISPLAY=
if [ -n "${DISPLAY:-}" ] && [ "$DISPLAY" != ":$XVFB_NUMBER" ]; then
  OWN_DISPLAY=1
  export WINEPREFIX=${LANTHORN_WINEPREFIX:-$(wine_prefix_of 77)}
else
  export WINEPREFIX=${LANTHORN_WINEPREFIX:-$(wine_prefix_of "$XVFB_NUMBER")}
fi
export WINEDEBUG=${WINEDEBUG:--all}
# Without a sound card Wine's XAudio2 crashes while making its mastering voice: give ALSA a
# null device instead, unless the caller gives ALSA a configuration of its own (the sound tests
# capture what is played).
if [ -z "${ALSA_CONFIG_PATH:-}" ]; then
  export ALSA_CONFIG_PATH=$LANTHORN_CACHE/alsa-null.conf
  if [ ! -f "$ALSA_CONFIG_PATH" ]; then
    mkdir -p "$LANTHORN_CACHE"
    printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$ALSA_CONFIG_PATH"
  fi
fi

ensure_display() {
  [ -n "$OWN_DISPLAY" ] && return
  local n=$XVFB_NUMBER
  export DISPLAY=:$n
  exec 8>"$LANTHORN_CACHE/xvfb-$n.lock"
  flock 8
  if ! { [ -S /tmp/.X11-unix/X$n ] && [ -f /tmp/.X$n-lock ] && kill -0 "$(tr -d ' ' </tmp/.X$n-lock)" 2>/dev/null; }; then
    rm -f /tmp/.X$n-lock /tmp/.X11-unix/X$n
    setsid nohup Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$LANTHORN_CACHE/xvfb-$n.log" 2>&1 </dev/null 8>&- &
    for _ in $(seq 100); do [ -S /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    [ -S /tmp/.X11-unix/X$n ] || die "Xvfb did not start (see $LANTHORN_CACHE/xvfb-$n.log)"
  fi
  exec 8>&-
}

# A program that crashes ends with its exception code at once: no debugger is started for it
# (under load Wine's debugger can hang on a crashed test program until CTest's time-out).
AEDEBUG='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
no_debugger() {
  [ -f "$WINEPREFIX/.no-debugger" ] && return
  wine reg delete "$AEDEBUG" /v Debugger /f /reg:64 >/dev/null 2>&1 9>&- || true
  wine reg delete "$AEDEBUG" /v Debugger /f /reg:32 >/dev/null 2>&1 9>&- || true
  wineserver -w 9>&-
  touch "$WINEPREFIX/.no-debugger"
}

ensure_prefix() {
  [ -f "$WINEPREFIX/.ready" ] && [ -f "$WINEPREFIX/.no-debugger" ] && return
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    dpkg --print-foreign-architectures | grep -qx i386 && [ -x /usr/lib/wine/wine ] \
      || log "warning: wine32 is missing; 32-bit programs will not start"
    rm -rf "$WINEPREFIX"
    local seed=${LANTHORN_PREFIX_SEED:-}
    if [ -n "$seed" ] && [ "$seed" != "$WINEPREFIX" ] && [ -f "$seed/.ready" ] && [ -f "$seed/.no-debugger" ]; then
      # A copy of a made prefix: its Windows libraries and programs, which Wine only reads, as
      # links (1.3 GB a prefix otherwise), everything else copied.
      log "making the Wine prefix $WINEPREFIX from $seed (once)"
      python3 - "$seed" "$WINEPREFIX" <<'PY' 9>&- || die "the prefix could not be copied from $seed"
import os, shutil, sys
def place(src, dst):
    if src.lower().endswith((".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".ax", ".tlb", ".ds")):
        os.link(src, dst)
    else:
        shutil.copy2(src, dst)
shutil.copytree(sys.argv[1], sys.argv[2], symlinks=True, copy_function=place)
PY
    else
      log "making the Wine prefix $WINEPREFIX (once)"
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1 9>&- || die "wineboot --init failed"
      wineserver -w 9>&-
      touch "$WINEPREFIX/.ready"
    fi
  fi
  no_debugger
  exec 9>&-
}

# Wine starts its debugger for a crashed program even without the AeDebug entry; refusing to load
# it makes the crash end the program at once, its exception code as the exit code.
case ";${WINEDLLOVERRIDES:-};" in
  *";winedbg.exe="*) ;;
  ";;") export WINEDLLOVERRIDES="winedbg.exe=d" ;;
  *) export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d" ;;
esac

[ $# -ge 1 ] || die "usage: tools/wine-run.sh program.exe [arguments...]"
ensure_display
ensure_prefix
exec wine "$@"
