#!/bin/bash
# Installs what is missing, builds the Linux and the Windows presets, shows
# the command-line scanner on a generated demo folder and on a generated
# Windows that is not running (as a rescue system mounts it), then starts
# the window program under Wine in a prefix of its own whose drive F: holds
# synthetic infected files and a demo Delphi installation with a tampered
# library, in a Chinese locale as a Chinese Windows user would run it: press
# Start and watch the tool do its job.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TOVEK_JOBS:-2}

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
# The 32-bit window program is the one people download; where this machine's
# kernel cannot run 32-bit programs, the 64-bit build is shown instead.
. scripts/wine-arch.sh
if tovek_wine32_runs; then
    preset=windows
else
    preset=windows64
    echo "== This machine cannot run 32-bit programs ($(tovek_wine32_failure)):" \
        "showing the 64-bit window program under 64-bit Wine"
fi
arch=$(tovek_preset_arch "$preset")
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" >/dev/null

demo="$root/build/demo"
rm -rf "$demo"
build/native/samples/make_samples demo "$demo"
echo "== tovekscan $demo (detection only; the window program below repairs)"
build/native/tovekscan/tovekscan "$demo" || true
echo

# A 64-bit Windows that is not running: its system drive (with the SOFTWARE
# hive and a tampered Delphi library) and a second drive D:.
offline="$root/build/demo-offline"
rm -rf "$offline"
build/native/samples/make_samples offline "$offline"
echo "== tovekscan --windows-root $offline/c --drive D=$offline/d (nothing is written)"
build/native/tovekscan/tovekscan --windows-root "$offline/c" --drive "D=$offline/d" || true
echo
echo "== the same with --repair --json"
build/native/tovekscan/tovekscan --repair --json --windows-root "$offline/c" --drive "D=$offline/d" || true
echo

# The window program's own prefix: F: is the demo drive.
state="$root/build/demo-wine-$arch"
. scripts/wine-env.sh "$state" "$arch"
drive_f="$state/drives/f"
rm -rf "${drive_f:?}"/*
build/native/samples/make_samples demo "$drive_f/demo"
# A Chinese folder and file name, as a Chinese user's disk holds them.
mkdir -p "$drive_f/demo/下载"
cp "$drive_f/demo/infected.exe" "$drive_f/demo/下载/安装程序.exe"
mkdir -p "$drive_f/Borland/Delphi7/Lib"
printf 'tampered unit' >"$drive_f/Borland/Delphi7/Lib/SysConst.dcu"
printf 'original unit' >"$drive_f/Borland/Delphi7/Lib/sysconst.bak"
wine reg add 'HKLM\SOFTWARE\Borland\Delphi\7.0' /v RootDir /t REG_SZ /d 'F:\Borland\Delphi7' /f \
    "${tovek_reg_delphi_view[@]}" >/dev/null 2>&1
mkdir -p "$WINEPREFIX/drive_c/Tovek"
cp "build/$preset/app/singleclean.exe" "$WINEPREFIX/drive_c/Tovek/"

if [ -z "${DISPLAY:-}" ]; then
    cat <<HELP
== No display here, so the window cannot be shown.
The prefix is ready ($state). To see the window:
  - from a desktop session (or ssh -X):   DISPLAY=:0 bash scripts/start.sh
  - on a virtual display, with a screenshot:
        Xvfb :99 -screen 0 1280x1024x24 & DISPLAY=:99 bash scripts/start.sh &
        sleep 10; DISPLAY=:99 import -window root window.png
The README shows screenshots of the window, idle and after a scan.
HELP
    exit 0
fi
echo "== Starting the window program under Wine, as on a Chinese Windows: press Start (F: holds the demo files)"
cd "$WINEPREFIX/drive_c/Tovek"
tovek_wine_chinese wine 'C:\Tovek\singleclean.exe'
wineserver -k 2>/dev/null || true
