#!/bin/bash
# wine-run.sh STATE PROGRAM [ARG...]: runs a Windows program in the project's
# quiet Wine prefix (see wine-env.sh); CTest's emulator for the Windows build.
set -e
. "$(dirname "$0")/wine-env.sh" "$1"
shift
program=$1
shift
# Start in C: so that Wine has a Windows working folder to give the program.
cd "$WINEPREFIX/drive_c"
exec wine "$program" "$@"
