#!/bin/bash
# Times tovekscan's detection pass beside two floors of the bench's own and
# three reference tools, all on one warm, generated tree, and checks that each
# tool flags exactly the files it should. With --cold the page cache is
# dropped before each run instead, and tovekscan runs at several thread
# counts beside the one-thread read floor. See bench/README.md.
#
#   bash bench/run.sh [--size small|large] [--runs N] [--cold]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# A decimal point in EPOCHREALTIME and awk, whatever the user's locale.
export LC_ALL=C

usage() { echo "usage: bash bench/run.sh [--size small|large] [--runs N] [--cold]"; }
size=small
runs=5
cold=false
while [ $# -gt 0 ]; do
    case $1 in
    --size) size=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --size=*) size=${1#*=}; shift ;;
    --runs) runs=${2:-}; shift 2 || { usage >&2; exit 2; } ;;
    --runs=*) runs=${1#*=}; shift ;;
    --cold) cold=true; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
case $size in small | large) ;; *) usage >&2; exit 2 ;; esac
[[ $runs =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
# A cold run drops the kernel's page cache, which only root may do.
if $cold && ! { [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; }; then
    echo "bench: --cold drops the page cache (/proc/sys/vm/drop_caches): run it as root, outside a container that hides it" >&2
    exit 2
fi

jobs=${TOVEK_JOBS:-2}
bench=$root/build/bench
tree=$bench/tree-$size
work=$bench/run-$size
signature='uses windows; var sc:array'
sources=(/usr/lib/i386-linux-gnu/wine /usr/lib/x86_64-linux-gnu/wine /usr/i686-w64-mingw32 /usr/x86_64-w64-mingw32)
say() { echo "bench: $*" >&2; }

# --- what the bench needs -------------------------------------------------
# The project's set-up brings the compilers, Wine and mingw-w64, whose
# programs and libraries fill the tree; the reference tools come on top.
bash scripts/setup.sh
missing=()
for package in ripgrep yara clamav time; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -ne 0 ]; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    say "installing ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
fi

# --- builds ---------------------------------------------------------------
say "building tovekscan (native preset) and the bench's helpers"
cmake --preset native >/dev/null
cmake --build --preset native --target tovekscan make_samples -j "$jobs" >/dev/null
tovekscan=$root/build/native/tovekscan/tovekscan
make_samples=$root/build/native/samples/make_samples
mkdir -p "$bench"
for helper in floor make_tree; do
    if [ ! -x "$bench/$helper" ] || [ "bench/$helper.cpp" -nt "$bench/$helper" ] ||
        [ tests/support/split_mix.h -nt "$bench/$helper" ]; then
        g++ -std=c++20 -O2 -Wall -Wextra -Wconversion -I . -o "$bench/$helper" "bench/$helper.cpp"
    fi
done
floor=$bench/floor

# --- the tree -------------------------------------------------------------
# Reused while the generator and the installed sources are unchanged.
stamp="$size $(cat bench/make_tree.cpp tests/support/split_mix.h | sha256sum | cut -d' ' -f1) $(find "${sources[@]}" -printf '%P %s %T@\n' |
    sort | sha256sum | cut -d' ' -f1)"
if [ ! -f "$tree.stamp" ] || [ "$(cat "$tree.stamp")" != "$stamp" ]; then
    say "writing $tree (once; later runs reuse it)"
    rm -rf "$tree" "$tree.stamp" "$tree.planted"
    "$bench/make_tree" "$size" "$tree" "$tree.planted" "${sources[@]}" >&2
    echo "$stamp" >"$tree.stamp"
fi
# The synthetic samples are written anew each run, so that they and the
# expectations below always come from the current builder.
rm -rf "$tree/samples" "$work"
mkdir -p "$work"
"$make_samples" demo "$tree/samples/demo"
"$make_samples" cases "$work/cases"
mv "$work/cases/input" "$tree/samples/cases"

# --- what each tool should flag ---------------------------------------------
# The text matchers: every file that holds the text, the planted ones and
# every sample that holds it, also those the infection check passes over
# (skipped extensions, damaged layouts); the YARA rule only those that also
# start with "MZ". tovekscan: what the reference rules detect in the cases,
# and the demo's infected files as make_samples lays them out (its
# archive.rar is skipped by extension).
{
    cat "$tree.planted"
    "$bench/make_tree" holders "$tree" samples
} >"$work/holders"
cut -f2 "$work/holders" | sort >"$work/expect-text"
awk -F'\t' '$1 == "mz" { print $2 }' "$work/holders" | sort >"$work/expect-mz-text"
{
    printf 'samples/demo/%s\n' infected.exe tools/unrepairable.exe tools/nested/also-infected.dll
    grep -E '"detect":1[,}]' "$work/cases/expected.jsonl" | grep -o '"file":"[^"]*"' |
        sed 's|^"file":"\(.*\)"$|samples/cases/\1|'
} | sort >"$work/expect-infected"

printf 'Tovek.Text:0:*:%s\n' "$(printf '%s' "$signature" | od -An -tx1 | tr -d ' \n')" >"$work/sig.ndb"
cat >"$work/rule.yar" <<EOF
rule tovek_text {
    strings:
        \$text = "$signature"
    condition:
        uint16(0) == 0x5A4D and \$text
}
EOF

# --- the tools --------------------------------------------------------------
# rg: -uu searches ignored and hidden files too (the tree lies in a folder
# that .gitignore names), --no-config keeps a user's settings out.
# clamscan: -i prints only the files it flags, like the others.
# tovekscan runs at its default (16 threads, or one a core if more), on one
# thread a core, and on one.
cores=$(nproc)
keys=(floor_read floor_map tovekscan tovekscan_jcores tovekscan_j1 tovekscan_j8 rg yara clamscan)
# Cold, the question is how many reads in flight pay: the other tools read
# whole files and would only time the disk.
$cold && keys=(floor_read tovekscan_j1 tovekscan_jcores tovekscan_j4 tovekscan_j8 tovekscan tovekscan_j32)
declare -A label=([floor_read]="floor read 4K" [floor_map]="floor map" [tovekscan]="tovekscan (default)"
    [tovekscan_j1]="tovekscan -j1" [tovekscan_jcores]="tovekscan -j$cores" [tovekscan_j4]="tovekscan -j4"
    [tovekscan_j8]="tovekscan -j8" [tovekscan_j32]="tovekscan -j32" [rg]=rg [yara]=yara [clamscan]=clamscan)
declare -A good_status=([floor_read]=0 [floor_map]=0 [tovekscan]="0 1" [tovekscan_j1]="0 1" [tovekscan_jcores]="0 1"
    [tovekscan_j4]="0 1" [tovekscan_j8]="0 1" [tovekscan_j32]="0 1" [rg]="0 1" [yara]=0 [clamscan]="0 1")
# set_command KEY: sets the caller's argv to the command line of tool KEY.
set_command() {
    case $1 in
    floor_read) argv=("$floor" read "$tree") ;;
    floor_map) argv=("$floor" map "$tree") ;;
    tovekscan) argv=("$tovekscan" --json "$tree") ;;
    tovekscan_j1) argv=("$tovekscan" -j1 --json "$tree") ;;
    tovekscan_j4) argv=("$tovekscan" -j4 --json "$tree") ;;
    tovekscan_j8) argv=("$tovekscan" -j8 --json "$tree") ;;
    tovekscan_jcores) argv=("$tovekscan" -j"$cores" --json "$tree") ;;
    tovekscan_j32) argv=("$tovekscan" -j32 --json "$tree") ;;
    rg) argv=(rg --no-config -uu -l -F -a "$signature" "$tree") ;;
    yara) argv=(yara -r "$work/rule.yar" "$tree") ;;
    clamscan) argv=(clamscan -r -i --no-summary -d "$work/sig.ndb" "$tree") ;;
    esac
}

