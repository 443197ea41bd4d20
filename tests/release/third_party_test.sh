#!/bin/bash
# third_party_test.sh THIRD_PARTY_SH: how packaging/third_party.sh sorts the
# files of the build machine that went into a program, on link maps made up
# for each case: a file that belongs to no known component must stop the
# release, as must one that no package holds; the threads library is a
# component of its own; the C library's startup files need no notice.
set -euo pipefail
third_party=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# case NAME EXPECTED_STATUS EXPECTED_TEXT MAP_LINE...: a build folder whose
# program was linked from MAP_LINEs; EXPECTED_TEXT must be in what
# "third_party.sh components" writes (standard output and error), and an
# empty EXPECTED_TEXT means it writes nothing.
case_of() {
    local name=$1 status=$2 expected=$3
    shift 3
    local build="$scratch/$name"
    mkdir -p "$build"
    echo "not an ELF program" >"$build/program"
    {
        echo "Archive member included to satisfy reference by file (symbol)"
        echo
        printf '%s\n' "$@" | grep '(' || true
        echo
        echo "Linker script and memory map"
        echo
        printf '%s\n' "$@" | grep -v '(' | sed 's/^/LOAD /' || true
    } >"$build/program.map"
    local output actual=0
    output=$(bash "$third_party" components "$build" program 2>&1) || actual=$?
    if [ "$actual" -ne "$status" ] || { [ -z "$expected" ] && [ -n "$output" ]; } ||
        ! grep -qF -- "$expected" <<<"$output"; then
        echo "FAILED $name: expected status $status and \"$expected\", got status $actual:" >&2
        sed 's/^/    /' <<<"$output" >&2
        failures=$((failures + 1))
    else
        echo "ok $name"
    fi
}

touch "$scratch/stray.o"
perl=$(readlink -f /usr/bin/perl)
case_of UnknownPackageStopsTheRelease 1 "$perl (Debian package perl-base)" /usr/bin/perl
case_of FileOfNoPackageStopsTheRelease 1 "$scratch/stray.o (no Debian package holds it)" "$scratch/stray.o"
case_of ThreadsLibraryIsItsOwnComponent 0 $'program\twinpthreads\tstatic\tmingw-w64-x86-64-dev ' \
    "/usr/x86_64-w64-mingw32/lib/libpthread.a(libwinpthread_la-thread.o)"
case_of MingwRuntimeArchiveIsTheRuntime 0 $'program\tmingw-w64\tstatic\tmingw-w64-i686-dev ' \
    "/usr/lib/gcc/i686-w64-mingw32/12-posix/../../../../i686-w64-mingw32/lib/../lib/libmingwex.a(lib32_libmingwex_a-gdtoa.o)"
case_of CStartupFilesNeedNoNotice 0 "" /usr/lib/x86_64-linux-gnu/crt1.o /usr/lib/x86_64-linux-gnu/crti.o

if [ "$failures" -ne 0 ]; then
    echo "$failures cases failed" >&2
    exit 1
fi
