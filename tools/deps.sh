#!/usr/bin/env bash
# Installs the machine packages, fetches the pinned Debian sources and cross-builds them for
# both Windows targets. Everything lands in $LANTHORN_CACHE; a second run finds its stamps and
# does nothing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

SRC=$LANTHORN_CACHE/src
DL=$LANTHORN_CACHE/download
mkdir -p "$SRC" "$DL"

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# --- machine packages -------------------------------------------------------------------
PACKAGES=(
  cmake ninja-build dpkg-dev make python3 unzip zip file
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine64 wine32:i386 xvfb xauth x11-apps
  mesa-vulkan-drivers:amd64 mesa-vulkan-drivers:i386 libvulkan-dev
  imagemagick spirv-tools clang libclang-rt-14-dev libgtest-dev libgmock-dev bison flex
  libasound2-dev fonttools xdotool openssl
)
# What Wine loads at run time for both architectures; wine recommends these, and recommends are not
# installed: OpenGL (Direct3D 8 and SDL's renderer), Vulkan, ALSA, TLS for WinHTTP and the X
# extensions of Wine's display driver (display modes, gamma ramps, raw input, cursors).
for arch in amd64 i386; do
  PACKAGES+=(libgl1:$arch libglx-mesa0:$arch libgl1-mesa-dri:$arch libvulkan1:$arch libasound2:$arch
    libgnutls30:$arch libxrandr2:$arch libxxf86vm1:$arch libxi6:$arch libxcursor1:$arch libxrender1:$arch
    libxinerama1:$arch libxcomposite1:$arch libxfixes3:$arch)
done

install_packages() {
  local stamp=$LANTHORN_CACHE/.packages-$(printf '%s\n' "${PACKAGES[@]}" | md5sum | cut -c1-12)
  if [ -f "$stamp" ] && dpkg -s wine32:i386 g++-mingw-w64-i686-posix >/dev/null 2>&1; then return; fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture (wine32)"
    as_root dpkg --add-architecture i386
  fi
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  touch "$stamp"
}

# --- Debian sources ---------------------------------------------------------------------
SOURCES_FILE=/etc/apt/sources.list.d/lanthorn-src.sources

# One column of the source entries of tools/deps.versions (1 name, 3 suite): every entry but the
# binary and npm packages.
source_entries() { # column
  awk -v c="$1" '!/^#/ && NF >= 3 && $4 != "binary" && $3 != "npm" { print $c }' "$ROOT/tools/deps.versions"
}

add_source_lines() {
  local suites; suites=$(source_entries 3 | sort -u | tr '\n' ' ')
  if [ -f "$SOURCES_FILE" ] && grep -q "Suites: ${suites% }$" "$SOURCES_FILE"; then return 1; fi
  log "adding deb-src lines for: $suites"
  as_root tee "$SOURCES_FILE" >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: ${suites% }
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  return 0
}

# Debian's own patches of these sources only serve Debian's packaging (glslang's make the host's
# SPIRV-Tools a requirement): they are unpacked as upstream released them.
SKIP_PATCHES=" glslang "