say "reading the tree once"
warm_start=$EPOCHREALTIME
read -r _ files _ bytes _ < <("$floor" warm "$tree")
warm_seconds=$(awk -v s="$warm_start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }')

# measure KEY: one timed run; appends "key status seconds peak-KiB cpu-seconds".
measure() {
    local key=$1 argv=() status=0 start end
    set_command "$key"
    if $cold; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    else
        # Warm again right before each run: a virtual machine may hand page
        # cache that was not touched for a minute back to its host, and a
        # long run of one tool would leave the next one a cold tree.
        "$floor" warm "$tree" >/dev/null
    fi
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M %U %S' -o "$work/$key.usage" "${argv[@]}" >"$work/$key.out" 2>"$work/$key.err" ||
        status=$?
    end=$EPOCHREALTIME
    # time(1) puts a note about a non-zero status before its own line.
    tail -n 1 "$work/$key.usage" |
        awk -v k="$key" -v st="$status" -v s="$start" -v e="$end" \
            '{ printf "%s %d %.6f %d %.2f\n", k, st, e - s, $1, $2 + $3 }' >>"$work/times"
}

# Rounds rather than one tool at a time: noise from other jobs on the machine
# spreads over every tool instead of landing on one.
say "timing $runs rounds over $files files"
for ((round = 1; round <= runs; ++round)); do
    say "round $round of $runs"
    for key in "${keys[@]}"; do
        measure "$key"
    done
done

# --- the table --------------------------------------------------------------
echo
echo "tree $tree: $files files, $bytes bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1e6 }') MB), first read in ${warm_seconds} s"
echo "median of $runs runs on $(nproc) cores, $($cold && echo "page cache dropped before each run" || echo "tree warm in the page cache"); MB = 10^6 bytes, MiB = 2^20 bytes"
echo
awk -v files="$files" -v bytes="$bytes" -v order="${keys[*]}" \
    -v names="$(for key in "${keys[@]}"; do printf '%s=%s;' "$key" "${label[$key]}"; done)" '
    function median(list,   values, count, n, m, t) {
        count = split(list, values, " ")
        for (n = 2; n <= count; ++n)
            for (m = n; m > 1 && values[m - 1] + 0 > values[m] + 0; --m) {
                t = values[m]; values[m] = values[m - 1]; values[m - 1] = t
            }
        return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
    }
    { seconds[$1] = seconds[$1] " " $3; cpu[$1] = cpu[$1] " " $5; if ($4 > peak[$1]) peak[$1] = $4 }
    END {
        split(names, pairs, ";")
        for (n in pairs) if (split(pairs[n], kv, "=") == 2) name[kv[1]] = kv[2]
        printf "%-19s %9s %10s %9s %8s %8s %9s %7s\n", "tool", "median s", "files/s", "MB/s",
            "x read", "x map", "peak MiB", "CPU s"
        readFloor = median(seconds["floor_read"]); mapFloor = median(seconds["floor_map"])
        count = split(order, keys, " ")
        for (n = 1; n <= count; ++n) {
            k = keys[n]; s = median(seconds[k])
            xmap = mapFloor > 0 ? sprintf("%8.2f", s / mapFloor) : sprintf("%8s", "-")
            printf "%-19s %9.3f %10.0f %9.0f %8.2f %s %9.1f %7.2f\n", name[k], s, files / s,
                bytes / s / 1e6, s / readFloor, xmap, peak[k] / 1024, median(cpu[k])
        }
    }' "$work/times"
echo
echo "commands (TREE = $tree, files written by the bench in $work):"
show_command() {
    local argv=()
    set_command "$1"
    printf '  %-19s %s\n' "${label[$1]}" "$(printf '%q ' "${argv[@]}" | sed "s|$tree|TREE|g; s|$work/||g; s|$root/||g")"
}
for key in "${keys[@]}"; do
    show_command "$key"
done

# --- the cost of a file's size ----------------------------------------------
# One infected program as it is and the same followed by 200 MB of data, each
# behind 1,000 hard links: detection reads the same few pages of both, so the
# two folders should take the same time.
say "timing files of two sizes"
by_size=$work/by-size
mkdir -p "$by_size/small" "$by_size/large"
cp "$tree/samples/demo/infected.exe" "$by_size/small.exe"
cp "$tree/samples/demo/infected.exe" "$by_size/large.exe"
head -c 200000000 /dev/urandom >>"$by_size/large.exe"
for ((n = 1000; n < 2000; ++n)); do
    ln "$by_size/small.exe" "$by_size/small/f$n.exe"
    ln "$by_size/large.exe" "$by_size/large/f$n.exe"
done
echo
echo "cost by size: tovekscan -j1 --json over 1,000 links to one infected program (median of $runs runs)"
size_failures=0
for which in small large; do
    times=()
    for ((round = 1; round <= runs; ++round)); do
        start=$EPOCHREALTIME
        "$tovekscan" -j1 --json "$by_size/$which" >"$work/by-size-$which.out" 2>&1 || true
        times+=("$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.6f", e - s }')")
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    flagged=$(grep -c '"result":"infected"' "$work/by-size-$which.out" || true)
    printf '  %-6s %10d bytes a file: %.3f s, %.1f us a file, %d of 1000 flagged\n' "$which" \
        "$(stat -c %s "$by_size/$which.exe")" "$median" "$(awk -v m="$median" 'BEGIN { print m * 1000 }')" "$flagged"
    [ "$flagged" = 1000 ] || size_failures=1
done

# --- the checks -------------------------------------------------------------
# flagged KEY: the paths below the tree that the last run of KEY reported.
flagged() {
    local out=$work/$1.out
    case $1 in
    tovekscan*) sed -n 's/^{"path":"\(.*\)","result":"[a-z]*"}$/\1/p' "$out" ;;
    rg) cat "$out" ;;
    yara) sed 's/^[^ ]* //' "$out" ;;
    clamscan) sed -n 's/: [^ ]* FOUND$//p' "$out" ;;
    esac | awk -v prefix="$tree/" 'index($0, prefix) == 1 { $0 = substr($0, length(prefix) + 1) } { print }' | sort
}
# some FILE: at most five of its lines, on one line.
some() { head -n 5 "$1" | paste -sd ' '; }

