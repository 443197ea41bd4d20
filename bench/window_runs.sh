#!/bin/bash
# window_runs.sh STATE RUNS TREE: the timed part of bench/window.sh, run on
# one processor with its own X display. Prints a line a run:
#     window N SECONDS SERVER-WAKES LONGEST-ANSWER-MS SUMMARY
#     tovekscan N SECONDS SERVER-WAKES - SUMMARY-JSON
# The window program's wakes are counted by the driver, from the click on
# Start to the summary; tovekscan's are those of the whole command less
# those of the same command over an empty drive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=$1 runs=$2 tree=$3
. "$root/scripts/wine-env.sh" "$state"
make_samples=$root/build/native/samples/make_samples
say() { echo "bench: $*" >&2; }

wineserver -p
wine cmd /c exit >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
# The server of this prefix: other prefixes may have servers of their own.
server=
for pid in $(pgrep wineserver); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
        server=$pid
    fi
done
[ -n "$server" ] || { say "cannot find the Wine server"; exit 1; }
# Context switches of the server: how often it was woken.
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$server/status"; }

# 40 infected files, one of them unrepairable, written anew before every
# run: both programs repair them, and the window program recycles one.
fresh_samples() {
    rm -rf "$tree/samples" "$XDG_DATA_HOME/Trash"
    "$make_samples" demo "$tree/samples/demo" >/dev/null
    mkdir -p "$tree/samples/copies"
    for n in $(seq 37); do
        cp "$tree/samples/demo/infected.exe" "$tree/samples/copies/infected-$n.exe"
    done
}

cd "$WINEPREFIX/drive_c/tovek"
fresh_samples
say "reading the drives once"
wine tovekscan.exe -j1 --json 'C:\' 'E:\' 'F:\' >/dev/null 2>&1 || true
before=$(switches)
wine tovekscan.exe -j1 --repair --json 'E:\' >/dev/null 2>&1 || true
startup=$(($(switches) - before))

for run in $(seq "$runs"); do
    fresh_samples
    wine 'C:\tovek\singleclean.exe' &
    program=$!
    TOVEK_SERVER_PID=$server wine 'C:\tovek\window_bench_driver.exe' >"$state/window.out" ||
        { cat "$state/window.out" >&2; exit 1; }
    wait "$program" || true
    value() { sed -n "s/^$1: //p" "$state/window.out"; }
    echo "window $run $(value seconds) $(value 'server wakes') $(value 'longest answer ms') $(value summary)"
    say "the window's longest answer came $(value 'longest answer at s') s after Start"

    fresh_samples
    before=$(switches)
    start=$EPOCHREALTIME
    wine tovekscan.exe -j1 --repair --json 'C:\' 'E:\' 'F:\' >"$state/tovekscan.out" 2>"$state/tovekscan.err" || true
    end=$EPOCHREALTIME
    after=$(switches)
    echo "tovekscan $run $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $((after - before - startup)) - $(tail -n 1 "$state/tovekscan.out")"
done
