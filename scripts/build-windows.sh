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

# Static imports are resolved before the program can restrict the DLL search:
# each must be a KnownDLL of Windows 10 and 11, which the loader takes from the
# system folder only, or comctl32, which the manifest takes from WinSxS. Any
# other DLL (bcrypt, uxtheme, version, winmm, ...) would first be looked for
# beside the program, where a planted copy would run; such DLLs are loaded at
# run time from the system folder (docs/windows.md, "Jobs").
known_dlls='^(advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32)\.dll$'
for exe in build-windows/Vandrel.exe build-windows/Vandrel.com build-windows/bin/*.exe; do
  while read -r dll; do
    if grep -qiE "$known_dlls" <<<"$dll"; then continue; fi
    # comctl32 only through a manifest embedded in the program itself.
    if grep -qix 'comctl32.dll' <<<"$dll" && grep -qa 'Microsoft.Windows.Common-Controls' "$exe"; then continue; fi
    echo "$exe imports $dll, which is no KnownDLL: a copy planted beside the program would be loaded" >&2
    exit 1
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done

# The portable package: build-windows/Vandrel-<version>-win64.zip.
version=$(sed -n 's/^project(Vandrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
bash packaging/windows/package.sh build-windows "$version" >/dev/null
