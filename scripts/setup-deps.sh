#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Runs as root on a fresh Debian 12; does nothing when all are present.
# With --windows it also installs the Windows cross build and Wine, which the
# Linux-only build does not need.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-qpa-plugins
  xdelta3
  liblzma-dev debian-keyring gcc-mingw-w64-x86-64-posix
  locales
  googletest libgtest-dev
  fonts-wqy-microhei fontconfig
  clang libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev lintian
  valgrind
)

if [ "${1:-}" = "--windows" ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix
    wine wine64
    xvfb openbox xdotool fonts-wqy-microhei zip
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
