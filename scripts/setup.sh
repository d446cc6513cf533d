#!/usr/bin/env bash
# Installs everything TOVA Tivel needs to build and test on a Debian machine.
# Safe to run again: packages already present, fonts already checked and the Lua and SDL3 builds
# already done are skipped.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS_PREFIX="${TOVA_DEPS_PREFIX:-/opt/tova-deps}"
SDL3_PREFIX="$DEPS_PREFIX/sdl3"
SDL3_STAMP="$SDL3_PREFIX/.tova-stamp"

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build ccache pkgconf dpkg-dev git
  # A faster linker than the default one (the build falls back to the default without it).
  lld
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libstb-dev
  # Plain Lua beside the script host: the script_hooks bench compares mods' speed with it, and
  # it is the same release as the sandbox's Lua built below.
  lua5.4
  # Applies the sandbox's patch to Lua's sources.
  patch
  # The store's tests serve HTTPS on 127.0.0.1 with python3 and certificates made by openssl.
  python3 openssl
  # The build cuts the embedded font subsets with pyftsubset.
  fonttools
  # scripts/check_format.sh checks the layout with clang-format 14.
  clang-format
  # What SDL3 needs for real windows, input and sound.
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxrandr-dev libxss-dev
  libxfixes-dev libxinerama-dev libxkbcommon-dev libxtst-dev
  libasound2-dev libpulse-dev
  libgl-dev libgles-dev libegl-dev libdrm-dev libgbm-dev
  libudev-dev libdbus-1-dev
  xvfb
  # The window display tests look at the screen from outside: xwininfo, xwd and a key press.
  x11-utils x11-apps xdotool
  # The GPU UI shaders are compiled to SPIR-V and checked at build time.
  glslang-tools spirv-tools
  # The build tool that stores the title logo deflates it (that tool only).
  zlib1g-dev
  # Software Vulkan and GL drivers for the GPU and GL UI tests under Xvfb.
  mesa-vulkan-drivers libgl1-mesa-dri libegl1 libgles2
)

missing=()
for p in "${PACKAGES[@]}"; do
  case "$p" in \#*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

