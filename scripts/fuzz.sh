#!/bin/bash
# fuzz.sh [SECONDS]: runs the libFuzzer target of the fuzz preset from the
# synthetic seeds plus the kept crash inputs for a bounded time; fails on any
# crash or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
corpus=$build/corpus
rm -rf "$corpus"
mkdir -p "$corpus"
"$build/samples/make_samples" seeds "$corpus"
ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/check_image_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -print_final_stats=1 "$corpus" fuzz/regressions 2>&1 | tail -n 15
