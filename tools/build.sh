#!/usr/bin/env bash
# Configures and builds every target: build/x64 (ports), build/x86 (launcher, fix, mod) and
# build/native (Linux-side tests), then lays the programs out as they ship in build/Lanthorn and
# zips that folder as build/Lanthorn-<version>.zip. Extra arguments go to each CMake configure
# step, e.g.
#   tools/build.sh -DOLVORN_RECOMPILED_DIR=/path/to/generated
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# Configured on every run (under a second each): the CMake files test for component folders
# that may have been added since, which a build alone would not see.
configure() { # target [cmake args...]
  local dir=$BUILD_ROOT/$1
  toolchain_args "$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DLANTHORN_CACHE="$LANTHORN_CACHE" "${TOOLCHAIN_ARGS[@]}" "$@" >/dev/null \
    || die "configuring $dir failed"
}

for t in x64 x86 native; do
  configure "$t" "$@"
done

for t in x64 x86 native; do
  log "building $t"
  cmake --build "$BUILD_ROOT/$t" -j "$JOBS" || die "the $t build failed"
done

version=$(sed -n 's/^#define PROJECT_VERSION_TEXT "\(.*\)"$/\1/p' "$BUILD_ROOT/x86/generated/project_version.h")
[ -n "$version" ] || die "the build's version is unknown"
log "laying out $BUILD_ROOT/Lanthorn"
python3 "$ROOT/tools/layout.py" "$BUILD_ROOT/x86/bin" "$BUILD_ROOT/x64/bin" "$ROOT" "$BUILD_ROOT/Lanthorn" \
  "$BUILD_ROOT/Lanthorn-$version.zip" || die "laying out the release failed"