apt_updated=0
apt_update() {
  if [ "$apt_updated" = 0 ]; then
    $SUDO apt-get update -qq
    apt_updated=1
  fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Nunito faces the modern menus embed: fetched from the npm registry (never committed), and
# checked against the digests of the release the build's subsets are cut from.
FONTS_PREFIX="$DEPS_PREFIX/fonts"
NUNITO_PACKAGE="@expo-google-fonts/nunito@0.4.2"
NUNITO_DIR="$FONTS_PREFIX/node_modules/@expo-google-fonts/nunito"
NUNITO_SUMS=(
  "8de64ddb7d985763dd8dde658a9a2bb011f7509edcca475c02b281f4fe819e42  900Black/Nunito_900Black.ttf"
  "33834506fb216047a70654dce857e073412d78943678052024a9d1cf89cec724  800ExtraBold/Nunito_800ExtraBold.ttf"
  "09c3a07b01e8224410f1d6524cc9a3121962a0d53d65da65d9845e7ff32e9b5a  900Black_Italic/Nunito_900Black_Italic.ttf"
  "580df76c95a1ec5ab878ceb25bb3d85c6a076804e9c970c8c6972aea775fdf65  LICENSE_FONT"
)
# Prints the first file whose digest does not match (or that is missing); nothing when all match.
nunito_mismatch() {
  local line sum file
  for line in "${NUNITO_SUMS[@]}"; do
    sum=${line%%  *}
    file=${line#*  }
    if [ ! -f "$NUNITO_DIR/$file" ] || [ "$(sha256sum "$NUNITO_DIR/$file" | cut -d' ' -f1)" != "$sum" ]; then
      echo "$file"
      return
    fi
  done
}
if [ -z "$(nunito_mismatch)" ]; then
  echo "setup: Nunito fonts present in $FONTS_PREFIX"
else
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: installing npm"
    apt_update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
  fi
  $SUDO mkdir -p "$FONTS_PREFIX"
  $SUDO npm install --prefix "$FONTS_PREFIX" --no-save --ignore-scripts --no-audit --no-fund --silent \
    "$NUNITO_PACKAGE" >/dev/null
  bad=$(nunito_mismatch)
  if [ -n "$bad" ]; then
    echo "setup: SHA-256 mismatch for $NUNITO_DIR/$bad" >&2
    exit 1
  fi
  echo "setup: installed $NUNITO_PACKAGE into $FONTS_PREFIX"
fi

# Adds a deb-src list once (NAME, SUITES, URI), so that apt-get source finds a suite's packages.
source_list() {
  local list="/etc/apt/sources.list.d/$1.sources"
  if [ ! -f "$list" ]; then
    $SUDO tee "$list" >/dev/null <<SRC
Types: deb-src
URIs: $3
Suites: $2
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt_updated=0
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sandbox's Lua: Debian's own lua5.4 source package, of the release the lua5.4 binary above
# is (the version in deps/lua5.4/version), with deps/lua5.4/sandbox.patch applied, compiled as
# C++ (a script error unwinds as an exception through the host's frames, as with Debian's
# liblua5.4-c++) into one static library. Its folder is named by the version and the patch's
# digest: a changed patch is a new build, and the build tree finds the one its patch names.
build_lua() {
  local version digest prefix
  version=$(cat "$ROOT/deps/lua5.4/version")
  digest=$(sha256sum "$ROOT/deps/lua5.4/sandbox.patch" | cut -c1-12)
  prefix="$DEPS_PREFIX/lua5.4-sandbox/$version-$digest"
  if [ -f "$prefix/.tova-stamp" ] && [ -f "$prefix/lib/liblua5.4-sandbox.a" ]; then
    echo "setup: the sandbox's Lua $version-$digest present in $prefix"
    return
  fi
  source_list tova-bookworm-src "bookworm bookworm-updates" http://deb.debian.org/debian
  source_list tova-bookworm-security-src bookworm-security http://deb.debian.org/debian-security
  apt_update
  mkdir -p "$work/lua"
  (cd "$work/lua" && apt-get source -qq --download-only "lua5.4=$version" >/dev/null 2>&1) ||
    { echo "setup: could not fetch the source of lua5.4 $version" >&2; exit 1; }
  (cd "$work/lua" && dpkg-source -x "lua5.4_$version.dsc" src >/dev/null 2>&1)
  (cd "$work/lua/src" && patch -p1 --quiet <"$ROOT/deps/lua5.4/sandbox.patch")
  # Lua's own core and libraries, as Debian's library holds them. -ffp-contract=off as the whole
  # tree: the test build and the play build link this one library, so scripts compute alike.
  local objects=() pids=() name pid
  for name in lapi lcode lctype ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate \
              lstring ltable ltm lundump lvm lzio lauxlib lbaselib lcorolib ldblib liolib lmathlib \
              loadlib loslib lstrlib ltablib lutf8lib linit; do
    g++ -x c++ -O2 -fPIC -ffp-contract=off -Wall -Wextra -DLUA_COMPAT_5_3 -DLUA_USE_LINUX \
      -c "$work/lua/src/src/$name.c" -o "$work/lua/$name.o" &
    pids+=($!)
    objects+=("$work/lua/$name.o")
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  mkdir -p "$work/lua/out/include" "$work/lua/out/lib"
  ar rcs "$work/lua/out/lib/liblua5.4-sandbox.a" "${objects[@]}"
  for name in lua.h luaconf.h lualib.h lauxlib.h lua.hpp; do
    cp "$work/lua/src/src/$name" "$work/lua/out/include/"
  done
  echo "$version $digest" >"$work/lua/out/.tova-stamp"
  $SUDO mkdir -p "$DEPS_PREFIX/lua5.4-sandbox"
  $SUDO rm -rf "$prefix"
  $SUDO cp -r "$work/lua/out" "$prefix.tmp"
  $SUDO mv "$prefix.tmp" "$prefix"
  echo "setup: built the sandbox's Lua $version-$digest into $prefix"
}
build_lua

build_sdl3() {
  if [ -f "$SDL3_STAMP" ] && [ -f "$SDL3_PREFIX/lib/cmake/SDL3/SDL3Config.cmake" ]; then
    echo "setup: SDL3 $(cat "$SDL3_STAMP") present in $SDL3_PREFIX"
    return
  fi
  # SDL3 is not packaged for this Debian release: build the next release's own source package.
  source_list tova-trixie-src trixie http://deb.debian.org/debian
  apt_update
  mkdir -p "$work/sdl3"
  (cd "$work/sdl3" && apt-get source -qq --download-only libsdl3 >/dev/null)
  local dsc version
  dsc=$(ls "$work"/sdl3/libsdl3_*.dsc | head -n 1)
  version=$(basename "$dsc" .dsc | sed 's/^libsdl3_//')
  case "$version" in
    3.2.*) ;;
    *) echo "setup: expected SDL3 3.2.x, found $version" >&2; exit 1 ;;
  esac
  (cd "$work/sdl3" && dpkg-source -x "$dsc" src >/dev/null)
  cmake -S "$work/sdl3/src" -B "$work/sdl3/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$SDL3_PREFIX" \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
    -DSDL_INSTALL_TESTS=OFF -DSDL_WAYLAND=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF \
    -DSDL_SNDIO=OFF -DSDL_IBUS=OFF -DSDL_VULKAN=ON >/dev/null
  cmake --build "$work/sdl3/build" >/dev/null
  $SUDO cmake --install "$work/sdl3/build" >/dev/null
  echo "$version" | $SUDO tee "$SDL3_STAMP" >/dev/null
  echo "setup: built SDL3 $version into $SDL3_PREFIX"
}
build_sdl3
