#!/bin/bash
# fuzz.sh [SECONDS]: runs the libFuzzer targets of the fuzz preset, each from
# its seeds plus the inputs kept in fuzz/regressions/TARGET, sharing SECONDS
# (default 60) between them; fails on any crash, sanitizer report or broken
# property.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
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
    echo "== $target for ${time}s"
    ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz/$target" -max_total_time="$time" -max_len="$max_len" -timeout=10 \
        -print_final_stats=1 "${inputs[@]}" 2>&1 | tail -n 15
}

# The image check reads the most code and gets two fifths of the time, the
# hive reading a quarter; the two text readers share the rest, less the
# second each run but the first takes beyond its limit to start and stop.
# libFuzzer takes 0 seconds as "no limit".
image_seconds=$((seconds * 2 / 5 > 0 ? seconds * 2 / 5 : 1))
hive_seconds=$((seconds / 4 > 0 ? seconds / 4 : 1))
text_seconds=$(((seconds - image_seconds - hive_seconds - 3) / 2 > 0 ? (seconds - image_seconds - hive_seconds - 3) / 2 : 1))

mkdir -p "$corpus/image-seeds" "$corpus/hive-seeds"
"$build/samples/make_samples" seeds "$corpus/image-seeds"
"$build/samples/make_samples" hive-seeds "$corpus/hive-seeds"
run check_image_fuzzer "$image_seconds" 65536 "$corpus/image-seeds"
run offline_hive_fuzzer "$hive_seconds" 65536 "$corpus/hive-seeds"
run path_text_fuzzer "$text_seconds" 4096
run exclude_pattern_fuzzer "$text_seconds" 4096
