#!/usr/bin/env bash
# Starts a window test on the display CTest gave it (cmake/window_displays.cmake): slot k of the
# tests' display N (LANTHORN_XVFB, 77 when unset) is the Xvfb display N*10+k with a Wine prefix of
# its own, made from display N's prefix. Without a slot from CTest the command runs as it is.
#   tools/window-test.sh command [arguments...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
if [ -n "${CTEST_RESOURCE_GROUP_0_DISPLAY:-}" ]; then
  slot=${CTEST_RESOURCE_GROUP_0_DISPLAY#id:}
  slot=${slot%%,*}
  base=${LANTHORN_XVFB:-77}
  # Display N's prefix is the one tools/test.sh makes before the tests start.
  LANTHORN_PREFIX_SEED=$(wine_prefix_of "$base")
  LANTHORN_XVFB=$(window_display_of "$base" "$slot")
  export LANTHORN_PREFIX_SEED LANTHORN_XVFB
  unset DISPLAY LANTHORN_WINEPREFIX CTEST_RESOURCE_GROUP_COUNT CTEST_RESOURCE_GROUP_0 CTEST_RESOURCE_GROUP_0_DISPLAY
fi
exec "$@"
