#!/usr/bin/env bash
# Builds the built-in encoder: xdelta3 3.0.11 from Debian's source package, one recipe for
# Linux and Windows. LZMA secondary compression is on (Debian's own xdelta3 uses it by default,
# so patches cross both ways); external compression is off, so compressed inputs are
# delta-coded byte for byte and no gzip, xz or bzip2 is ever started.
#
#   bash scripts/build-encoder.sh linux   <out-dir>   ->  <out-dir>/xdelta3      (static)
#   bash scripts/build-encoder.sh windows <out-dir>   ->  <out-dir>/xdelta3.exe  (x86_64-w64-mingw32,
#                                                         static liblzma from Debian's xz-utils,
#                                                         also left in <out-dir>/liblzma/ for the program)
#
# Beside the encoder it writes <out-dir>/versions.cmake: the Debian versions of the sources
# that went into it, for the package's copyright file.
#
# The source packages come through apt with a private source list, state and cache folder
# (the machine's own apt configuration is never touched), from the machine's own Debian mirror
# and suite. apt checks them against the signed Sources index; dpkg-source then checks the
# .dsc signature with Debian's keyring and every tarball against the .dsc on each extraction.
# They are downloaded once into $VANDREL_SOURCES_DIR (default: build-sources/ in the
# repository, ignored by git), which every build tree of the clone shares.
set -euo pipefail

usage() { echo "usage: $0 linux|windows <out-dir>" >&2; exit 2; }
(($# == 2)) || usage
platform=$1
out=$(mkdir -p "$2" && cd "$2" && pwd)
case $platform in linux|windows) ;; *) usage ;; esac

repo=$(cd "$(dirname "$0")/.." && pwd)
sources=${VANDREL_SOURCES_DIR:-$repo/build-sources}
mkdir -p "$sources"
sources=$(cd "$sources" && pwd)

xdelta3_version=3.0.11
log=$out/build-encoder.log
: >"$log"

fail() {
  echo "build-encoder: $*" >&2
  echo "build-encoder: see $log" >&2
  exit 1
}

