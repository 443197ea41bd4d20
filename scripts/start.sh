#!/bin/bash
# Installs what is missing, builds the Linux and the Windows presets, and runs
# the scanner over a freshly generated demo folder of synthetic infected and
# clean files: first detection only, then with repair, natively and under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TOVEK_JOBS:-2}

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null

demo="$root/build/demo"
rm -rf "$demo"
build/native/samples/make_samples demo "$demo/linux"

echo "== tovekscan $demo/linux (detection only)"
build/native/tovekscan/tovekscan "$demo/linux" || true
echo
echo "== tovekscan --repair $demo/linux"
build/native/tovekscan/tovekscan --repair "$demo/linux" || true
echo
echo "== tovekscan --repair --json $demo/linux (again: nothing left to repair)"
build/native/tovekscan/tovekscan --repair --json "$demo/linux" || true

# The Windows build, in the project's own Wine prefix with the demo folder as D:.
. scripts/wine-env.sh "$root/build/windows/wine"
build/native/samples/make_samples demo "$demo/windows"
ln -sfn "$demo/windows" "$WINEPREFIX/dosdevices/d:"
echo
echo "== tovekscan.exe --repair D:\\ (Windows build under Wine)"
wine "$root/build/windows/tovekscan/tovekscan.exe" --repair 'D:\' || true
wineserver -k 2>/dev/null || true
