#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build, the address/undefined-behaviour sanitizer build, the Windows build
# under Wine, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# A developer's ccache, when there is one, is used; CI has none and needs none.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== build and test (RelWithDebInfo)"
# The same build type as scripts/run.sh and the README, so both share build/.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
# Timings under the sanitizers would measure nothing: the benchmarks are left
# out. Line tables (-g1) are all a sanitizer's report needs, and build a
# quarter faster than full debugging information.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DVANDREL_SANITIZE=ON -DVANDREL_BUILD_TESTS=ON -DVANDREL_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== Windows build and tests under Wine"
bash scripts/test-windows.sh

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== short fuzzing run"
  bash scripts/fuzz.sh 10
fi
