#!/bin/bash
# end_to_end.sh STATE BUILD PROGRAM DRIVER
#
# The shipped window program as a user meets it, in the project's Wine
# prefix: F: holds infected, unrepairable and clean files, the CD-ROM drive
# D: an infected file that must stay untouched, as must one in the recycle
# bin of F:'s root; an infected file lies 400 units deep; a Delphi installation
# has its library backup. A driver program clicks Start, answers the notice,
# reads the summary and the rows; then the bytes on disk, the recycle bin and
# the library file are checked. Screenshots go to BUILD/screenshots.
#
# The screen has TOVEK_WINE_DPI (96 when unset); at another DPI the
# screenshots' names end in -DPIdpi, and STATE must be a state folder of
# its own, since the DPI is a setting of the whole prefix.
set -euo pipefail
state=$1 build=$2 program=$3 driver=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/scripts/wine-env.sh" "$state"
dpi=${TOVEK_WINE_DPI:-96}
tovek_wine_dpi "$dpi"
shot_suffix=
if [ "$dpi" != 96 ]; then
    shot_suffix=-${dpi}dpi
fi

samples="$build/samples/make_samples.exe"
scanner="$build/tovekscan/tovekscan.exe"
drive_c="$WINEPREFIX/drive_c"
drive_d="$state/drives/d"
drive_f="$state/drives/f"
work=$(mktemp -d)
. "$(dirname "$0")/checks.sh"

cleanup() {
    rm -rf "$drive_f/e2e" "$drive_f/e2e-delphi" "$drive_f/\$Recycle.Bin" "$drive_d/e2e" "$drive_c/tovek" \
        "$drive_c/tovek-shots" "$work"
    wine reg delete 'HKLM\SOFTWARE\Borland' /f "${tovek_reg_delphi_view[@]}" >/dev/null 2>&1 || true
}
trap cleanup EXIT
cleanup
mkdir -p "$work"

wine "$samples" demo 'F:\e2e'
# A Chinese name through the whole way: listing, check, repair, row.
mkdir -p "$drive_f/e2e/下载"
cp "$drive_f/e2e/infected.exe" "$drive_f/e2e/下载/安装程序.exe"
# Deeper than the classic 260-unit limit: F:\e2e\deep, seven folders of 60
# letters, then deep.exe, 447 units in all.
deep_folder='F:\e2e\deep'
deep_host="$drive_f/e2e/deep"
for _ in 1 2 3 4 5 6 7; do
    deep_folder+="\\$(printf 'd%.0s' {1..60})"
    deep_host+="/$(printf 'd%.0s' {1..60})"
done
mkdir -p "$deep_host"
cp "$drive_f/e2e/infected.exe" "$deep_host/deep.exe"
# What the program itself sent to the recycle bin of a later Windows: never
# counted, never touched.
recycled="$drive_f/\$Recycle.Bin/S-1-5-21-1000/\$RE2E0A1.exe"
mkdir -p "$(dirname "$recycled")"
cp "$drive_f/e2e/infected.exe" "$recycled"
cp "$recycled" "$work/recycled-before"
wine "$samples" demo 'D:\e2e'
cp -a "$drive_d/e2e" "$work/cd-before"
mkdir -p "$drive_f/e2e-delphi/Lib"
printf 'tampered unit' >"$drive_f/e2e-delphi/Lib/SysConst.dcu"
printf 'original unit' >"$drive_f/e2e-delphi/Lib/sysconst.bak"
wine reg add 'HKLM\SOFTWARE\Borland\Delphi\7.0' /v RootDir /t REG_SZ /d 'F:\e2e-delphi' /f "${tovek_reg_delphi_view[@]}" >/dev/null 2>&1

mkdir -p "$drive_c/tovek" "$drive_c/tovek-shots"
cp "$program" "$drive_c/tovek/singleclean.exe"
# As a Chinese Windows user meets it: code page 936, Chinese buttons.
(cd "$drive_c/tovek" && tovek_wine_chinese wine 'C:\tovek\singleclean.exe') &
program_pid=$!
driver_status=0
wine "$driver" 'C:\tovek-shots' >"$work/driver.out" || driver_status=$?
wait "$program_pid" || true
cat "$work/driver.out"

check "the driver went through every step" test "$driver_status" -eq 0
check "the ready status before the scan" grep -qx 'status: 请 单 击 “开 始” 启 动 扫 描' "$work/driver.out"
check "the library notice" grep -qx 'notice: 发现本机Delphi程序文件被篡改！专杀已修复此文件。点击“确定”进行全盘文件扫描。' "$work/driver.out"
check "the summary counts five found, four repaired, one failed" \
    grep -qE '^summary: 完成！共扫描文件[0-9]+个，发现病毒5个，清除成功4个，失败1个。$' "$work/driver.out"
check "the finished status" grep -qx 'status: 扫描完成' "$work/driver.out"
check "the summary's button speaks Chinese" grep -qx 'summary button: 确定' "$work/driver.out"
grep '^row: ' "$work/driver.out" >"$work/rows" || true
printf '%s\n' \
    "row: deep.exe|清除成功|$deep_folder\\deep.exe" \
    'row: infected.exe|清除成功|F:\e2e\infected.exe' \
    'row: also-infected.dll|清除成功|F:\e2e\tools\nested\also-infected.dll' \
    'row: unrepairable.exe|清除失败已删至回收站|F:\e2e\tools\unrepairable.exe' \
    'row: 安装程序.exe|清除成功|F:\e2e\下载\安装程序.exe' >"$work/rows-expected"
check "the rows, in the order of the walk" cmp -s "$work/rows" "$work/rows-expected"

scan_status=0
wine "$scanner" --json 'F:\e2e' >"$work/after.jsonl" || scan_status=$?
check "nothing infected is left on F:" test "$scan_status" -eq 0
check "the unrepairable file has left its folder" test ! -e "$drive_f/e2e/tools/unrepairable.exe"
check "the unrepairable file is in the recycle bin" \
    grep -rqs "^Path=.*e2e/tools/unrepairable.exe$" "$XDG_DATA_HOME/Trash/info"
differs() { ! cmp -s "$1" "$2"; }
check "the file 447 units deep is repaired" differs "$deep_host/deep.exe" "$work/cd-before/infected.exe"
check "the recycle bin of F:'s root is untouched" cmp -s "$recycled" "$work/recycled-before"
check "the skipped archive is untouched" cmp -s "$drive_f/e2e/archive.rar" "$work/cd-before/archive.rar"
check "the CD-ROM drive is untouched" diff -r "$drive_d/e2e" "$work/cd-before"
check "the library unit is restored from its backup" \
    test "$(cat "$drive_f/e2e-delphi/Lib/SysConst.dcu")" = 'original unit'
check "the backup is gone" test ! -e "$drive_f/e2e-delphi/Lib/sysconst.bak"

mkdir -p "$build/screenshots"
for shot in disclaimer idle summary finished about; do
    if [ -f "$drive_c/tovek-shots/$shot.bmp" ]; then
        convert "$drive_c/tovek-shots/$shot.bmp" "$build/screenshots/$shot$shot_suffix.png"
    fi
done
check "screenshots were saved" test -f "$build/screenshots/finished$shot_suffix.png"

finish_checks
