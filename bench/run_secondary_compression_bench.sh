#!/bin/sh
# Builds bench_secondary_compression (Release, in build-bench) and runs it;
# arguments go to it, e.g. "256M" or "--repeats 5 1G". A 1 GiB run needs about
# 4 GiB of free disk below the temporary folder and takes many minutes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_secondary_compression
exec "$build/bin/bench_secondary_compression" "$@"
