#!/bin/bash
# Times the window program's full scan, from the click on Start to the
# summary box, beside tovekscan.exe -j1 on the same drives in the same Wine
# server, and checks that both counted the same. See bench/README.md.
#
#   bash bench/window.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export LC_ALL=C

usage() { echo "usage: bash bench/window.sh [--runs N]"; }
runs=3
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --runs=*) runs=${1#*=}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
jobs=${TOVEK_JOBS:-2}
say() { echo "bench: $*" >&2; }

bash scripts/setup.sh
say "building the window program, tovekscan.exe and the driver"
cmake --preset windows >/dev/null
cmake --build --preset windows --target singleclean tovekscan window_bench_driver -j "$jobs" >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native --target make_samples -j "$jobs" >/dev/null
bench=$root/build/bench
mkdir -p "$bench"
if [ ! -x "$bench/make_tree" ] || [ bench/make_tree.cpp -nt "$bench/make_tree" ]; then
    g++ -std=c++20 -O2 -Wall -Wextra -Wconversion -I . -o "$bench/make_tree" bench/make_tree.cpp
fi

# A prefix of the bench's own: C: is the prefix's drive, E: an empty
# removable drive, F: the tree; A: and the CD-ROM drive D: are never scanned.
state=$root/build/bench-window

. scripts/wine-env.sh "$state"
tree=$state/drives/f/tree
sources=(/usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine /usr/i686-w64-mingw32 /usr/x86_64-w64-mingw32)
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
cp build/windows/app/singleclean.exe build/windows/tovekscan/tovekscan.exe \
    build/windows/bench/window_bench_driver.exe "$WINEPREFIX/drive_c/tovek/"

# The pinned part: the X server, the Wine server and every program share
# processor 1. On these machines a wake-up across processors costs tens of
# microseconds, which every call into the Wine server pays; unpinned, the
# same scans take several times longer and vary from run to run.
say "timing $runs runs of each, pinned to one processor"
taskset -c 1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash bench/window_runs.sh "$state" "$runs" "$tree" >"$state/results"

# --- the figures ------------------------------------------------------------
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
window_s=$(awk '$1 == "window" { print $3 }' "$state/results" | median)
scanner_s=$(awk '$1 == "tovekscan" { print $3 }' "$state/results" | median)
window_switches=$(awk '$1 == "window" { print $4 }' "$state/results" | median)
scanner_switches=$(awk '$1 == "tovekscan" { print $4 }' "$state/results" | median)
answer_ms=$(awk '$1 == "window" { print $5 }' "$state/results" | sort -n | tail -n 1)
window_summary=$(awk '$1 == "window" { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print; exit }' "$state/results")
scanner_summary=$(awk '$1 == "tovekscan" { print $6; exit }' "$state/results")
read -r w_scanned w_found w_repaired w_failed < <(printf '%s\n' "$window_summary" |
    sed 's/[^0-9]\+/ /g; s/^ //')
read -r t_scanned t_found t_repaired t_failed < <(printf '%s\n' "$scanner_summary" |
    sed -n 's/.*"scanned":\([0-9]*\),"infected":\([0-9]*\),"repaired":\([0-9]*\),"failed":\([0-9]*\).*/\1 \2 \3 \4/p')

echo
echo "Every run, in order (seconds, Wine server context switches, longest answer of the window in ms, summary):"
cat "$state/results"
echo
printf '%-28s %10s %12s %14s %12s\n' "" "median s" "files/s" "server wakes" "wakes/file"
printf '%-28s %10.3f %12.0f %14d %12.1f\n' "window program, full scan" "$window_s" \
    "$(awk -v n="$w_scanned" -v s="$window_s" 'BEGIN { print n / s }')" "$window_switches" \
    "$(awk -v n="$w_scanned" -v s="$window_switches" 'BEGIN { print s / n }')"
printf '%-28s %10.3f %12.0f %14d %12.1f\n' "tovekscan.exe -j1 --repair" "$scanner_s" \
    "$(awk -v n="$t_scanned" -v s="$scanner_s" 'BEGIN { print n / s }')" "$scanner_switches" \
    "$(awk -v n="$t_scanned" -v s="$scanner_switches" 'BEGIN { print s / n }')"
echo
echo "window / tovekscan.exe -j1: $(awk -v a="$window_s" -v b="$scanner_s" 'BEGIN { printf "%.2f", a / b }') times the time"
echo "longest wait for the window to answer during a scan: ${answer_ms} ms"
echo "window summary:    scanned $w_scanned, found $w_found, repaired $w_repaired, failed $w_failed"
echo "tovekscan summary: scanned $t_scanned, found $t_found, repaired $t_repaired, failed $t_failed"
if [ "$w_scanned $w_found $w_repaired $w_failed" != "$t_scanned $t_found $t_repaired $t_failed" ]; then
    echo "bench: the two programs counted differently" >&2
    exit 1
fi
echo "the counts agree"
