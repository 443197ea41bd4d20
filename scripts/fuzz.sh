#!/bin/bash
# fuzz.sh [SECONDS [PROCESSORS]]: runs the libFuzzer targets of the fuzz
# preset, each from its seeds plus the inputs kept in fuzz/regressions/TARGET,
# sharing SECONDS (default 60) of processor time between them, on one
# processor or, given two or more, two at a time; fails on any crash,
# sanitizer report or broken property.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
processors=${2:-1}
build=build/fuzz
corpus=$build/corpus
rm -rf "$corpus"

# run TARGET SECONDS MAX_LEN [SEED_DIR...]: new inputs go to the target's
# corpus in the build folder, never into the sources.
run() {
    local target=$1 time=$2 max_len=$3
    shift 3
    mkdir -p "$corpus/$target"
    local inputs=("$corpus/$target" "$@")
    [ -d "fuzz/seeds/$target" ] && inputs+=("fuzz/seeds/$target")
    [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
    # Written in one piece when the run ends, so that two runs side by side
    # do not mix their lines.
    local output status=0
    output=$(ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/$target" -max_total_time="$time" -max_len="$max_len" -timeout=10 \
        -print_final_stats=1 "${inputs[@]}" 2>&1) || status=$?
    printf '== %s for %ss\n%s\n' "$target" "$time" "$(tail -n 15 <<<"$output")"
    return "$status"
}

# The image check reads the most code and gets two fifths of the time (half
# of it on two processors, where it has one to itself), the hive reading a
# quarter; the two text readers share the rest, less the second each run but
# the first takes beyond its limit to start and stop. libFuzzer takes 0
# seconds as "no limit".
at_least_one() {
    echo $(($1 > 0 ? $1 : 1))
}
if [ "$processors" -ge 2 ]; then
    image_seconds=$(at_least_one $((seconds / 2)))
else
    image_seconds=$(at_least_one $((seconds * 2 / 5)))
fi
hive_seconds=$(at_least_one $((seconds / 4)))
text_seconds=$(at_least_one $(((seconds - image_seconds - hive_seconds - 3) / 2)))

mkdir -p "$corpus/image-seeds" "$corpus/hive-seeds"
"$build/samples/make_samples" seeds "$corpus/image-seeds"
"$build/samples/make_samples" hive-seeds "$corpus/hive-seeds"
image() {
    run check_image_fuzzer "$image_seconds" 65536 "$corpus/image-seeds"
}
# (A function run as the left of || does not stop at a failure by itself.)
others() {
    run offline_hive_fuzzer "$hive_seconds" 65536 "$corpus/hive-seeds" || return
    run path_text_fuzzer "$text_seconds" 4096 || return
    run exclude_pattern_fuzzer "$text_seconds" 4096
}
if [ "$processors" -ge 2 ]; then
    image &
    image_run=$!
    others_status=0
    others || others_status=$?
    wait "$image_run"
    exit "$others_status"
fi
image
others
