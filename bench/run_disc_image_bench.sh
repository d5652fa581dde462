#!/bin/sh
# Builds bench_disc_image (Release, in build-bench) and runs it; arguments go
# to bench_disc_image, e.g. "256M" or "--cases insert 1G". A 1 GiB run needs
# about 6 GiB of free disk below the temporary folder and takes many minutes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_disc_image
exec "$build/bin/bench_disc_image" "$@"
