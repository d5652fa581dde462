#!/usr/bin/env bash
# Builds the engine for Windows and runs its tests under Wine: in a fresh
# prefix made here and removed afterwards, first under a Chinese locale (ANSI
# and OEM code page 936), then briefly under a Western one (1252 and 437).
# One test by hand: see docs/windows.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh

# The Chinese locale that gives Wine code page 936.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

build=$PWD/build-windows
source scripts/wine-display.sh
export WINEPREFIX=$build/wine-prefix
export WINEDEBUG=-all
# bcrypt=n,b: a bcrypt.dll beside a program is loaded before Wine's own, as
# Windows loads any DLL that is no KnownDLL (the DLL search test plants one).
export WINEDLLOVERRIDES="mscoree,mshtml=;bcrypt=n,b"
unset DISPLAY

stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
cleanup() {
  stop_display 2>/dev/null || true
  stop_wine
  rm -rf "$WINEPREFIX" "$build/cross"
}
trap cleanup EXIT

# Wine's background services keep ctest's output pipe open unless the
# wineserver stays up between tests; each locale gets a warmed server of its own.
# Even so, a test that has printed its result can now and then wait for that
# pipe until its timeout (seen once in 2026-12: "[ OK ]" after 3 s, then the
# 120 s timeout): a test that times out runs once more. Failures do not.
start_wine() {
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w

# Patches that cross with Linux's own xdelta3.
cross=$build/cross
rm -rf "$cross" && mkdir -p "$cross"
head -c 1048576 /dev/urandom >"$cross/original.bin"
{ head -c 300000 "$cross/original.bin"; echo "a few inserted bytes"; tail -c +300001 "$cross/original.bin"; } >"$cross/target.bin"
xdelta3 -f -e -s "$cross/original.bin" "$cross/target.bin" "$cross/linux.delta"
# Halves of 40 MiB swapped: patches made with a source window, as Vandrel makes
# them for originals over 64 MiB, cross both ways too.
head -c 83886080 /dev/urandom >"$cross/moved-original.bin"
{ tail -c +41943041 "$cross/moved-original.bin"; head -c 41943040 "$cross/moved-original.bin"; } >"$cross/moved-target.bin"
xdelta3 -f -e -B 134217728 -s "$cross/moved-original.bin" "$cross/moved-target.bin" "$cross/linux-moved.delta"
# Random data inserted into text: patches without secondary compression
# (-S none, as Vandrel makes them where LZMA gains nothing) cross both ways.
head -c 786432 /dev/urandom | base64 >"$cross/plain-original.bin"
{ head -c 500000 "$cross/plain-original.bin"; head -c 524288 /dev/urandom; tail -c +500001 "$cross/plain-original.bin"; } \
  >"$cross/plain-target.bin"
xdelta3 -f -e -S none -s "$cross/plain-original.bin" "$cross/plain-target.bin" "$cross/linux-plain.delta"

echo "== Windows engine tests and the window's shared rules under Wine, zh_CN.UTF-8 (code pages 936/936)"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
start_wine
VANDREL_CROSS_FOLDER=$(winepath -w "$cross" 2>/dev/null) \
  ctest --test-dir "$build" -LE win32 --output-on-failure --repeat after-timeout:2
xdelta3 -f -d -s "$cross/original.bin" "$cross/windows.delta" "$cross/from-windows.bin"
cmp "$cross/target.bin" "$cross/from-windows.bin"
echo "a patch made on Windows applied with Linux's xdelta3: identical"
xdelta3 -f -d -s "$cross/original.bin" "$cross/armored-windows.delta" "$cross/from-windows-armored.bin"
cmp "$cross/target.bin" "$cross/from-windows-armored.bin"
echo "an armored patch made by the Windows commands applied with Linux's xdelta3: identical"
xdelta3 -f -d -s "$cross/moved-original.bin" "$cross/windows-moved.delta" "$cross/from-windows-moved.bin"
cmp "$cross/moved-target.bin" "$cross/from-windows-moved.bin"
echo "a patch made on Windows with a source window applied with Linux's xdelta3: identical"
xdelta3 -f -d -s "$cross/plain-original.bin" "$cross/windows-plain.delta" "$cross/from-windows-plain.bin"
cmp "$cross/plain-target.bin" "$cross/from-windows-plain.bin"
if xdelta3 printhdr "$cross/windows-plain.delta" | grep -q VCD_SECONDARY; then
  echo "the patch made on Windows from random new data carries secondary compression" >&2
  exit 1
fi
echo "a patch made on Windows without secondary compression applied with Linux's xdelta3: identical"

echo "== The Win32 window under Wine on Xvfb with openbox"
start_display 1024x768
ctest --test-dir "$build" -L win32 --output-on-failure --repeat after-timeout:2
bash tests/ui/win32/end_to_end.sh "$build"
stop_display
stop_wine

echo "== Windows code-page tests under Wine, C.UTF-8 (code pages 1252/437)"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
start_wine
ctest --test-dir "$build" -L windows -R 'CodePages' --output-on-failure --repeat after-timeout:2
