#!/bin/sh
# Builds bench_job (Release, in build-bench) and runs it; arguments go to
# bench_job, e.g. --quick, or sizes such as "1K 64M".
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_job
exec "$build/bin/bench_job" "$@"
