#!/bin/sh
# Builds bench_startup and its two windows (Release, in build-bench) and runs
# it; arguments go to bench_startup, e.g. --runs 40.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_startup
exec "$build/bin/bench_startup" "$@"
