#!/usr/bin/env bash
# Installs what building and running need, builds Vandrel and starts it.
# The build is the same as the test script's and the README's install steps
# (one build type in build/), and it builds everything `cmake --install
# build` installs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --run
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set): start Vandrel from a desktop," >&2
  echo "or run it on a virtual display: xvfb-run -a build/bin/vandrel" >&2
  exit 1
fi
exec build/bin/vandrel
