#!/usr/bin/env bash
# Pictures of the Windows window under Wine at 96 and 192 DPI, for the README:
# packaging/screenshots/windows-<page>@1x.png and @2x.png. Runs in a private
# Wine prefix under a Chinese locale on Xvfb with openbox; needs the Windows
# build (scripts/build-windows.sh) and python3 to write the PNG files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build-windows
out=${1:-$PWD/packaging/screenshots}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-shots.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
source scripts/wine-display.sh
cleanup() {
  stop_display
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
start_display 1600x1200

to_png() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
offset = struct.unpack_from('<I', data, 10)[0]
width, height = struct.unpack_from('<ii', data, 18)
height = -height
rows = b''
for y in range(height):
    row = data[offset + y * width * 4: offset + (y + 1) * width * 4]
    rows += b'\0' + b''.join(bytes((row[i + 2], row[i + 1], row[i])) for i in range(0, len(row), 4))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
with open(sys.argv[2], 'wb') as png:
    png.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
              + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))
PY
}

for scale in 1 2; do
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $((96 * scale)) /f >/dev/null 2>&1
  wineserver -k 2>/dev/null || true
  wineserver -w
  shot() {
    wine "$build/bin/vandrel_win32_snapshot.exe" "$(winepath -w "$work/shot.bmp" 2>/dev/null)" "$@" >/dev/null 2>&1 </dev/null
    to_png "$work/shot.bmp" "$out/$name@${scale}x.png"
  }
  name=windows-make_filled shot 0 'D:\光盘镜像\旧 版.iso' 'D:\光盘镜像\新 版.iso' 'D:\光盘镜像\新 版-旧 版.iso.delta'
  name=windows-apply_empty shot 1
  name=windows-help shot 2
done
ls "$out"/windows-*
