#!/usr/bin/env bash
# Cross-builds Vandrel.exe, the engine and their tests for 64-bit Windows into
# build-windows/, and packs the portable zip
# (MinGW-w64, everything linked statically), installing what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --windows

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake \
  "${launcher[@]}" >/dev/null
cmake --build build-windows -j"$(nproc)"

# Nothing but the system's own DLLs may be imported.
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|advapi32|ole32|oleaut32|shlwapi|uxtheme|msvcrt|ws2_32|bcrypt|version|winmm|imm32)\.dll$'
for exe in build-windows/Vandrel.exe build-windows/bin/*.exe; do
  while read -r dll; do
    if ! grep -qiE "$system_dlls" <<<"$dll"; then
      echo "$exe imports $dll, which is not a system DLL" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done

# The portable package: build-windows/Vandrel-<version>-win64.zip.
version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash packaging/windows/package.sh build-windows "$version" >/dev/null
