#!/usr/bin/env bash
# The start-of-run check of the test bed: a few seconds of smoke runs under 64- and 32-bit Wine
# (tools/bed/bed_check.cpp) of what the suites rely on. A check that fails is reported in one line
# naming the machine packages it lacks, before any suite starts.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# target check    what it is                     packages it needs (besides wine, Xvfb)
CHECKS='
x64    direct3d12 the 64-bit Direct3D 12 device  libvulkan1:amd64 mesa-vulkan-drivers:amd64
x64    vulkan     64-bit Vulkan                  libvulkan1:amd64 mesa-vulkan-drivers:amd64
x64    xaudio2    64-bit XAudio2                 libasound2:amd64
x86    direct3d8  the 32-bit Direct3D 8 device   libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
x86    opengl     the 32-bit OpenGL context      libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
x86    vulkan     32-bit Vulkan                  libvulkan1:i386 mesa-vulkan-drivers:i386
x86    xaudio2    32-bit XAudio2                 libasound2:i386
'
declare -A BASE=([x64]="wine wine64 xvfb" [x86]="wine wine32:i386 xvfb")
declare -A CXX=([x64]=x86_64-w64-mingw32-g++-posix [x86]=i686-w64-mingw32-g++-posix)

OUT=$BUILD_ROOT/bed
SRC=$ROOT/tools/bed/bed_check.cpp
mkdir -p "$OUT"

installed() { [[ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" == ii* ]]; }

build() { # target: the check program, rebuilt when its source is newer
  local exe=$OUT/bed_check_$1.exe
  [ "$exe" -nt "$SRC" ] && return
  "${CXX[$1]}" -std=c++20 -O1 -s -static -static-libgcc -static-libstdc++ -I"$LANTHORN_CACHE/include-vulkan" \
    "$SRC" -o "$exe.tmp" -lopengl32 -lgdi32 -lole32 -luuid >"$OUT/build_$1.log" 2>&1 \
    || { cat "$OUT/build_$1.log" >&2; return 1; }
  mv "$exe.tmp" "$exe"
}

pids=()
for t in x64 x86; do build "$t" & pids+=($!); done
for p in "${pids[@]}"; do wait "$p" || die "the test bed's check program did not build (tools/bed/bed_check.cpp)"; done

# Both run at once; the first program of a new prefix makes it (wine-run.sh takes a lock).
for t in x64 x86; do
  { rc=0; timeout 180 bash "$ROOT/tools/wine-run.sh" "$OUT/bed_check_$t.exe" >"$OUT/result_$t.txt" \
      2>"$OUT/stderr_$t.txt" || rc=$?; echo "$rc" >"$OUT/rc_$t.txt"; } &
done
wait || true

# Failed checks grouped by the packages they lack: one line per group.
declare -A lacking_what=() unexplained=()
while read -r target check rest; do
  [ -n "$target" ] || continue
  what=${rest%%  *}
  packages=$(echo "${rest#"$what"}" | xargs)
  line=$(tr -d '\r' <"$OUT/result_$target.txt" | grep -m 1 -E "^(ok|fail) $check(:|$)" || true)
  [[ "$line" == "ok $check" ]] && continue
  detail=${line#fail "$check": }
  [ -n "$line" ] || detail="the check program stopped first (exit code $(cat "$OUT/rc_$target.txt")$(tail -n 1 \
    "$OUT/stderr_$target.txt" | tr -d '\r' | sed 's/^./: &/'))"
  missing=()
  for p in ${BASE[$target]} $packages; do installed "$p" || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    key="${missing[*]}"
    lacking_what[$key]+="${lacking_what[$key]:+, }$what"
  else
    unexplained[$what]="$detail (its packages are installed: ${BASE[$target]} $packages)"
  fi
done <<<"$CHECKS"

for key in "${!lacking_what[@]}"; do
  read -ra names <<<"$key"
  if [ ${#names[@]} -eq 1 ]; then list="package ${names[0]} is"
  else list="packages $(echo "${names[*]:0:${#names[@]}-1}" | sed 's/ /, /g') and ${names[-1]} are"; fi
  printf 'error: %s failed: %s not installed (apt-get install %s)\n' "${lacking_what[$key]}" "$list" "$key" >&2
done
for what in "${!unexplained[@]}"; do
  printf 'error: %s failed: %s\n' "$what" "${unexplained[$what]}" >&2
done
[ ${#lacking_what[@]} -eq 0 ] && [ ${#unexplained[@]} -eq 0 ] || exit 1
log "test bed ready: Direct3D, OpenGL, Vulkan and XAudio2 under 64- and 32-bit Wine"
