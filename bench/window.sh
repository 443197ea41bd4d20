#!/bin/bash
# Times the window program's full scan, from the click on Start to the
# summary box, beside tovekscan.exe at its default and at -j1 on the same
# drives in the same Wine server, and checks that all counted the same. See
# bench/README.md.
#
#   bash bench/window.sh [--runs N] [--cold] [--arch win32|win64]
#
# --cold empties the system's caches before each timed scan (root only).
# --arch picks the build: the 32-bit one where this machine runs 32-bit
# programs, else the 64-bit one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export LC_ALL=C

usage() { echo "usage: bash bench/window.sh [--runs N] [--cold] [--arch win32|win64]"; }
runs=3
temperature=warm
arch=
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --runs=*) runs=${1#*=}; shift ;;
    --arch) arch=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --arch=*) arch=${1#*=}; shift ;;
    --cold) temperature=cold; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
jobs=${TOVEK_JOBS:-2}
say() { echo "bench: $*" >&2; }
if [ "$temperature" = cold ] && [ ! -w /proc/sys/vm/drop_caches ]; then
    echo "bench: --cold empties the caches through /proc/sys/vm/drop_caches: run it as root" >&2
    exit 2
fi

bash scripts/setup.sh
. scripts/wine-arch.sh
if [ -z "$arch" ]; then
    if tovek_wine32_runs; then arch=win32; else arch=win64; fi
fi
case $arch in
win32) preset=windows ;;
win64) preset=windows64 ;;
*) usage >&2; exit 2 ;;
esac
say "the $(tovek_preset_title "$preset") build, $temperature"
say "building the window program, tovekscan.exe and the driver"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target singleclean tovekscan window_bench_driver -j "$jobs" >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native --target make_samples -j "$jobs" >/dev/null
bench=$root/build/bench
mkdir -p "$bench"
if [ ! -x "$bench/make_tree" ] || [ bench/make_tree.cpp -nt "$bench/make_tree" ]; then
    g++ -std=c++20 -O2 -Wall -Wextra -Wconversion -I . -o "$bench/make_tree" bench/make_tree.cpp
fi

# A prefix of the bench's own for each architecture: C: is the prefix's
# drive, E: an empty removable drive, F: the tree; A: and the CD-ROM drive D:
# are never scanned.
state=$root/build/bench-window
[ "$arch" = win32 ] || state=$root/build/bench-window-$arch

. scripts/wine-env.sh "$state" "$arch"
tree=$state/drives/f/tree
sources=()
for folder in /usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine /usr/i686-w64-mingw32 /usr/x86_64-w64-mingw32; do
    [ -d "$folder" ] && sources+=("$folder")
done
stamp="$(cat bench/make_tree.cpp tests/support/split_mix.h | sha256sum | cut -d' ' -f1) $(find "${sources[@]}" -printf '%P %s %T@\n' |
    sort | sha256sum | cut -d' ' -f1)"
if [ ! -f "$tree.stamp" ] || [ "$(cat "$tree.stamp")" != "$stamp" ]; then
    say "writing the tree of drive F: (once; later runs reuse it)"
    rm -rf "$tree" "$tree.stamp"
    "$bench/make_tree" window "$tree" "$state/planted" "${sources[@]}" >&2
    echo "$stamp" >"$tree.stamp"
fi
rm -rf "${state:?}/drives/e/"* "${state:?}/drives/d/"*
rm -rf "$WINEPREFIX/drive_c/tovek"
mkdir -p "$WINEPREFIX/drive_c/tovek"
cp "build/$preset/app/singleclean.exe" "build/$preset/tovekscan/tovekscan.exe" \
    "build/$preset/bench/window_bench_driver.exe" "$WINEPREFIX/drive_c/tovek/"

# The pinned part: the X server, the Wine server and every program share
# processor 1. On these machines a wake-up across processors costs tens of
# microseconds, which every call into the Wine server pays; unpinned, the
# same scans take several times longer and vary from run to run. Threads on
# one processor still keep several reads in flight on a cold disk.
say "timing $runs runs of each, pinned to one processor"
taskset -c 1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash bench/window_runs.sh "$state" "$arch" "$runs" "$tree" "$temperature" >"$state/results"

# --- the figures ------------------------------------------------------------
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_median() { awk -v name="$1" -v field="$2" '$1 == name { print $field }' "$state/results" | median; }
window_s=$(column_median window 3)
scanner_s=$(column_median tovekscan 3)
single_s=$(column_median tovekscan-j1 3)
answer_ms=$(awk '$1 == "window" { print $5 }' "$state/results" | sort -n | tail -n 1)
window_summary=$(awk '$1 == "window" { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print; exit }' "$state/results")
read -r w_scanned w_found w_repaired w_failed < <(printf '%s\n' "$window_summary" |
    sed 's/[^0-9]\+/ /g; s/^ //')
scanner_counts() {
    awk -v name="$1" '$1 == name { print $6; exit }' "$state/results" |
        sed -n 's/.*"scanned":\([0-9]*\),"infected":\([0-9]*\),"repaired":\([0-9]*\),"failed":\([0-9]*\).*/\1 \2 \3 \4/p'
}
read -r t_scanned t_found t_repaired t_failed < <(scanner_counts tovekscan)
read -r s_scanned s_found s_repaired s_failed < <(scanner_counts tovekscan-j1)

echo
echo "Every run, in order (seconds, Wine server context switches, longest answer of the window in ms, summary):"
cat "$state/results"
echo
echo "$(tovek_preset_title "$preset"), $temperature cache, $runs runs, pinned to one processor"
printf '%-30s %10s %12s %14s %12s\n' "" "median s" "files/s" "server wakes" "wakes/file"
row() { # row TITLE NAME SECONDS SCANNED
    printf '%-30s %10.3f %12.0f %14d %12.1f\n' "$1" "$3" \
        "$(awk -v n="$4" -v s="$3" 'BEGIN { print n / s }')" "$(column_median "$2" 4)" \
        "$(awk -v n="$4" -v s="$(column_median "$2" 4)" 'BEGIN { print s / n }')"
}
row "window program, full scan" window "$window_s" "$w_scanned"
row "tovekscan.exe --repair" tovekscan "$scanner_s" "$t_scanned"
row "tovekscan.exe -j1 --repair" tovekscan-j1 "$single_s" "$s_scanned"
echo
target=1.2
[ "$temperature" = cold ] && target=1.1
echo "window / tovekscan.exe: $(awk -v a="$window_s" -v b="$scanner_s" 'BEGIN { printf "%.2f", a / b }') times the time ($temperature target: at most $target)"
echo "window / tovekscan.exe -j1: $(awk -v a="$window_s" -v b="$single_s" 'BEGIN { printf "%.2f", a / b }') times the time"
echo "longest wait for the window to answer during a scan: ${answer_ms} ms"
echo "window summary:           scanned $w_scanned, found $w_found, repaired $w_repaired, failed $w_failed"
echo "tovekscan summary:        scanned $t_scanned, found $t_found, repaired $t_repaired, failed $t_failed"
echo "tovekscan -j1 summary:    scanned $s_scanned, found $s_found, repaired $s_repaired, failed $s_failed"
if [ "$w_scanned $w_found $w_repaired $w_failed" != "$t_scanned $t_found $t_repaired $t_failed" ] ||
    [ "$t_scanned $t_found $t_repaired $t_failed" != "$s_scanned $s_found $s_repaired $s_failed" ]; then
    echo "bench: the programs counted differently" >&2
    exit 1
fi
echo "the counts agree"
