#!/bin/bash
# Installs what is missing, builds every preset and runs every test: natively
# under AddressSanitizer and UBSan, the Windows builds under Wine, the
# release built twice in two folders and compared byte for byte, then checked
# and signed, and the fuzzer for a bounded time.
#
# Both Windows builds, 32- and 64-bit, are always built with warnings as
# errors. The 64-bit build is tested everywhere, under 64-bit Wine; the
# 32-bit build is tested where this machine's kernel runs 32-bit programs,
# which some machines' kernels do not: there its programs alone are built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${TOVEK_JOBS:-2}
fuzz_seconds=${TOVEK_FUZZ_SECONDS:-60}

# Whatever fails says which step it was in.
step="installing what is missing"
trap 'echo "test.sh: FAILED while $step" >&2' ERR
set -E

bash scripts/setup.sh

step="checking how the sources include each other's headers"
bash scripts/check-includes.sh

step="the native tests (AddressSanitizer, UBSan)"
echo "== native (AddressSanitizer, UBSan)"
cmake --preset native-asan >/dev/null
cmake --build --preset native-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    scripts/without-root-bypass.sh ctest --preset native-asan -j "$jobs"

step="finding out which Wine can run here"
. scripts/wine-arch.sh
if ! tovek_wine64_runs; then
    echo "test.sh: no Wine can start on this machine: /usr/lib/wine/wine64 --version says:" >&2
    /usr/lib/wine/wine64 --version 2>&1 | sed 's/^/    /' >&2 || true
    false
fi
tested=(windows64)
# The tree is the last commit, as in CI: the release built from the tested
# programs is compared below with one built from empty folders.
last_commit=false
[ -z "$(git status --porcelain)" ] && last_commit=true
if tovek_wine32_runs; then
    tested+=(windows)
    echo "== Windows: testing the 64-bit and the 32-bit build (this machine runs 32-bit programs)"
else
    echo "== Windows: testing the 64-bit build only; the 32-bit programs are built but not run" \
        "(this machine's kernel cannot run 32-bit programs: $(tovek_wine32_failure))"
fi

for preset in windows64 windows; do
    step="building the $preset preset"
    title=$(tovek_preset_title "$preset")
    targets=()
    if [[ " ${tested[*]} " != *" $preset "* ]]; then
        # Tests that cannot run here are not built here: the programs are,
        # with warnings as errors, and the tests where they run. When the
        # tree is the last commit, the release below builds these very
        # programs in this folder, so they are not compiled twice.
        if $last_commit; then
            echo "== build: $title, the programs: in the release below (the tree is the last commit)"
            continue
        fi
        targets=(--target singleclean tovekscan)
        title="$title, the programs"
    fi
    echo "== build: $title"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
done

# A release of the last commit is built twice, in folders of different names
# and depths, and the two must be the same byte for byte: a build path or a
# time that slips into a file shows as a difference. One is built from
# empty folders in a clone. The other, when the tree is the last commit, is
# the release of the very programs built and tested here; otherwise a second
# clone's. Both are built in the background while the Wine tests run: those
# mostly wait, and the builds take what is left of the processors.
reproducible=$(mktemp -d /tmp/tovek-reproducible.XXXXXX)
clone=$reproducible/clone
other=$reproducible/second/deeper
clones=("$clone")
# The other release: its folder, and where its programs were built (its
# Windows ones in the presets' folders when they are the tested ones).
tested_dist=
if $last_commit; then
    other_dist=$reproducible/tested-dist
    tested_dist=$other_dist
    other_builds=$root/build other_windows_folder=
    echo "== building the release from a clone, and from the programs built here, in the background"
else
    clones+=("$other")
    other_dist=$other/dist
    other_builds=$other/build other_windows_folder=release-
    echo "== building the release from two clones of the last commit, in the background"
fi
# A session of its own, so that a failure here ends all of it.
setsid bash -c '
    set -euo pipefail
    jobs=$1 root=$2 tested_dist=$3
    shift 3
    for clone in "$@"; do
        git clone -q "$root" "$clone"
        TOVEK_JOBS=$jobs bash "$clone/scripts/release.sh" >/dev/null
    done
    if [ -n "$tested_dist" ]; then
        cd "$root"
        TOVEK_JOBS=$jobs bash scripts/release.sh --in-preset-builds --dist "$tested_dist" >/dev/null
    fi
' releases "$jobs" "$root" "$tested_dist" "${clones[@]}" \
    >"$reproducible/releases.log" 2>&1 &
releases=$!
trap 'kill -- -"$releases" 2>/dev/null || true; rm -rf "$reproducible"' EXIT

