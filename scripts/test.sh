#!/bin/bash
# Installs what is missing, builds every preset and runs every test: natively
# under AddressSanitizer and UBSan, the Windows build under Wine, and the
# fuzzer for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TOVEK_JOBS:-2}
fuzz_seconds=${TOVEK_FUZZ_SECONDS:-60}

bash scripts/setup.sh

echo "== native (AddressSanitizer, UBSan)"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    scripts/without-root-bypass.sh ctest --preset native-asan -j "$jobs"

echo "== Windows (mingw-w64 i686, under Wine, windows on a virtual X display)"
# The test executables run in one warm Wine server on one display: a cold
# start per executable costs seconds.
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
    set -euo pipefail
    . scripts/wine-env.sh "$1"
    # The Wine server opens the files for its programs: it too runs without
    # root'"'"'s bypass of file permissions, so that read-only means read-only.
    scripts/without-root-bypass.sh wineserver -p 2>/dev/null || true
    scripts/without-root-bypass.sh wine cmd /c exit >/dev/null 2>&1 || true
    trap "wineserver -k 2>/dev/null || true" EXIT
    cmake --preset windows -DTOVEK_WINE_STATE="$1" >/dev/null
    cmake --build --preset windows -j "$2"
    scripts/without-root-bypass.sh ctest --preset windows
' windows-tests "$root/build/windows/wine" "$jobs"

echo "== the native and Windows scanners agree"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash scripts/compare-scanners.sh

echo "== the Windows release is the same, byte for byte, from two clones"
# Clones of the last commit (what a release is built from) in folders of
# different names and depths, so that a build path or a time that slips
# into a file shows as a difference. The other steps' build folders stay
# untouched.
reproducible=$(mktemp -d /tmp/tovek-reproducible.XXXXXX)
trap 'rm -rf "$reproducible"' EXIT
for clone in first "second/deeper"; do
    git clone -q "$root" "$reproducible/$clone"
    TOVEK_JOBS=$jobs bash "$reproducible/$clone/scripts/release.sh" --windows-only >/dev/null
done
(
    cd "$reproducible/first"
    for file in dist/*-win32.zip build/release-windows/app/singleclean.exe \
        build/release-windows/tovekscan/tovekscan.exe; do
        cmp "$file" "$reproducible/second/deeper/$file"
        echo "same: $file"
    done
)
rm -rf "$reproducible"

echo "== fuzzing for ${fuzz_seconds}s"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh "$fuzz_seconds"
