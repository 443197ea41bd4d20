#!/bin/bash
# wine-run.sh STATE ARCH PROGRAM [ARG...]: runs a Windows program in the
# project's quiet Wine prefix of that architecture (see wine-env.sh); CTest's
# emulator for the Windows builds.
set -e
. "$(dirname "$0")/wine-env.sh" "$1" "$2"
shift 2
program=$1
shift
# A 32-bit program in a 64-bit prefix is started by the 32-bit loader: the
# 64-bit one would hand it on by its Windows path, and with no Z: drive a
# program of the build tree has none.
loader=wine
if [ "$tovek_wine_arch" = win64 ]; then
    header=$(od -An -tu4 -j60 -N4 "$program" | tr -d ' ')
    if [ "$(od -An -tx1 -j "$((header + 4))" -N2 "$program" | tr -d ' ')" = 4c01 ]; then
        loader=/usr/lib/wine/wine
    fi
fi
# Start in C: so that Wine has a Windows working folder to give the program.
cd "$WINEPREFIX/drive_c"
exec "$loader" "$program" "$@"
