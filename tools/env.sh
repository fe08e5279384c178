# Shared settings of the build and test scripts; sourced, not run.
# Everything built or downloaded lives outside the clone, under $LANTHORN_CACHE.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
: "${LANTHORN_CACHE:=${XDG_CACHE_HOME:-$HOME/.cache}/lanthorn-build}"
export LANTHORN_CACHE
: "${BUILD_ROOT:=$ROOT/build}"
JOBS=${JOBS:-$(nproc)}

# Targets: ports and their tests are 64-bit (x64), the launcher, fix and mod 32-bit (x86); native
# is the Linux-side tests. Sets TOOLCHAIN_ARGS, the CMake arguments that choose a target's
# compilers: its toolchain file, or the machine's clang for native.
toolchain_args() { # target
  if [ "$1" = native ]; then TOOLCHAIN_ARGS=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  else TOOLCHAIN_ARGS=("-DCMAKE_TOOLCHAIN_FILE=$ROOT/cmake/toolchain-$1.cmake"); fi
}

dep_version() { # name -> pinned Debian version
  awk -v n="$1" '$1 == n { print $2 }' "$ROOT/tools/deps.versions"
}
dep_suite() {
  awk -v n="$1" '$1 == n { print $3 }' "$ROOT/tools/deps.versions"
}
dep_dirname() { # name -> folder name in the cache (epoch colon removed)
  local v; v=$(dep_version "$1"); echo "$1-${v//:/_}"
}

log() { printf '%s %s\n' "[$(date +%H:%M:%S)]" "$*" >&2; }
die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# The tests' Wine prefix of Xvfb display N (77: the first one), made by tools/wine-run.sh. One
# prefix per display: a prefix's desktop window lives on the display of the first program that
# needed it, so programs on another display could not show windows in it.
wine_prefix_of() { # N
  local name
  name=wineprefix-$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' _)
  [ "$1" = 77 ] || name=$name-x$1
  echo "$LANTHORN_CACHE/$name"
}

# The Xvfb display of window-test slot K beside the tests' display N (tools/window-test.sh).
window_display_of() { # N K
  echo $(($1 * 10 + $2))
}
