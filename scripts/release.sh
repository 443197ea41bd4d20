#!/bin/bash
# release.sh [--windows-only]: builds a release of the last commit into dist/:
#   tovek-removal-VERSION-win32.zip   the two Windows programs, README.txt, LICENSE.txt
#                                     (32-bit: runs on every Windows, the main download)
#   tovek-removal-VERSION-win64.zip   the same four files, the programs built for 64-bit Windows
#   tovekscan_VERSION_amd64.deb       tovekscan for Debian and Ubuntu (checked with lintian)
#   SHA256SUMS                        over all three
# Each build starts from an empty folder, and every time recorded in the
# packages is the last commit's (SOURCE_DATE_EPOCH), so the same commit
# gives the same bytes in any folder of any machine with the same Debian
# packages. --windows-only makes the zips alone.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TOVEK_JOBS:-2}

windows_only=false
case "${1:-}" in
    "") ;;
    --windows-only) windows_only=true ;;
    *)
        echo "usage: $0 [--windows-only]" >&2
        exit 2
        ;;
esac

# A release is what a commit holds: an edit not committed would be shipped
# under a version and a date that do not describe it.
if [ -n "$(git status --porcelain)" ]; then
    echo "release: the tree has changes that are not committed:" >&2
    git status --short >&2
    exit 1
fi
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

bash scripts/setup.sh

rm -rf dist build/release-windows build/release-windows64 build/release-linux
mkdir -p dist

for preset in windows windows64; do
    echo "== Windows programs and zip ($preset)"
    cmake --preset "$preset" -B "build/release-$preset" -DTOVEK_TESTS=OFF >/dev/null
    cmake --build "build/release-$preset" -j "$jobs" >/dev/null
    (cd "build/release-$preset" && cpack >/dev/null)
    cp "build/release-$preset"/packages/tovek-removal-*.zip dist/
done

if ! $windows_only; then
    echo "== tovekscan for Debian"
    # Debian's hardening flags, as a package of the distribution gets them.
    eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
    CXXFLAGS="$CPPFLAGS $CXXFLAGS" \
        cmake --preset native -B build/release-linux -DCMAKE_BUILD_TYPE=Release -DTOVEK_TESTS=OFF >/dev/null
    cmake --build build/release-linux -j "$jobs" >/dev/null
    (cd build/release-linux && cpack >/dev/null)
    cp build/release-linux/packages/tovekscan_*_amd64.deb dist/
    lintian --fail-on error dist/tovekscan_*_amd64.deb
fi

cd dist
packages=(*.zip)
$windows_only || packages+=(*.deb)
sha256sum -- "${packages[@]}" >SHA256SUMS
echo "== dist/, built from commit $(git rev-parse HEAD)"
cat SHA256SUMS
