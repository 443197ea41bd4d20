#!/bin/bash
# window_runs.sh STATE ARCH RUNS TREE warm|cold: the timed part of
# bench/window.sh, run on one processor with its own X display. Prints
# lines a run:
#     window N SECONDS SERVER-WAKES LONGEST-ANSWER-MS SUMMARY
#     tovekscan N SECONDS SERVER-WAKES - SUMMARY-JSON       (its default -j)
#     tovekscan-j1 N SECONDS SERVER-WAKES - SUMMARY-JSON
# The window program's wakes are counted by the driver, from the click on
# Start to the summary; tovekscan's are those of the whole command less
# those of the same command over an empty drive. Cold, the system's caches
# are emptied before each timed scan, and Wine's own files read again, so
# that what is cold is what is scanned.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
state=$1 arch=$2 runs=$3 tree=$4 temperature=$5
. "$root/scripts/wine-env.sh" "$state" "$arch"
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

empty_caches() {
    if [ "$temperature" = cold ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
        wine cmd /c exit >/dev/null 2>&1 || true
    fi
}

# scanner NAME RUN [OPTION...]: times tovekscan.exe over the drives.
scanner() {
    local name=$1 run=$2
    shift 2
    fresh_samples
    empty_caches
    local before after start end
    before=$(switches)
    start=$EPOCHREALTIME
    wine tovekscan.exe "$@" --repair --json 'C:\' 'E:\' 'F:\' >"$state/tovekscan.out" 2>"$state/tovekscan.err" || true
    end=$EPOCHREALTIME
    after=$(switches)
    echo "$name $run $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $((after - before - startup)) - $(tail -n 1 "$state/tovekscan.out")"
}

cd "$WINEPREFIX/drive_c/tovek"
fresh_samples
say "reading the drives once"
wine tovekscan.exe -j1 --json 'C:\' 'E:\' 'F:\' >/dev/null 2>&1 || true
before=$(switches)
wine tovekscan.exe -j1 --repair --json 'E:\' >/dev/null 2>&1 || true
startup=$(($(switches) - before))
ready=$WINEPREFIX/drive_c/tovek/ready

for run in $(seq "$runs"); do
    fresh_samples
    rm -f "$ready"
    wine 'C:\tovek\singleclean.exe' &
    program=$!
    ready_file=
    [ "$temperature" = cold ] && ready_file='C:\tovek\ready'
    TOVEK_SERVER_PID=$server TOVEK_DRIVER_READY=$ready_file wine 'C:\tovek\window_bench_driver.exe' >"$state/window.out" &
    driver=$!
    if [ "$temperature" = cold ]; then
        while [ ! -e "$ready" ] && kill -0 "$driver" 2>/dev/null; do sleep 0.05; done
        empty_caches
        rm -f "$ready"
    fi
    wait "$driver" || { cat "$state/window.out" >&2; exit 1; }
    wait "$program" || true
    value() { sed -n "s/^$1: //p" "$state/window.out"; }
    echo "window $run $(value seconds) $(value 'server wakes') $(value 'longest answer ms') $(value summary)"
    say "the window's longest answer came $(value 'longest answer at s') s after Start"

    scanner tovekscan "$run"
    scanner tovekscan-j1 "$run" -j1
done