echo
echo "checks (expected sets come from the generated files):"
failures=0
declare -A expected=([tovekscan]=expect-infected [tovekscan_j1]=expect-infected [tovekscan_j4]=expect-infected
    [tovekscan_j8]=expect-infected [tovekscan_jcores]=expect-infected [tovekscan_j32]=expect-infected
    [rg]=expect-text [yara]=expect-mz-text [clamscan]=expect-text)
for key in "${keys[@]}"; do
    problems=()
    bad_status=$(awk -v k="$key" -v good=" ${good_status[$key]} " '$1 == k && index(good, " " $2 " ") == 0 { print $2 }' \
        "$work/times" | sort -u | paste -sd ' ')
    [ -n "$bad_status" ] && problems+=("exit status $bad_status")
    if [ -s "$work/$key.err" ]; then
        problems+=("$(wc -l <"$work/$key.err") lines on standard error, first: $(head -n 1 "$work/$key.err")")
    fi
    summary=""
    if [ -n "${expected[$key]:-}" ]; then
        flagged "$key" >"$work/$key.flagged"
        comm -23 "$work/${expected[$key]}" "$work/$key.flagged" >"$work/$key.missing"
        comm -13 "$work/${expected[$key]}" "$work/$key.flagged" >"$work/$key.unexpected"
        [ -s "$work/$key.missing" ] &&
            problems+=("missed $(wc -l <"$work/$key.missing"): $(some "$work/$key.missing")")
        [ -s "$work/$key.unexpected" ] &&
            problems+=("flagged $(wc -l <"$work/$key.unexpected") unexpected: $(some "$work/$key.unexpected")")
        summary="$(wc -l <"$work/$key.flagged") files flagged, as expected"
    fi
    if [[ $key == tovekscan* ]]; then
        scanned=$(grep -o '"scanned":[0-9]*' "$work/$key.out" | cut -d: -f2)
        [ "$scanned" = "$files" ] || problems+=("scanned ${scanned:-no summary}, the tree has $files files")
        summary="$summary; $scanned files scanned"
    fi
    # Threads change nothing in the output, line for line.
    if [[ $key == tovekscan_j* ]] && ! cmp -s "$work/tovekscan.out" "$work/$key.out"; then
        problems+=("output differs from the run on $(nproc) threads")
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        printf '  %-19s ok%s\n' "${label[$key]}" "${summary:+: $summary}"
    else
        failures=$((failures + 1))
        printf '  %-19s DISAGREES\n' "${label[$key]}"
        printf '  %-19s   %s\n' "" "${problems[@]}"
    fi
done
[ "$size_failures" -eq 0 ] || { echo "  cost by size: not every link was flagged"; failures=$((failures + 1)); }
echo "outputs of the last run: $work"
exit $((failures != 0))
