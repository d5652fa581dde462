#!/usr/bin/env bash
# Installs what is missing, builds Vandrel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target vandrel vandrel-cmd
exec build/bin/vandrel
