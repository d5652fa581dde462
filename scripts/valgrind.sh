#!/usr/bin/env bash
# Runs the engine and vandrel-cmd test programs once under valgrind's memcheck,
# vandrel-cmd included wherever a test starts it (the encoders and helper
# programs are left out). Not part of CI: it takes several minutes.
#   scripts/valgrind.sh [build dir]      (default build-valgrind)
# Exit status 0 only when no test failed and memcheck reported no error or leak.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_UI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target vandrel_engine_tests vandrel_cmd_tests vandrel-cmd fake_encoder
rm -rf "$build/valgrind"
mkdir -p "$build/valgrind"
status=0
for test in vandrel_engine_tests vandrel_cmd_tests; do
  log="$build/valgrind/$test.%p.log"
  echo "== $test under memcheck (logs: $build/valgrind/$test.*.log)"
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --track-fds=no \
    --trace-children=yes --trace-children-skip='*xdelta3,*Xdelta.exe,*XDELTA.EXE,*fake_encoder,/bin/*,/usr/bin/*,*/sleeper,*/slow-encoder' \
    --log-file="$log" "$build/bin/$test" --gtest_brief=1 || status=$?
done
errors=$(grep -h "ERROR SUMMARY" "$build"/valgrind/*.log | grep -vc "ERROR SUMMARY: 0 errors" || true)
echo "processes checked: $(ls "$build"/valgrind/*.log | wc -l); with memcheck errors: $errors"
[ "$errors" -eq 0 ] && [ "$status" -eq 0 ]