SOURCES_UPDATED=0
fetch_source() { # name: download (once) and unpack into $SRC/<name>-<version>
  local name=$1 ver dir dsc
  ver=$(dep_version "$name"); [ -n "$ver" ] || die "$name has no pinned version in tools/deps.versions"
  dir=$SRC/$(dep_dirname "$name")
  [ -f "$dir/.unpacked" ] && return
  dsc=$(ls "$DL/${name}_${ver#*:}.dsc" 2>/dev/null || true)
  if [ -z "$dsc" ]; then
    if [ $SOURCES_UPDATED = 0 ]; then
      add_source_lines || true
      as_root apt-get update -q >/dev/null || die "apt-get update failed"
      SOURCES_UPDATED=1
    fi
    log "fetching $name $ver"
    (cd "$DL" && apt-get source --download-only "$name=$ver" >/dev/null 2>"$DL/$name.err") \
      || die "could not download the Debian source of $name $ver ($(tail -n 1 "$DL/$name.err"))"
    dsc=$DL/${name}_${ver#*:}.dsc
    [ -f "$dsc" ] || die "the download of $name $ver gave no $dsc"
  fi
  rm -rf "$dir"
  local opts=()
  [[ "$SKIP_PATCHES" == *" $name "* ]] && opts+=(--skip-patches)
  dpkg-source --no-check "${opts[@]}" -x "$dsc" "$dir" >/dev/null || die "could not unpack $dsc"
  touch "$dir/.unpacked"
}

# A tool that only the steps below use, installed from Debian when missing.
need_tool() { # command package
  command -v "$1" >/dev/null 2>&1 && return
  log "installing $2"
  as_root apt-get update -q >/dev/null || die "apt-get update failed"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$2" >/dev/null \
    || die "could not install $2"
}

# --- the project's patches of the sources ---------------------------------------------
# A patched source gets a folder of its own, named after the patch's content, so that a changed
# patch makes a new folder (and the build picks it up) and unpatched users of the source are never
# confused. CMake computes the same name (cmake/deps.cmake).
patched_source() { # name patch-file -> folder name in $SRC
  echo "$(dep_dirname "$1")+hooks-$(sha256sum "$2" | cut -c1-12)"
}

# Dear ImGui with the two text hooks of the launcher's translations.
patch_imgui() {
  local patch=$ROOT/tools/patches/imgui-text-hooks.patch
  local dir=$SRC/$(patched_source imgui "$patch")
  [ -f "$dir/.patched" ] && return
  need_tool patch patch
  log "patching imgui ($(basename "$dir"))"
  rm -rf "$dir"
  cp -a "$SRC/$(dep_dirname imgui)" "$dir"
  rm -f "$dir/.unpacked"
  patch -d "$dir" -p1 --quiet --no-backup-if-mismatch <"$patch" || die "the imgui patch does not apply"
  touch "$dir/.patched"
}

# --- npm packages -------------------------------------------------------------------------
npm_entries() { awk '!/^#/ && $3 == "npm" { print $1 }' "$ROOT/tools/deps.versions"; }

fetch_npm() { # name: the package at its pinned version, checked and unpacked into $SRC/<name>-<version>
  local name=$1 ver package sum dir file
  ver=$(dep_version "$name")
  package=$(awk -v n="$name" '$1 == n { print $4 }' "$ROOT/tools/deps.versions")
  sum=$(awk -v n="$name" '$1 == n { print $5 }' "$ROOT/tools/deps.versions")
  dir=$SRC/$(dep_dirname "$name")
  [ -f "$dir/.unpacked" ] && return
  mkdir -p "$DL/npm"
  file=$DL/npm/$(echo "${package#@}" | tr / -)-$ver.tgz
  if [ ! -f "$file" ]; then
    need_tool npm npm
    log "fetching $package $ver"
    (cd "$DL/npm" && npm pack --silent "$package@$ver" >/dev/null 2>"$DL/npm/$name.err") \
      || die "could not download $package $ver ($(tail -n 1 "$DL/npm/$name.err"))"
    [ -f "$file" ] || die "npm pack of $package $ver gave no $file"
  fi
  echo "$sum  $file" | sha256sum --check --status || { rm -f "$file"; die "$file does not have the pinned SHA-256"; }
  rm -rf "$dir" && mkdir -p "$dir"
  tar -xzf "$file" -C "$dir" --strip-components=1 || die "could not unpack $file"
  touch "$dir/.unpacked"
}

# --- binary packages for the tests and the launcher's font subset -------------------------
# apt's own index of the package's suite, kept in the cache (the machine's sources and lists stay
# as they are); apt checks the download against the suite's signed index.
fetch_binary() { # name -> the unpacked package in $LANTHORN_CACHE/x64/<name>-<version>
  local name=$1 ver suite dir apt
  ver=$(dep_version "$name"); suite=$(dep_suite "$name")
  dir=$LANTHORN_CACHE/x64/$(dep_dirname "$name")
  [ -f "$dir/.unpacked" ] && return
  apt=$LANTHORN_CACHE/apt-$suite
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$DL/$name"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
    >"$apt/sources.list"
  local opts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=/dev/null
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o Debug::NoLocking=1)
  log "fetching $name $ver ($suite)"
  if ! ls "$DL/$name"/*.deb >/dev/null 2>&1; then
    apt-get "${opts[@]}" update -q >"$DL/$name.err" 2>&1 \
      || die "could not read the $suite index ($(tail -n 1 "$DL/$name.err"))"
    (cd "$DL/$name" && apt-get "${opts[@]}" download "$name=$ver") >>"$DL/$name.err" 2>&1 \
      || die "could not download $name $ver ($(tail -n 1 "$DL/$name.err"))"
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  dpkg-deb -x "$(ls "$DL/$name"/*.deb | head -n 1)" "$dir" || die "could not unpack $name $ver"
  touch "$dir/.unpacked"
}

# The tests' software Vulkan driver, chosen per test with VK_DRIVER_FILES=<its lvp_icd.json>.
fetch_test_lavapipe() {
  fetch_binary mesa-vulkan-drivers
  local dir=$LANTHORN_CACHE/x64/$(dep_dirname mesa-vulkan-drivers)
  local lib=$dir/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so
  [ -f "$lib" ] || die "the test Vulkan driver is missing from $dir"
  printf '{"file_format_version": "1.0.0", "ICD": {"library_path": "%s", "api_version": "1.3.0"}}\n' "$lib" \
    >"$dir/lvp_icd.json"
}

# --- cross builds -----------------------------------------------------------------------
cmake_build() { # target name srcdir [cmake args...]: configure, build and install into the prefix
  local target=$1 name=$2 srcdir=$3; shift 3
  local prefix=$LANTHORN_CACHE/$target/$(dep_dirname "$name")
  [ -f "$prefix/.built" ] && return
  local bdir=$LANTHORN_CACHE/work/$target/$(dep_dirname "$name")
  log "building $name for $target"
  rm -rf "$bdir" "$prefix"
  toolchain_args "$target"
  # Nothing of the Linux host may leak into a Windows build.
  PKG_CONFIG_LIBDIR=/nonexistent PKG_CONFIG_PATH= \
  cmake -S "$srcdir" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "${TOOLCHAIN_ARGS[@]}" -DLANTHORN_NO_EMULATOR=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$LANTHORN_CACHE/work/$target-$name.log" 2>&1 \
    || { tail -n 30 "$LANTHORN_CACHE/work/$target-$name.log"; die "configuring $name for $target failed"; }
  cmake --build "$bdir" -j "$JOBS" >>"$LANTHORN_CACHE/work/$target-$name.log" 2>&1 \
    && cmake --install "$bdir" >>"$LANTHORN_CACHE/work/$target-$name.log" 2>&1 \
    || { tail -n 30 "$LANTHORN_CACHE/work/$target-$name.log"; die "building $name for $target failed"; }
  rm -rf "$bdir"
  touch "$prefix/.built"
}

build_sdl3() {
  cmake_build "$1" libsdl3 "$SRC/$(dep_dirname libsdl3)" \
    -DSDL_SHARED=ON -DSDL_STATIC=ON -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF -DSDL_GPU=OFF \
    -DCMAKE_SHARED_LINKER_FLAGS="-static-libgcc"
}

build_gtest() {
  cmake_build "$1" googletest "$SRC/$(dep_dirname googletest)" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF
}

build_glslang() {
  cmake_build "$1" glslang "$SRC/$(dep_dirname glslang)" \
    -DENABLE_OPT=OFF -DGLSLANG_TESTS=OFF -DGLSLANG_ENABLE_INSTALL=ON -DENABLE_GLSLANG_BINARIES=OFF \
    -DENABLE_HLSL=ON -DBUILD_SHARED_LIBS=OFF -DENABLE_SPVREMAPPER=OFF -DBUILD_EXTERNAL=OFF
}

# Vulkan's headers for the Windows targets: Debian's own headers are platform neutral.
link_vulkan_headers() {
  local inc=$LANTHORN_CACHE/include-vulkan
  [ -e "$inc/vulkan/vulkan.h" ] && return
  mkdir -p "$inc"
  ln -sfn /usr/include/vulkan "$inc/vulkan"
  [ -d /usr/include/vk_video ] && ln -sfn /usr/include/vk_video "$inc/vk_video"
  return 0
}

# vkd3d-shader from Wine's source, cross-built for x64: the HLSL compiler behind the test-only
# d3dcompiler_47.dll (port/gpu/d3d12/testcompiler), which takes the shader features Wine's own
# d3dcompiler_47.dll lacks. Only the tests load it; the programs call the system's compiler. Its
# parser gets the project's patch for overloaded functions (tools/patches), hence the name.
build_vkd3d_shader() {
  local wine=$SRC/$(dep_dirname wine)
  local vk=$wine/libs/vkd3d sh=$wine/libs/vkd3d/libs/vkd3d-shader
  local prefix=$LANTHORN_CACHE/x64/vkd3d-shader-$(dep_dirname wine)+overloads
  [ -f "$prefix/.built" ] && return
  local work=$LANTHORN_CACHE/work/vkd3d-shader+overloads
  log "building vkd3d-shader for x64"
  rm -rf "$work" "$prefix"
  mkdir -p "$work/wine" "$prefix/lib" "$prefix/include"
  cp "$wine/include/wine/list.h" "$wine/include/wine/rbtree.h" "$work/wine/"
  (
    cd "$work"
    cp "$sh/hlsl.y" hlsl.y && patch -s hlsl.y "$ROOT/tools/patches/vkd3d-shader-overloads.patch" \
      && bison -d -o hlsl.tab.c hlsl.y && bison -d -o preproc.tab.c "$sh/preproc.y" \
      && flex -o hlsl.yy.c "$sh/hlsl.l" && flex -o preproc.yy.c "$sh/preproc.l"
  ) >"$work.log" 2>&1 || { tail -n 20 "$work.log"; die "generating vkd3d-shader's parsers failed"; }
  local cflags=(-O2 -w -include "$vk/config.h" -DLIBVKD3D_SHADER_SOURCE -DWINE_NO_NAMELESS_EXTENSION
    -I"$vk" -I"$vk/include" -I"$vk/include/private" -I"$sh" -I"$work")
  local objs=() f b extra pids=()
  for f in "$vk"/libs/vkd3d-common/{debug,error,memory,utf8}.c "$sh"/*.c \
           "$work"/hlsl.tab.c "$work"/preproc.tab.c "$work"/hlsl.yy.c "$work"/preproc.yy.c; do
    b=$(basename "$f" .c); extra=()
    case $b in hlsl_constant_ops|hlsl.yy) extra=(-include windows.h -include d3dx9shader.h) ;; esac
    objs+=("$work/$b.o")
    x86_64-w64-mingw32-gcc-posix "${cflags[@]}" "${extra[@]}" -c "$f" -o "$work/$b.o" >>"$work.log" 2>&1 &
    pids+=($!)
  done
  local failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  [ $failed = 0 ] || { tail -n 30 "$work.log"; die "building vkd3d-shader failed"; }
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libvkd3d-shader.a" "${objs[@]}" || die "archiving vkd3d-shader failed"
  cp "$vk/include/vkd3d_shader.h" "$vk/include/vkd3d_types.h" "$prefix/include/"
  rm -rf "$work"
  touch "$prefix/.built"
}

main() {
  mkdir -p "$LANTHORN_CACHE/work"
  install_packages
  for name in $(source_entries 1); do
    fetch_source "$name"
  done
  patch_imgui
  for name in $(npm_entries); do
    fetch_npm "$name"
  done
  fetch_test_lavapipe
  fetch_binary fonts-vlgothic
  fetch_binary fonts-droid-fallback
  link_vulkan_headers
  build_sdl3 x64
  build_sdl3 x86
  build_gtest x64
  build_gtest x86
  build_glslang x64
  build_glslang native
  build_vkd3d_shader
  log "dependencies ready in $LANTHORN_CACHE"
}

main "$@"
