#!/bin/bash
# check-includes.sh: fails when a source file includes another folder's
# header through a relative or an absolute path. A layer's headers are
# reached by "FOLDER/x.h" alone, which the build lets only the targets that
# link that layer find; "../FOLDER/x.h" would get past that.
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c' '*.rc' '*.in' |
    xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](/|[^">]*\.\./|\.\.)' -- || true)
if [ -n "$found" ]; then
    echo "check-includes.sh: a header of another folder is included by a path; name it as FOLDER/x.h:" >&2
    echo "$found" | sed 's/^/    /' >&2
    exit 1
fi
