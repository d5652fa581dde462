#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the layout and the
# desktop files, then runs the installed program offscreen: once left alone,
# then driven through its window (window_driver.cpp) to make and apply
# patches with the built-in encoder and with an external Xdelta.exe.
# Usage: install_test.sh BUILD_DIR DRIVER_PLUGIN_DIR XDELTA3 CMAKE DESKTOP_FILE_VALIDATE APPSTREAMCLI SOURCE_DIR
set -euo pipefail

build=$1
plugins=$2
xdelta3=$3
cmake=$4
desktop_file_validate=$5
appstreamcli=$6
source_dir=$7
# shellcheck source=/dev/null
source "$build/packaging/layout.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "cmake --install"; }

echo "== layout"
program="$prefix/$program_dir/vandrel"
link="$prefix/$bin_dir/vandrel"
[ -x "$program" ] && [ -f "$program" ] || fail "no program at $program_dir/vandrel"
[ -x "$prefix/$program_dir/vandrel-cmd" ] || fail "no vandrel-cmd beside the program"
[ -L "$link" ] || fail "$bin_dir/vandrel is not a symbolic link"
case "$(readlink "$link")" in /*) fail "$bin_dir/vandrel points to an absolute path";; esac
[ "$(readlink -f "$link")" = "$(readlink -f "$program")" ] || fail "$bin_dir/vandrel does not lead to the program"
for size in ${icon_sizes//;/ }; do
  png="$prefix/$data_dir/icons/hicolor/${size}x${size}/apps/vandrel.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # PNG signature, then the width and height in the IHDR chunk.
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims"
done
[ -f "$prefix/$man_dir/man1/vandrel.1.gz" ] && gzip -t "$prefix/$man_dir/man1/vandrel.1.gz" || fail "manual page"
[ -s "$prefix/$data_dir/doc/vandrel/copyright" ] || fail "no copyright file"

echo "== a source install holds no Debian-only files"
for debian_only in "$data_dir/lintian" "$data_dir/doc/vandrel/changelog.Debian.gz"; do
  [ ! -e "$prefix/$debian_only" ] || fail "$debian_only belongs to the Debian package only"
done

echo "== an incomplete build installs nothing"
# Configured as scripts/run.sh configures build/, but not built: the
# installation stops before it has copied anything.
unbuilt="$tmp/unbuilt"
"$cmake" -S "$source_dir" -B "$unbuilt" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_BUILD_TESTS=OFF >"$tmp/unbuilt.log" 2>&1 \
  || { cat "$tmp/unbuilt.log"; fail "configuring the unbuilt tree"; }
if "$cmake" --install "$unbuilt" --prefix "$tmp/half" >"$tmp/half.log" 2>&1; then
  fail "an unbuilt tree was installed"
fi
grep -q "cmake --build" "$tmp/half.log" || { cat "$tmp/half.log"; fail "the failed install does not say how to build"; }
[ ! -e "$tmp/half" ] || fail "an incomplete build left files in the prefix: $(find "$tmp/half" -mindepth 1)"
rm -rf "$unbuilt"

echo "== desktop entry and metadata"
desktop="$prefix/$data_dir/applications/vandrel.desktop"
metainfo="$prefix/$data_dir/metainfo/$app_id.metainfo.xml"
"$desktop_file_validate" "$desktop" || fail "desktop-file-validate"
"$appstreamcli" validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qx 'Exec=vandrel %f' "$desktop" || fail "Exec must start vandrel with at most one file"
grep -qx 'Icon=vandrel' "$desktop" || fail "Icon must name the installed icon"
[ -x "$prefix/$bin_dir/$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")" ] || fail "Exec names no installed command"
mime="$prefix/$data_dir/mime/packages/$app_id.xml"
xmllint --noout "$mime" || fail "the set's MIME type is no well-formed XML"
grep -qx 'MimeType=application/x-vandrel-set;' "$desktop" || fail "the desktop entry does not open sets"
grep -q '<glob pattern="\*.vandrel.zip"' "$mime" || fail "the MIME type does not match sets by name"
# The type is known once the database is updated: a set is told apart from a plain zip.
mkdir -p "$tmp/mime-db/mime" && cp -r "$prefix/$data_dir/mime/packages" "$tmp/mime-db/mime/"
update-mime-database "$tmp/mime-db/mime" >/dev/null 2>&1 || fail "update-mime-database"
grep -q '^application/x-vandrel-set:\*\.vandrel\.zip' "$tmp/mime-db/mime/globs" || fail "the set's glob is not in the database"
grep -q "<launchable type=\"desktop-id\">vandrel.desktop</launchable>" "$metainfo" || fail "metadata names another desktop entry"

export QT_QPA_PLATFORM=offscreen
unset QT_PLUGIN_PATH QT_QPA_GENERIC_PLUGINS XDELTA

echo "== the installed program starts and stays up"
mkdir -m 700 "$tmp/t0"
TMPDIR="$tmp/t0" "$link" >"$tmp/start.log" 2>&1 &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null || { cat "$tmp/start.log"; fail "the program ended by itself"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 143 ] || { cat "$tmp/start.log"; fail "exit status $status after SIGTERM, expected 143"; }

# Runs the installed program through the command on the PATH with the steps of
# $1, in a work folder of its own; prints the driver's report.
drive() {
  local request=$1 temp=$2
  mkdir -m 700 "$temp"
  local status=0
  TMPDIR="$temp" QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS="vandreldriver:$request" \
    "$link" >"$request.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$request.log" "$request.report" >&2; fail "exit status $status"; }
  cat "$request.report"
}

data="$tmp/数据 files"
mkdir "$data"
head -c 1048576 /dev/urandom >"$data/old.iso"
cp "$data/old.iso" "$data/new.iso"
printf 'a changed block' | dd of="$data/new.iso" bs=1 seek=300000 conv=notrunc status=none
head -c 5000 /dev/urandom >>"$data/new.iso"
head -c 1048576 /dev/urandom >"$data/other.iso"
cp "$data/old.iso" "$tmp/old.copy"
cp "$data/new.iso" "$tmp/new.copy"
T=$'\t'

echo "== a patch made and applied through the window, built-in encoder"
printf '%s\n' \
  "status" \
  "drop${T}makeOriginalField${T}$data/old.iso" \
  "drop${T}makeTargetField${T}$data/new.iso" \
  "read${T}makePatchField" \
  "click${T}makePatchButton" \
  "read${T}makePatchField" \
  "page${T}1" \
  "drop${T}applyOriginalField${T}$data/old.iso" \
  "drop${T}applyPatchField${T}$data/new.iso-old.iso.delta" \
  "read${T}applyOutputField" \
  "set${T}applyOutputField${T}$data/rebuilt.iso" \
  "click${T}applyPatchButton" \
  "drop${T}applyOriginalField${T}$data/other.iso" \
  "drop${T}applyPatchField${T}$data/new.iso-old.iso.delta" \
  "set${T}applyOutputField${T}$data/wrong.iso" \
  "click${T}applyPatchButton" \
  "close" >"$tmp/built-in"
report=$(drive "$tmp/built-in" "$tmp/t1")
printf '%s\n' "$report"
expected=$(printf '%s\n' \
  "status${T}使用内置： xdelta3.0" \
  "makePatchField${T}$data/new.iso-old.iso.delta" \
  "box${T}信息${T}$data/new.iso-old.iso.delta 补丁制作成功" \
  "makePatchField${T}" \
  "applyOutputField${T}$data/new.iso" \
  "box${T}信息${T}$data/rebuilt.iso 应用补丁成功！")
[ "$(printf '%s\n' "$report" | head -n 6)" = "$expected" ] || fail "report differs from: $expected"
# The wrong original: the patch's digests tell before anything is decoded,
# and name the original it was made from.
printf '%s\n' "$report" | sed -n 7,8p | tr '\n' '|' |
  grep -qF "box${T}  提示${T}$data/other.iso 不是制作该补丁时所用的原始文件|该补丁需要的原始文件：「old.iso」|" \
  || fail "no notice of the wrong original"
[ "$(printf '%s\n' "$report" | sed -n 9p)" = closed ] || fail "the window was not closed last"
cmp "$data/rebuilt.iso" "$tmp/new.copy" || fail "the rebuilt file differs from the target"
cmp "$data/old.iso" "$tmp/old.copy" && cmp "$data/new.iso" "$tmp/new.copy" || fail "an input was changed"
"$xdelta3" -f -d -s "$data/old.iso" "$data/new.iso-old.iso.delta" "$tmp/by-stock.iso"
cmp "$tmp/by-stock.iso" "$tmp/new.copy" || fail "the stock xdelta3 reads the patch differently"

echo "== a file-size limit below the encoder's size: an error box, not the end of the program"
printf '%s\n' \
  "set${T}makeOriginalField${T}$data/old.iso" \
  "set${T}makeTargetField${T}$data/new.iso" \
  "set${T}makePatchField${T}$data/limited.delta" \
  "click${T}makePatchButton" \
  "read${T}makePatchField" \
  "close" >"$tmp/limited"
report=$( (ulimit -f 64 && drive "$tmp/limited" "$tmp/t3") )
printf '%s\n' "$report"
expected=$(printf '%s\n' \
  "box${T}Vandrel${T}Stream write error." \
  "makePatchField${T}$data/limited.delta" \
  "closed")
[ "$report" = "$expected" ] || fail "report differs from: $expected"

echo "== an external Xdelta.exe in the program folder"
# A wrapper that leaves a mark, so the test sees which encoder ran.
printf '#!/bin/sh\necho "$*" >>"%s"\nexec "%s" "$@"\n' "$tmp/external-ran" "$xdelta3" >"$prefix/$program_dir/Xdelta.exe"
chmod 755 "$prefix/$program_dir/Xdelta.exe"
rm -f "$data/rebuilt.iso" "$data/new.iso-old.iso.delta"
printf '%s\n' \
  "status" \
  "set${T}makeOriginalField${T}$data/old.iso" \
  "set${T}makeTargetField${T}$data/new.iso" \
  "set${T}makePatchField${T}$data/ext.delta" \
  "click${T}makePatchButton" \
  "page${T}1" \
  "set${T}applyOriginalField${T}$data/old.iso" \
  "set${T}applyPatchField${T}$data/ext.delta" \
  "set${T}applyOutputField${T}$data/rebuilt.iso" \
  "click${T}applyPatchButton" \
  "close" >"$tmp/external"
report=$(drive "$tmp/external" "$tmp/t2")
printf '%s\n' "$report"
expected=$(printf '%s\n' \
  "status${T}使用外置：Xdelta.exe" \
  "box${T}信息${T}$data/ext.delta 补丁制作成功" \
  "box${T}信息${T}$data/rebuilt.iso 应用补丁成功！" \
  "closed")
[ "$report" = "$expected" ] || fail "report differs from: $expected"
cmp "$data/rebuilt.iso" "$tmp/new.copy" || fail "the rebuilt file differs from the target"
# The make job runs it for the patch, the apply once; the patch's trial is
# the built-in decoder's, never the program's that made the patch.
[ "$(cut -d' ' -f2 "$tmp/external-ran" | tr '\n' ' ')" = "-e -d " ] || fail "the external encoder did not run for exactly the jobs' own steps"

echo "== Chinese boxes and file dialogs; dialogs open in the chosen folders; nothing stored"
# A home and a configuration folder of the test's own: Qt's file dialog would
# keep its state in \$XDG_CONFIG_HOME/QtProject.conf.
home="$tmp/home"
mkdir -p "$home/.config"
rm -f "$data/picked.delta"
printf '%s\n' \
  "buttons" \
  "browse${T}makeOriginalBrowse${T}$data/old.iso" \
  "browse${T}makeTargetBrowse${T}" \
  "browse${T}makeTargetBrowse${T}$data/new.iso" \
  "set${T}makePatchField${T}$data/picked.delta" \
  "click${T}makePatchButton" \
  "page${T}1" \
  "browse${T}applyOutputBrowse${T}" \
  "close" >"$tmp/dialogs"
report=$(export HOME="$home" XDG_CONFIG_HOME="$home/.config"; unset QT_QPA_PLATFORMTHEME; drive "$tmp/dialogs" "$tmp/t4")
printf '%s\n' "$report"
expected=$(printf '%s\n' \
  "filedialog${T}$home${T}打开(&O),取消" \
  "filedialog${T}$data${T}打开(&O),取消" \
  "filedialog${T}$data${T}打开(&O),取消" \
  "box${T}信息${T}$data/picked.delta 补丁制作成功${T}确定" \
  "filedialog${T}$data${T}打开(&O),取消" \
  "closed")
[ "$report" = "$expected" ] || fail "report differs from: $expected"
stored=$(find "$home" -mindepth 1 ! -path "$home/.config")
[ -z "$stored" ] || fail "files were stored: $stored"

echo "PASS"
