#!/bin/bash
# Patch sets against what the peers' kits do: a shell loop of stock xdelta3
# that makes (applies) one patch per pair, without digests or proof. Prints the
# median and the minimum of each, and their ratios, measured in this one run.
#   run_set_bench.sh [MiB per pair, default 256] [runs, default 3]
# SET_BENCH_ONLY=pairs or SET_BENCH_ONLY=small runs one case alone.
# Two cases, as users ship them:
#   pairs  12 pairs with scattered changes and a few MiB inserted; the set is
#          also applied to the originals under other names
#   small  2,000 files of 4-64 KiB: 10 % changed, 5 % renamed and changed,
#          2 % added, 2 % removed
# Memory: the peak of the set's make and apply against one single-file job's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# SET_BENCH_BUILD names a build folder that already holds vandrel and vandrel-cmd.
build="${SET_BENCH_BUILD:-$root/build-bench}"
mib=${1:-256}
runs=${2:-3}
if [ -z "${SET_BENCH_BUILD:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target vandrel vandrel-cmd >/dev/null
fi
vandrel="$build/bin/vandrel"
xd=$(command -v xdelta3)
work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-set-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"  # the program's own work folder, too
cd "$work"

# Seconds and peak KiB of one command, appended to the file named $1.
measure() {
  local into=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/last" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  cat "$work/last" >>"$into"
}
# "median min" of column $2 of file $1.
stats() { awk -v c="$2" '{print $c}' "$1" | sort -g | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%.3f %.3f", m, v[1]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a/b}'; }
report() {  # name, set file, baseline file, target
  read -r sm smin <<<"$(stats "$2" 1)"; read -r bm bmin <<<"$(stats "$3" 1)"
  printf '%-34s set %8ss (min %8ss)  loop %8ss (min %8ss)  ratio median %s, min %s  (target <= %s)\n' \
    "$1" "$sm" "$smin" "$bm" "$bmin" "$(ratio "$sm" "$bm")" "$(ratio "$smin" "$bmin")" "$4"
}

# A changed copy of $1 in $2: a few MiB inserted, bytes changed here and there.
changed_copy() {
  local size insert=$3
  size=$(stat -c %s "$1")
  { head -c $((size / 3)) "$1"; head -c "$insert" /dev/urandom; tail -c +$((size / 3 + 1)) "$1"; } >"$2"
  for k in 1 2 3 4 5 6 7 8; do
    printf 'changed' | dd of="$2" bs=1 seek=$((size / 9 * k)) conv=notrunc status=none
  done
}

loop_make() { for f in o/*; do "$xd" -e -f -s "$f" "t/${f#o/}" "p/${f#o/}.delta"; done; }
loop_apply() { for f in o/*; do "$xd" -d -f -s "$f" "p/${f#o/}.delta" "r/${f#o/}"; done; }
read_all() { cat "$@" >/dev/null; }

echo "patch sets: $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

if [ "${SET_BENCH_ONLY:-}" != small ]; then
# ---- 12 pairs ----
mkdir -p o t p r moved
for i in $(seq -w 1 12); do
  head -c $((mib << 20)) /dev/urandom >"o/ep$i.mkv"
  changed_copy "o/ep$i.mkv" "t/ep$i.mkv" $((3 << 20))
  ln "o/ep$i.mkv" "moved/renamed-$((13 - 10#$i)).bin"
done
for run in $(seq "$runs"); do
  measure loop_make.txt bash -c "$(declare -f loop_make); xd=$xd; loop_make"
  rm -f set.zip; measure set_make.txt "$vandrel" make o t set.zip
  measure loop_apply.txt bash -c "$(declare -f loop_apply); xd=$xd; loop_apply"
  rm -rf out; measure set_apply.txt "$vandrel" apply o set.zip out
  measure read_all.txt cat o/ep01.mkv o/ep02.mkv o/ep03.mkv o/ep04.mkv o/ep05.mkv o/ep06.mkv \
    o/ep07.mkv o/ep08.mkv o/ep09.mkv o/ep10.mkv o/ep11.mkv o/ep12.mkv
  rm -rf out; measure set_moved.txt "$vandrel" apply moved set.zip out
  rm -f one.delta; measure single.txt "$vandrel" make o/ep01.mkv t/ep01.mkv one.delta
done
diff -r t out >/dev/null || { echo "the set did not rebuild the targets" >&2; exit 1; }
paste loop_apply.txt read_all.txt | awk '{print $1 + $3}' >loop_apply_read.txt
report "12 x ${mib} MiB: make" set_make.txt loop_make.txt 1.20
report "12 x ${mib} MiB: apply" set_apply.txt loop_apply.txt 1.10
report "12 x ${mib} MiB: apply, renamed" set_moved.txt loop_apply_read.txt 1.10
read -r single _ <<<"$(stats single.txt 2)"; read -r madePeak _ <<<"$(stats set_make.txt 2)"
read -r appliedPeak _ <<<"$(stats set_apply.txt 2)"
echo "peak memory (KiB, median): one job $single, set make $madePeak ($(ratio "$madePeak" "$single")x), set apply $appliedPeak ($(ratio "$appliedPeak" "$single")x)"
rm -rf o t p r moved out set.zip ./*.txt
fi

[ "${SET_BENCH_ONLY:-}" = pairs ] && exit 0
# ---- 2,000 small files ----
mkdir -p o t p r
for i in $(seq 1 2000); do
  d=$((i % 20))
  mkdir -p "o/d$d" "t/d$d"
  head -c $(((4 + RANDOM % 61) << 10)) /dev/urandom >"o/d$d/f$i"
  if ((i % 50 == 0)); then continue; fi                            # 2 % removed
  if ((i % 10 == 1)); then changed_copy "o/d$d/f$i" "t/d$d/f$i" 512   # 10 % changed
  elif ((i % 20 == 2)); then changed_copy "o/d$d/f$i" "t/d$d/g$i" 512 # 5 % renamed and changed
  else cp "o/d$d/f$i" "t/d$d/f$i"; fi
done
for i in $(seq 1 40); do head -c 8192 /dev/urandom >"t/d$((i % 20))/new$i"; done  # 2 % added
# The loop over the changed files only, as a kit made by hand would be: the
# files changed in place, and the renamed ones from their old names (a kit
# pairs those by hand). Each line: original, target.
changed_list=$(cd t && for f in d*/*; do
  n=${f##*/}; o="d${f#d}"; o="${o%/*}/f${n#[fg]}"
  case $n in f*|g*) if [ -f "../o/$o" ] && ! cmp -s "../o/$o" "$f"; then echo "$o:$f"; fi ;; esac
done)
loop_small_make() { for p in $changed_list; do "$xd" -e -f -s "o/${p%%:*}" "t/${p#*:}" "p/${p//[:\/]/_}.delta"; done; }
loop_small_apply() { for p in $changed_list; do "$xd" -d -f -s "o/${p%%:*}" "p/${p//[:\/]/_}.delta" "r/${p//[:\/]/_}"; done; }
echo "the loop makes and applies $(wc -w <<<"$changed_list") patches"
for run in $(seq "$runs"); do
  measure loop_make.txt bash -c "$(declare -f loop_small_make); xd=$xd; changed_list='$changed_list'; loop_small_make"
  rm -f set.zip; measure set_make.txt "$vandrel" make o t set.zip
  measure loop_apply.txt bash -c "$(declare -f loop_small_apply); xd=$xd; changed_list='$changed_list'; loop_small_apply"
  rm -rf out; measure set_apply.txt "$vandrel" apply o set.zip out
done
diff -r t out >/dev/null || { echo "the set did not rebuild the small files" >&2; exit 1; }
report "2,000 small files: make" set_make.txt loop_make.txt 1.5
report "2,000 small files: apply" set_apply.txt loop_apply.txt 1.5
