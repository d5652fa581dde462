#!/usr/bin/env bash
# Packs the portable Windows program: build-windows/Vandrel-<version>-win64.zip
# with Vandrel.exe, its command line Vandrel.com, a short bilingual README.txt and the licence texts of
# everything inside the exe.
#   package.sh BUILD_DIR VERSION
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
version=$2
name=Vandrel-$version-win64
stage=$build/package/$name
src=$build/resources/encoder/src
rm -rf "$build/package" && mkdir -p "$stage"

x86_64-w64-mingw32-strip -o "$stage/Vandrel.exe" "$build/Vandrel.exe"
# The command line: cmd.exe and PowerShell find it first for "vandrel".
x86_64-w64-mingw32-strip -o "$stage/Vandrel.com" "$build/Vandrel.com"
# Text files with Windows line ends, so that Notepad shows them right.
crlf() { sed 's/\r*$/\r/' "$1" >"$2"; }
crlf "$repo/packaging/windows/README.txt" "$stage/README.txt"
# The program's own licence, from the Debian copyright file's MIT text.
{
  echo "Copyright 2026 Vandrel developers"
  echo
  sed -n '/^ Permission is hereby granted/,/^License: /p' "$repo/packaging/copyright.in" | sed '$d; s/^ //; s/^\.$//'
} >"$build/package/mit.txt"
crlf "$build/package/mit.txt" "$stage/LICENSE-Vandrel.txt"
crlf "$src/xdelta3/COPYING" "$stage/LICENSE-xdelta3.txt"
crlf "$src/xz-utils/COPYING" "$stage/LICENSE-liblzma.txt"
crlf /usr/share/cargo/registry/blake3-1.3.1/LICENSE "$stage/LICENSE-BLAKE3.txt"
crlf /usr/share/doc/mingw-w64-common/copyright "$stage/LICENSE-mingw-w64.txt"
crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/LICENSE-gcc-runtime.txt"

rm -f "$build/$name.zip"
(cd "$build/package" && zip -q -X -r "$build/$name.zip" "$name")
echo "$build/$name.zip"