# deb-src lines for the machine's own Debian mirror: the entries of the release's suite
# (and its -updates) with the main component, from both source list formats.
debsrc_lines() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || fail "no VERSION_CODENAME in /etc/os-release"
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  ((${#files[@]})) || fail "no apt source list found"
  awk -v codename="$codename" '
    function wanted(suite) { return suite == codename || suite == codename "-updates" }
    function emit(type_list, uri_list, suite_list, comp_list, key,   t, u, s, n, i, j, opt, has_main, c) {
      split(type_list, t, " "); n = 0
      for (i in t) if (t[i] == "deb") n = 1
      if (!n) return
      has_main = 0; split(comp_list, c, " ")
      for (i in c) if (c[i] == "main") has_main = 1
      if (!has_main) return
      opt = (key ~ /^\//) ? "[signed-by=" key "] " : ""
      split(uri_list, u, " "); split(suite_list, s, " ")
      for (i in u) for (j in s) if (wanted(s[j])) print "deb-src " opt u[i] " " s[j] " main"
    }
    function flush() {
      if (enabled != "no" && types != "") emit(types, uris, suites, comps, signedby)
      types = uris = suites = comps = signedby = enabled = ""
    }
    FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
    deb822 && /^[ \t]*$/ { flush(); next }
    deb822 && /^[A-Za-z-]+:/ {
      field = tolower($1); sub(/:$/, "", field); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "types") types = value
      else if (field == "uris") uris = value
      else if (field == "suites") suites = value
      else if (field == "components") comps = value
      else if (field == "signed-by") signedby = value
      else if (field == "enabled") enabled = tolower(value)
      next
    }
    !deb822 && $1 == "deb" {
      line = $0; key = ""
      if (match(line, /\[[^]]*\]/)) {
        opts = substr(line, RSTART + 1, RLENGTH - 2)
        if (match(opts, /signed-by=[^ ]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10)
        sub(/\[[^]]*\]/, "", line)
      }
      n = split(line, w, " "); comps = ""
      for (i = 4; i <= n; i++) comps = comps " " w[i]
      emit("deb", w[2], w[3], comps, key); comps = ""
    }
    END { flush() }
  ' "${files[@]}" | sort -u
}

# Downloads the named source packages into $sources through a private apt.
download() {
  local apt=$sources/apt
  mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
  debsrc_lines >"$apt/sources.list"
  [ -s "$apt/sources.list" ] || fail "no Debian mirror with the main component in /etc/apt/sources.list*"
  local opts=(-q
    -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State=$apt/state" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1)
  # apt downloads as its own unprivileged user when it runs as root: let it write here.
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$sources"
  fi
  echo "build-encoder: downloading the source packages $* from $(awk '{print $(NF-2)}' "$apt/sources.list" | sort -u | tr '\n' ' ')" >&2
  apt-get "${opts[@]}" update >>"$log" 2>&1 || fail "apt-get update failed"
  (cd "$sources" && apt-get "${opts[@]}" source --download-only "$@") >>"$log" 2>&1 \
    || fail "apt-get source $* failed"
}

# The .dsc of a downloaded source package, the newest if several are there.
dsc_of() { ls -1 "$sources/$1"_*.dsc 2>/dev/null | sort -V | tail -n 1; }

# Extracts a source package into $2, checking the .dsc signature and every file against it.
extract() {
  rm -rf "$2"
  dpkg-source --require-valid-signature -x "$(dsc_of "$1")" "$2" >>"$log" 2>&1
}

# Fetches once (shared by every build tree, so one builder at a time) and extracts into
# $out/src/<package>; a cached package that no longer checks out is downloaded again, once.
fetch_and_extract() {
  exec 9>"$sources/.lock"
  flock 9
  local missing=() p
  for p in "$@"; do [ -n "$(dsc_of "$p")" ] || missing+=("$p"); done
  ((${#missing[@]} == 0)) || download "${missing[@]}"
  mkdir -p "$out/src"
  for p in "$@"; do
    if ! extract "$p" "$out/src/$p"; then
      echo "build-encoder: the cached $p sources do not check out; downloading them again" >&2
      rm -f "$sources/$p"_*
      download "$p"
      extract "$p" "$out/src/$p" || fail "$p: the source package does not match its signed .dsc"
    fi
  done
  exec 9>&-
  local version
  version=$(sed -n 's/^Version: //p' "$(dsc_of xdelta3)")
  case $version in "$xdelta3_version"-*) ;; *) fail "expected xdelta3 $xdelta3_version, found $version" ;; esac
  echo "build-encoder: sources checked: $(for p in "$@"; do basename "$(dsc_of "$p")"; done | tr '\n' ' ')" >>"$log"
}

# The xdelta3 settings both platforms share: the encoder with VCDIFF tools, DJW, FGK and LZMA
# secondary compressors, no external compression, no self tests, 64-bit file offsets.
xdelta3_defines=(
  -DXD3_MAIN=1 -DXD3_DEBUG=0 -DXD3_USE_LARGEFILE64=1 -DREGRESSION_TEST=0 -DSHELL_TESTS=0
  -DSECONDARY_DJW=1 -DSECONDARY_FGK=1 -DSECONDARY_LZMA=1 -DEXTERNAL_COMPRESSION=0
  -DSIZEOF_SIZE_T=8 -DSIZEOF_UNSIGNED_LONG_LONG=8
)

# versions.cmake: xdelta3's source package version, then those of liblzma and the C library.
write_versions() {
  {
    echo "set(VANDREL_ENCODER_XDELTA3_VERSION \"$(sed -n 's/^Version: //p' "$(dsc_of xdelta3)")\")"
    echo "set(VANDREL_ENCODER_LIBLZMA_VERSION \"$1\")"
    echo "set(VANDREL_ENCODER_LIBC_VERSION \"$2\")"
  } >"$out/versions.cmake"
}

build_linux() {
  fetch_and_extract xdelta3
  # Debian's own build flags (optimisation and hardening as in Debian's xdelta3), linked fully
  # static so that the written-out encoder needs no library on the machine it runs on.
  local src=$out/src/xdelta3 cflags cppflags ldflags
  # Asked inside the source folder, whose path the flags then map away.
  cflags=$(cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
  cppflags=$(cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  ldflags=$(cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  # shellcheck disable=SC2086
  (cd "$src" && gcc -std=gnu99 -w $cppflags $cflags -DXD3_POSIX=1 "${xdelta3_defines[@]}" \
      xdelta3.c -o "$out/xdelta3.tmp" $ldflags -static-pie -s -llzma -lm) >>"$log" 2>&1 \
    || fail "compiling xdelta3 for Linux failed"
  write_versions "$(dpkg-query -W -f='${Version}' liblzma-dev)" "$(dpkg-query -W -f='${Version}' libc6-dev)"
  mv -f "$out/xdelta3.tmp" "$out/xdelta3"
}

build_windows() {
  local host=x86_64-w64-mingw32
  command -v "$host-gcc" >/dev/null || fail "$host-gcc is missing (bash scripts/setup-deps.sh installs it)"
  fetch_and_extract xdelta3 xz-utils zlib
  # liblzma alone, static, single-threaded (xdelta3 does not use lzma's threads).
  local xz=$out/src/xz-utils
  (cd "$xz" && ./configure --host=$host --disable-shared --enable-static --disable-threads \
      --disable-nls --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
      --disable-lzma-links --disable-scripts --disable-doc CFLAGS="-O2 -ffile-prefix-map=$xz=." \
    && make -j"$(nproc)" -C src/liblzma) >>"$log" 2>&1 || fail "building liblzma for Windows failed"
  local src=$out/src/xdelta3
  (cd "$src" && "$host-gcc" -std=gnu99 -w -O2 -ffile-prefix-map="$src"=. -DWINVER=0x0601 -D_WIN32_WINNT=0x0601 \
      -DXD3_WIN32=1 "${xdelta3_defines[@]}" -DLZMA_API_STATIC -I"$xz/src/liblzma/api" \
      xdelta3.c -o "$out/xdelta3.tmp.exe" -static -s -Wl,--no-insert-timestamp \
      -L"$xz/src/liblzma/.libs" -llzma) >>"$log" 2>&1 \
    || fail "compiling xdelta3 for Windows failed"
  write_versions "$(sed -n 's/^Version: //p' "$(dsc_of xz-utils)")" ""
  # The same liblzma for the program's own look at the new data.
  rm -rf "$out/liblzma" && mkdir -p "$out/liblzma/include"
  cp "$xz/src/liblzma/.libs/liblzma.a" "$out/liblzma/" && cp -R "$xz/src/liblzma/api/." "$out/liblzma/include/"
  # zlib and its minizip, static, for the program's patch sets (Debian's libminizip-dev on Linux).
  local zsrc=$out/src/zlib
  rm -rf "$out/minizip" && mkdir -p "$out/minizip/include/minizip" "$out/minizip/obj"
  (cd "$zsrc" && for c in adler32 crc32 deflate inflate inffast inftrees trees zutil compress uncompr \
                          contrib/minizip/ioapi contrib/minizip/zip contrib/minizip/unzip; do
       "$host-gcc" -O2 -w -ffile-prefix-map="$zsrc"=. -DUSE_FILE32API -I. -c "$c.c" \
         -o "$out/minizip/obj/$(basename "$c").o" || exit 1
     done \
    && "$host-ar" rcs "$out/minizip/libminizip.a" "$out"/minizip/obj/*.o \
    && cp zlib.h zconf.h "$out/minizip/include/" \
    && cp contrib/minizip/ioapi.h contrib/minizip/zip.h contrib/minizip/unzip.h "$out/minizip/include/minizip/") >>"$log" 2>&1 \
    || fail "building zlib and minizip for Windows failed"
  mv -f "$out/xdelta3.tmp.exe" "$out/xdelta3.exe"
}

"build_$platform"