# The two releases' programs, in pairs: the clone's, and the other release's.
program_pairs=()
for preset in windows windows64; do
    for program in app/singleclean.exe tovekscan/tovekscan.exe; do
        program_pairs+=("build/release-$preset/$program" "$other_builds/$other_windows_folder$preset/$program")
    done
done
program_pairs+=(build/release-linux/tovekscan/tovekscan "$other_builds/release-linux/tovekscan/tovekscan")

# windows_tests PRESET DISPLAY: the preset's test executables under Wine, then
# its tovekscan.exe against the native one, on virtual X displays numbered
# from DISPLAY up.
windows_tests() {
    local preset=$1 display=$2 arch
    arch=$(tovek_preset_arch "$preset")
    step="the tests of the $preset preset under Wine ($arch prefix)"
    echo "== tests: $(tovek_preset_title "$preset"), under Wine in a $arch prefix, windows on a virtual X display"
    # The test executables run in one warm Wine server on one display: a cold
    # start per executable costs seconds.
    xvfb-run -a -n "$display" -s "-screen 0 1280x1024x24 -nolisten tcp" bash -c '
        set -euo pipefail
        . scripts/wine-env.sh "$1" "$2"
        # The Wine server opens the files for its programs: it too runs without
        # root'"'"'s bypass of file permissions, so that read-only means read-only.
        scripts/without-root-bypass.sh wineserver -p 2>/dev/null || true
        scripts/without-root-bypass.sh wine cmd /c exit >/dev/null 2>&1 || true
        trap "wineserver -k 2>/dev/null || true" EXIT
        scripts/without-root-bypass.sh ctest --preset "$3"
    ' windows-tests "$root/build/$preset/wine" "$arch" "$preset"

    step="comparing the native and the $preset scanners"
    echo "== the native and the $preset scanners agree"
    TOVEK_WINDOWS_BUILD="build/$preset" TOVEK_WINE_ARCH="$arch" \
        xvfb-run -a -n "$display" -s "-screen 0 1280x1024x24 -nolisten tcp" bash scripts/compare-scanners.sh
}

if [ "${#tested[@]}" -eq 1 ]; then
    windows_tests "${tested[0]}" 99
else
    # Both builds' tests side by side, each in its own prefix, Wine server and
    # displays: they mostly wait. Each one's lines are shown when it ends.
    echo "== the Windows tests of ${tested[*]}, side by side"
    pids=()
    for index in "${!tested[@]}"; do
        (windows_tests "${tested[$index]}" $((99 + 20 * index))) >"$reproducible/tests-${tested[$index]}.log" 2>&1 &
        pids+=($!)
    done
    failed=()
    for index in "${!tested[@]}"; do
        wait "${pids[$index]}" || failed+=("${tested[$index]}")
        cat "$reproducible/tests-${tested[$index]}.log"
    done
    step="the Windows tests of ${failed[*]:-}"
    [ "${#failed[@]}" -eq 0 ]
fi

step="building the fuzzers"
echo "== building the fuzzers"
cmake --preset fuzz >/dev/null
# What the fuzzing run uses: the fuzzers and the seeds' writer.
cmake --build --preset fuzz -j "$jobs" --target check_image_fuzzer offline_hive_fuzzer path_text_fuzzer \
    exclude_pattern_fuzzer make_samples

step="building the two releases"
if ! wait "$releases"; then
    echo "test.sh: building the release failed; the last lines it wrote:" >&2
    tail -n 40 "$reproducible/releases.log" >&2
    false
fi
step="comparing the two releases"
echo "== the two releases are the same, byte for byte"
(
    cd "$clone"
    diff <(ls dist) <(ls "$other_dist")
    for file in dist/*; do
        cmp "$file" "$other_dist/${file#dist/}"
        echo "same: $file"
    done
    set -- "${program_pairs[@]}"
    while [ $# -gt 0 ]; do
        cmp "$1" "$2"
        echo "same: $1"
        shift 2
    done
)

# The release is checked on one processor while the fuzzers take the others.
step="checking the release: its files, notices, source and signatures"
echo "== checking the release (its files, notices, source and signatures) while fuzzing"
# The clone's builds are packed again, signed with throwaway keys.
bash tests/release/check_release.sh "$clone" "$other_dist" >"$reproducible/check-release.log" 2>&1 &
check_release=$!

step="fuzzing"
echo "== fuzzing for ${fuzz_seconds}s of processor time"
bash scripts/fuzz.sh "$fuzz_seconds" "$jobs"

step="checking the release: its files, notices, source and signatures"
check_release_status=0
wait "$check_release" || check_release_status=$?
cat "$reproducible/check-release.log"
[ "$check_release_status" -eq 0 ]
rm -rf "$reproducible"
