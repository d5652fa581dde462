#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of
# seconds (default 20; use e.g. 600 for a longer run). Crashes stop the script.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANDREL_FUZZ=ON -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_UI=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
for fuzzer in build-fuzz/bin/*_fuzz; do
  corpus="build-fuzz/corpus/$(basename "$fuzzer")"
  mkdir -p "$corpus"
  echo "-- $(basename "$fuzzer") for ${seconds}s"
  seeds=(); [ -d "fuzz/corpus/$(basename "$fuzzer" _fuzz)" ] && seeds=("fuzz/corpus/$(basename "$fuzzer" _fuzz)")
  dict=(); [ -f "fuzz/$(basename "$fuzzer" _fuzz).dict" ] && dict=(-dict="fuzz/$(basename "$fuzzer" _fuzz).dict")
  "$fuzzer" "${dict[@]}" -max_total_time="$seconds" "$corpus" "${seeds[@]}" > "$corpus.log" 2>&1 || { tail -n 40 "$corpus.log"; exit 1; }
  tail -n 1 "$corpus.log"
done
echo "fuzzing: no crash found"
