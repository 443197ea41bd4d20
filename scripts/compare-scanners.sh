#!/bin/bash
# End to end, for both scanners (the native build and the Windows build under
# Wine): over many generated images, detection reports what the reference
# rules find and writes nothing; repair leaves exactly the bytes the rules
# define; standard output holds nothing but the JSON lines. Then the real
# executables that Wine and mingw-w64 install are all reported clean and left
# untouched. TOVEK_WINDOWS_BUILD names the Windows build (build/windows by
# default) and TOVEK_WINE_ARCH the prefix it runs in (win32 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
native_build=${TOVEK_NATIVE_BUILD:-build/native-asan}
native="$root/$native_build/tovekscan/tovekscan"
samples="$root/$native_build/samples/make_samples"
windows_build="$root/${TOVEK_WINDOWS_BUILD:-build/windows}"
windows="$windows_build/tovekscan/tovekscan.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$samples" cases "$work/cases"

# scan NAME MODE COMMAND...: runs a scanner over a fresh copy of the cases
# and verifies its output and the bytes it left.
scan() {
    local name=$1 mode=$2 tree=$3
    shift 3
    local status=0
    "$@" >"$work/$name.jsonl" 2>"$work/$name.err" || status=$?
    if [ "$status" -ne 1 ]; then
        echo "$name: exit status $status, expected 1 (infected files found)" >&2
        cat "$work/$name.err" >&2
        return 1
    fi
    "$samples" verify "$work/cases" "$mode" "$work/$name.jsonl" "$tree" | sed "s/^/$name: /"
}

for mode in detect repair; do
    flag=()
    [ "$mode" = repair ] && flag=(--repair)
    cp -a "$work/cases/input" "$work/native-$mode"
    scan "native-$mode" "$mode" "$work/native-$mode" "$native" "${flag[@]}" --json "$work/native-$mode"
done

. scripts/wine-env.sh "$windows_build/wine"
drive_f="$windows_build/wine/drives/f"
for mode in detect repair; do
    flag=()
    [ "$mode" = repair ] && flag=(--repair)
    tree="$drive_f/compare-$mode"
    rm -rf "$tree"
    cp -a "$work/cases/input" "$tree"
    scan "windows-$mode" "$mode" "$tree" wine "$windows" "${flag[@]}" --json "F:\\compare-$mode"
    rm -rf "$tree"
done

# The two scanners report the same files in the same order.
for mode in detect repair; do
    diff <(sed 's|"path":"[^"]*[/\\]|"path":"|' "$work/native-$mode.jsonl") \
         <(sed 's|"path":"[^"]*[/\\]|"path":"|' "$work/windows-$mode.jsonl") >/dev/null ||
        { echo "native and Windows reports differ ($mode)" >&2; exit 1; }
done
echo "native and Windows scanners agree"

# Real executables: every file below these folders is checked, none may be
# reported, none may change.
real=(/usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine /usr/i686-w64-mingw32 /usr/x86_64-w64-mingw32)
listing() { find "${real[@]}" -type f -printf '%p %s %T@\n' | sort; }
listing >"$work/before"
status=0
"$native" --json "${real[@]}" >"$work/real.jsonl" || status=$?
listing >"$work/after"
if [ "$status" -ne 0 ] || [ "$(wc -l <"$work/real.jsonl")" -ne 1 ]; then
    echo "real executables: exit status $status" >&2
    head -n 20 "$work/real.jsonl" >&2
    exit 1
fi
cmp -s "$work/before" "$work/after" || { echo "real executables changed" >&2; exit 1; }
echo "real executables, native: $(cat "$work/real.jsonl")"

ln -sfn /usr/lib/i386-linux-gnu/wine "$WINEPREFIX/dosdevices/g:"
status=0
wine "$windows" --json 'G:\' >"$work/real-windows.jsonl" 2>/dev/null || status=$?
rm -f "$WINEPREFIX/dosdevices/g:"
if [ "$status" -ne 0 ] || [ "$(wc -l <"$work/real-windows.jsonl")" -ne 1 ]; then
    echo "real executables under Wine: exit status $status" >&2
    head -n 20 "$work/real-windows.jsonl" >&2
    exit 1
fi
echo "real executables, Windows build: $(cat "$work/real-windows.jsonl")"
