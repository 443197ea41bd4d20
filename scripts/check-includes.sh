#!/bin/bash
# check-includes.sh: fails when a source file includes another folder's
# header through a relative or an absolute path (a layer's headers are
# reached by "FOLDER/x.h" alone, which the build lets only the targets that
# link that layer find; "../FOLDER/x.h" would get past that), or when code
# outside platform/ and the window program speaks to the system itself.
set -euo pipefail
cd "$(dirname "$0")/.."
found=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.c' '*.rc' '*.in' |
    xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](/|[^">]*\.\./|\.\.)' -- || true)
if [ -n "$found" ]; then
    echo "check-includes.sh: a header of another folder is included by a path; name it as FOLDER/x.h:" >&2
    echo "$found" | sed 's/^/    /' >&2
    exit 1
fi

# The system is reached through platform/ alone: the engine's folders and
# tovekscan include no system header and ask no system's macro. libhivex is
# a library, not the system.
engine=(detect filecheck scan delphi offline tovekscan)
found=$(git ls-files -co --exclude-standard -- "${engine[@]/%//*.cpp}" "${engine[@]/%//*.h}" |
    xargs -r grep -nE '^[[:space:]]*#[[:space:]]*(include[[:space:]]*<[^>]*\.h>|if.*(_WIN32|__linux__|__unix__|_MSC_VER))' -- |
    grep -v '<hivex\.h>' || true)
if [ -n "$found" ]; then
    echo "check-includes.sh: system code outside platform/; give it a place there:" >&2
    echo "$found" | sed 's/^/    /' >&2
    exit 1
fi
