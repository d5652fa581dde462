#!/usr/bin/env bash
# Installs the Debian packages Vandrel needs. Runs as root on a fresh Debian
# 12; does nothing when all are present.
#   setup-deps.sh --run       only what building and running the program need
#   setup-deps.sh             that, plus everything the tests, the sanitizer and
#                             fuzzing builds, the packaging checks and the
#                             pictures under a virtual display need
#   setup-deps.sh --windows   all of the above, plus the Windows cross build and
#                             Wine, which the Linux program does not need
set -euo pipefail

# Building and running: compiler and CMake, Qt 6 Widgets, the sources and
# tools the built-in encoder is built from (Debian's source packages, checked
# with Debian's keyring), the official BLAKE3 C sources the patch digests are
# built from (librust-blake3-dev installs them), the Chinese face, Qt's own Chinese texts, and the
# desktops' file dialogs (GTK desktops and the xdg portal).
run_packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  qt6-qpa-plugins
  liblzma-dev debian-keyring dpkg-dev
  librust-blake3-dev
  libacl1-dev
  libminizip-dev
  libunistring-dev
  fonts-wqy-microhei fontconfig
  qt6-translations-l10n
  qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
)

# Tests and developer tools only. Debian's stock xdelta3 is what the tests
# cross patches with; strace shows them the order of a job's flushes and renames.
test_packages=(
  xdelta3
  locales
  googletest libgtest-dev
  clang libclang-rt-14-dev
  desktop-file-utils appstream lintian
  valgrind
  strace
  time
  zip unzip libxml2-utils shared-mime-info
  xvfb xauth openbox
)

# The Windows program: MinGW-w64 and Wine to run its tests.
windows_packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  wine wine64
  xdotool zip
)

case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  "") packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  --windows) packages=("${run_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: $0 [--run | --windows]" >&2; exit 2 ;;
esac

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
