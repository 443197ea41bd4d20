#!/bin/bash
# Installs from Debian's packages whatever the build and the tests need and
# this machine lacks. Safe to run again: it installs nothing when all is there.
#   setup.sh --release-packages   lists the packages a release build uses
#                                 (for its BUILDINFO) and installs nothing
set -euo pipefail

# What scripts/release.sh runs or builds from: compilers, libraries, the
# window program's images (ImageMagick and the font), the packers, checkers
# and signing tools.
release_packages=(
    cmake ninja-build g++ mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    nlohmann-json3-dev libcli11-dev libhivex-dev pkgconf
    imagemagick fonts-wqy-microhei fontconfig
    git dpkg-dev binutils lintian osslsigncode gnupg openssl
)
# What only the tests and the demonstration need besides.
test_packages=(
    clang libclang-rt-14-dev googletest
    wine wine32:i386 wine64 xvfb xauth locales unzip jq
)

if [ "${1:-}" = --release-packages ]; then
    printf '%s\n' "${release_packages[@]}"
    exit 0
fi
packages=("${release_packages[@]}" "${test_packages[@]}")

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
