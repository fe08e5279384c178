#!/usr/bin/env bash
# Configures and builds every target: build/x64 (ports), build/x86 (launcher, fix, mod) and
# build/native (Linux-side tests). Extra arguments go to each CMake configure step, e.g.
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
