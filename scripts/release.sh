#!/bin/bash
# release.sh [--windows-only] [--reuse-builds | --in-preset-builds] [--dist DIR]:
# builds a release of the last commit into dist/, or into DIR, a folder that
# does not exist yet:
#   tovek-removal-VERSION-win32.zip   the two Windows programs, README.txt, LICENSE.txt
#                                     and THIRD-PARTY-NOTICES.txt (32-bit: runs on every
#                                     Windows, the main download)
#   tovek-removal-VERSION-win64.zip   the same five files, the programs built for 64-bit Windows
#   tovekscan_VERSION_amd64.deb       tovekscan for Debian and Ubuntu (lintian finds nothing)
#   tovek-removal-VERSION.tar.gz      the source of the commit (git archive)
#   BUILDINFO                         the commit, the compilers and tools, and every Debian
#                                     package the build used, with its version
#   SHA256SUMS                        over all of the above
#   SHA256SUMS.asc                    with an OpenPGP key: the signature of SHA256SUMS
#
# Each build starts from an empty folder, and every time recorded in the
# packages is the last commit's (SOURCE_DATE_EPOCH), so the same commit
# gives the same bytes in any folder of any machine with the same Debian
# packages (BUILDINFO lists them). --windows-only leaves out the Debian
# package. --reuse-builds builds in the folders of an earlier run of this
# script instead of empty ones, and so only packs and signs again: the test
# command signs with it the release it has just built from empty folders.
# --in-preset-builds builds the Windows programs in the folders of the
# windows and windows64 presets, tests and all, as the test command has
# built and tested them, and so ships the very programs that were tested;
# the test command compares such a release with one from empty folders.
#
# Signatures, when the maker gives keys in the environment:
#   TOVEK_SIGN_PKCS12, TOVEK_SIGN_PKCS12_PASSWORD, TOVEK_SIGN_TIMESTAMP_URL
#       a code-signing certificate: both Windows programs are signed with
#       Authenticode before they are zipped (packaging/authenticode.sh)
#   TOVEK_GPG_KEY, TOVEK_GPG_PASSPHRASE
#       an OpenPGP key of the gpg keyring (GNUPGHOME): SHA256SUMS.asc is
#       written; without TOVEK_GPG_PASSPHRASE, gpg's agent asks for it
# Without them the release is unsigned, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TOVEK_JOBS:-2}

usage="usage: $0 [--windows-only] [--reuse-builds | --in-preset-builds] [--dist DIR]"
windows_only=false
reuse_builds=false
in_preset_builds=false
dist=dist
while [ $# -gt 0 ]; do
    case "$1" in
        --windows-only) windows_only=true ;;
        --reuse-builds) reuse_builds=true ;;
        --in-preset-builds) in_preset_builds=true ;;
        --dist)
            [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
            # Named from where the script was started.
            case "$2" in
                /*) dist=$2 ;;
                *) dist=$OLDPWD/$2 ;;
            esac
            if [ -e "$dist" ]; then
                echo "release: --dist $2: it exists already; name a new folder" >&2
                exit 2
            fi
            shift
            ;;
        *)
            echo "$usage" >&2
            exit 2
            ;;
    esac
    shift
done
if $reuse_builds && $in_preset_builds; then
    echo "$usage" >&2
    exit 2
fi

# A release is what a commit holds: an edit not committed would be shipped
# under a version and a date that do not describe it.
if [ -n "$(git status --porcelain)" ]; then
    echo "release: the tree has changes that are not committed:" >&2
    git status --short >&2
    exit 1
fi
commit=$(git rev-parse HEAD)
version=$(sed -n 's/^project(tovek VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022

bash scripts/setup.sh

# The keys are checked before the builds, not found wanting after them.
bash packaging/authenticode.sh check
if [ -n "${TOVEK_GPG_KEY:-}" ]; then
    gpg --list-secret-keys "$TOVEK_GPG_KEY" >/dev/null 2>&1 ||
        { echo "release: TOVEK_GPG_KEY: gpg has no secret key $TOVEK_GPG_KEY" >&2; exit 1; }
    echo "== SHA256SUMS will be signed with the OpenPGP key $TOVEK_GPG_KEY"
else
    echo "== SHA256SUMS will not be signed: no OpenPGP key is given (TOVEK_GPG_KEY)"
fi

rm -rf "$dist"
if ! $reuse_builds; then
    rm -rf build/release-linux
    $in_preset_builds || rm -rf build/release-windows build/release-windows64
fi
mkdir -p "$dist"

# Only what the packages ship is built (the target release_files), not the
# samples and test helpers that the presets build too.
for preset in windows windows64; do
    echo "== Windows programs and zip ($preset)"
    if $in_preset_builds; then
        # As the test command left it: configured again only if it is not,
        # so that this can run beside the tests of the programs in it.
        folder=build/$preset
        [ -f "$folder/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
    else
        folder=build/release-$preset
        cmake --preset "$preset" -B "$folder" -DTOVEK_TESTS=OFF >/dev/null
    fi
    cmake --build "$folder" -j "$jobs" --target release_files >/dev/null
    (cd "$folder" && rm -rf packages && cpack >/dev/null)
    cp "$folder"/packages/tovek-removal-*.zip "$dist"/
done

# Debian's hardening flags, as a package of the distribution gets them.
build_flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)
if ! $windows_only; then
    echo "== tovekscan for Debian"
    (
        eval "$build_flags"
        CXXFLAGS="$CPPFLAGS $CXXFLAGS" \
            cmake --preset native -B build/release-linux -DCMAKE_BUILD_TYPE=Release -DTOVEK_TESTS=OFF >/dev/null
    )
    cmake --build build/release-linux -j "$jobs" --target release_files >/dev/null
    (cd build/release-linux && cpack >/dev/null)
    cp build/release-linux/packages/tovekscan_*_amd64.deb "$dist"/
    # Not one tag, not even a pedantic or an informational one.
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$dist"/tovekscan_*_amd64.deb 2> >(grep -v "running with root privileges" >&2)
fi

echo "== source archive and BUILDINFO"
# The archive's times are the commit's; its modes and line ends must not
# depend on the git settings of whoever makes it.
git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar --prefix="tovek-removal-$version/" "$commit" |
    gzip -9n >"$dist/tovek-removal-$version.tar.gz"
bash scripts/buildinfo.sh "$commit" "$version" "$build_flags" >"$dist"/BUILDINFO

cd "$dist"
sha256sum -- * >SHA256SUMS
if [ -n "${TOVEK_GPG_KEY:-}" ]; then
    if [ -n "${TOVEK_GPG_PASSPHRASE+set}" ]; then
        gpg --batch --yes --pinentry-mode loopback --passphrase-fd 3 --local-user "$TOVEK_GPG_KEY" \
            --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS 3< <(printf '%s' "$TOVEK_GPG_PASSPHRASE")
    else
        gpg --yes --local-user "$TOVEK_GPG_KEY" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS
    fi
fi

echo "== $dist, built from commit $commit"
cat SHA256SUMS
if [ -n "${TOVEK_SIGN_PKCS12:-}" ]; then
    echo "The Windows programs are signed (Authenticode)."
else
    echo "The Windows programs are not signed."
fi
if [ -f SHA256SUMS.asc ]; then
    echo "SHA256SUMS is signed: SHA256SUMS.asc."
else
    echo "SHA256SUMS is not signed."
fi
