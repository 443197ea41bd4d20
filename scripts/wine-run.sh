#!/bin/bash
# wine-run.sh STATE ARCH PROGRAM [ARG...]: runs a Windows program in the
# project's quiet Wine prefix of that architecture (see wine-env.sh); CTest's
# emulator for the Windows builds.
set -e
. "$(dirname "$0")/wine-env.sh" "$1" "$2"
shift 2
program=$1
shift
# Start in C: so that Wine has a Windows working folder to give the program.
cd "$WINEPREFIX/drive_c"
exec wine "$program" "$@"
