#!/usr/bin/env bash
# Does all set-up, builds everything and starts Lanthorn under Wine (on Xvfb when there is no
# display) from build/Lanthorn, the folder laid out as it ships. Arguments go to Lanthorn.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

bash "$ROOT/tools/deps.sh"
bash "$ROOT/tools/build.sh"
exec bash "$ROOT/tools/wine-run.sh" "$BUILD_ROOT/Lanthorn/Lanthorn.exe" "$@"
