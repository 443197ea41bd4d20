#!/bin/bash
# at_screen_dpis.sh STATE ARCH PROGRAM DPI...
#
# Runs the test program PROGRAM once at each screen DPI, in the Wine prefix
# of the state folder STATE, which is for runs at other DPIs than 96 alone:
# the DPI is a setting of the whole prefix, read by each program as it
# starts. The program learns the DPI of its run from TOVEK_SCREEN_DPI.
set -euo pipefail
state=$1 arch=$2 program=$3
shift 3
. "$(dirname "$0")/../../scripts/wine-env.sh" "$state" "$arch"
# Nothing of this prefix outlives the runs, so nothing holds the caller's
# output open.
trap 'wineserver -k 2>/dev/null || true' EXIT
cd "$WINEPREFIX/drive_c"
failed=()
for dpi in "$@"; do
    echo "== at $dpi DPI"
    tovek_wine_dpi "$dpi"
    if ! TOVEK_SCREEN_DPI=$dpi wine "$program"; then
        failed+=("$dpi")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "at_screen_dpis.sh: $(basename "$program") failed at ${failed[*]} DPI" >&2
    exit 1
fi
