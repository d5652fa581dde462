#!/usr/bin/env bash
# Builds the Debian package as Debian builds programs: with the hardening
# flags of dpkg-buildflags, checked by the install test before packing and
# by lintian after. Usage: packaging/build-deb.sh [BUILD_DIR] (default build-pkg)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-pkg}"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"
if [ -n "$(ctest --test-dir "$build" -N -R '^install_and_run$' | grep 'install_and_run' || true)" ]; then
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" -R '^install_and_run$' --output-on-failure
fi
rm -f "$build"/vandrel_*.deb
(cd "$build" && cpack -G DEB)
lintian --fail-on error "$build"/vandrel_*.deb
