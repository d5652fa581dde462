#!/usr/bin/env bash
# Runs every engine and vandrel-cmd test once under valgrind's memcheck, each
# test in its own process as ctest runs them, with vandrel-cmd checked too
# wherever a test starts it (the encoders and helper programs are left out).
# Not part of CI: it takes a few minutes.
#   scripts/valgrind.sh [build dir]      (default build-valgrind)
# Exit status 0 only when memcheck reported no error and no leak.
#
# Known artefact: valgrind runs posix_spawn's child as a plain fork, so a
# program that cannot be started shows up as one that exited with 127. The
# tests of that case (ExecAndWait.ReturnsZeroWhenNothingCanBeStarted, the
# NotRunnable rows, ...) fail under valgrind only; they are listed, not counted.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_UI=OFF -DVANDREL_STATIC_INTERPRETER=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vandrel_engine_tests vandrel_cmd_tests vandrel-cmd fake_encoder
rm -rf "$build/valgrind"
mkdir -p "$build/valgrind"
logs=$(cd "$build/valgrind" && pwd)  # absolute: the tests start programs in other folders
bin=$(cd "$build/bin" && pwd)

run_one() {  # program test-name
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --trace-children=yes \
    --trace-children-skip='*xdelta3,*Xdelta.exe,*XDELTA.EXE,*fake_encoder,/bin/*,/usr/bin/*,*/sleeper,*/slow-encoder,/nonexistent/*' \
    --log-file="$logs/$1.%p.log" "$bin/$1" --gtest_filter="$2" >"$logs/$1.$(echo "$2" | tr '/' '_').out" 2>&1 \
    || echo "test failed under valgrind: $1 $2"
}
export -f run_one
export logs bin
for program in vandrel_engine_tests vandrel_cmd_tests; do
  echo "== $program"
  "$bin/$program" --gtest_list_tests | awk '/^[^ ]/{suite=$1} /^  /{print suite $1}' |
    xargs -P"$(nproc)" -I{} bash -c 'run_one "$0" "$1"' "$program" {}
done
errors=$(grep -h "ERROR SUMMARY" "$logs"/*.log | grep -vc "ERROR SUMMARY: 0 errors" || true)
programs=$(grep -h "^==[0-9]*== Command:" "$logs"/*.log | awk '{print $3}' | xargs -n1 basename | sort | uniq -c |
  awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}')
echo "processes checked: $(grep -l "ERROR SUMMARY" "$logs"/*.log | wc -l) ($programs); with memcheck errors: $errors"
[ "$errors" -eq 0 ]
