#!/bin/bash
# check_release.sh CLONE OTHER_DIST: checks a release as its users would,
# given a clone in which scripts/release.sh has just run without keys and
# OTHER_DIST, a release of the same commit built elsewhere without keys (the
# test command builds both and compares their bytes first).
#
#  - The release holds what it should and nothing else: the files of dist/,
#    the files of each zip, the zip's texts as Notepad wants them.
#  - Every component from another project that the programs contain or load
#    (packaging/third_party.sh, read from CLONE's builds) is named in the
#    zip's notices and the Debian copyright, the components that are always
#    there above all.
#  - The release knows its source: tovekscan --version names the commit, the
#    source archive carries it, BUILDINFO names it and the packages the
#    window's images are drawn with.
#  - Signed with a throwaway certificate and OpenPGP key (release.sh
#    --reuse-builds in CLONE), the programs and SHA256SUMS verify; with the
#    signatures removed, the programs are OTHER_DIST's unsigned ones byte for
#    byte, and the other files did not change.
set -euo pipefail
export LC_ALL=C.UTF-8

if [ $# -ne 2 ]; then
    echo "usage: $0 CLONE OTHER_DIST" >&2
    exit 2
fi
clone=$(cd "$1" && pwd)
other_dist=$(cd "$2" && pwd)
commit=$(git -C "$clone" rev-parse HEAD)
version=$(sed -n 's/^project(tovek VERSION \([0-9.]*\).*/\1/p' "$clone/CMakeLists.txt")
scratch=$(mktemp -d)
# The throwaway OpenPGP key's agent goes with its folder.
trap 'GNUPGHOME="$scratch/keys/gnupg" gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "check_release.sh: $*" >&2
    failures=$((failures + 1))
}

same_lines() { # WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        fail "$1: expected"$'\n'"$2"$'\n'"but found"$'\n'"$3"
    fi
}

dist="$clone/dist"
zips=("tovek-removal-$version-win32.zip" "tovek-removal-$version-win64.zip")
deb="tovekscan_${version}_amd64.deb"
source_archive="tovek-removal-$version.tar.gz"

# --- What the release holds.
same_lines "the files of dist/" \
    "$(printf '%s\n' BUILDINFO SHA256SUMS "${zips[@]}" "$source_archive" "$deb" | sort)" \
    "$(ls "$dist" | sort)"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match dist/"
same_lines "the files SHA256SUMS covers" \
    "$(ls "$dist" | grep -vx SHA256SUMS | sort)" "$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)"
for zip in "${zips[@]}"; do
    same_lines "the files of $zip" \
        "$(printf '%s\n' LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt singleclean.exe tovekscan.exe)" \
        "$(unzip -Z1 "$dist/$zip" | sort)"
    for text in LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt; do
        unzip -p "$dist/$zip" "$text" >"$scratch/text"
        [ "$(head -c 3 "$scratch/text" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
            fail "$zip: $text does not start with a UTF-8 byte-order mark"
        if tr -d '\r' <"$scratch/text" | cmp -s - "$scratch/text" ||
            [ "$(grep -c $'\r$' "$scratch/text")" != "$(wc -l <"$scratch/text")" ]; then
            fail "$zip: $text has line ends that are not CRLF"
        fi
    done
done

# --- Notices: every component found in the builds is named where it ships,
# and the finding itself finds what is always there.
notices_of() { # ZIP
    unzip -p "$dist/$1" THIRD-PARTY-NOTICES.txt | tr -d '\r'
}
title_of() {
    bash "$clone/packaging/third_party.sh" title "$1"
}
check_named() { # WHERE TEXT_FILE ALWAYS_THERE FOUND_TABLE
    local component
    for component in $3; do
        cut -f2 <<<"$4" | grep -qx -- "$component" || fail "$1: $component was not found in the programs"
    done
    for component in $3 $(cut -f2 <<<"$4" | sort -u); do
        grep -qF -- "$(title_of "$component")" "$2" || fail "$1 does not name $(title_of "$component")"
    done
}
for preset in windows windows64; do
    case $preset in
        windows) zip=${zips[0]} ;;
        windows64) zip=${zips[1]} ;;
    esac
    found=$(cd "$clone" && bash packaging/third_party.sh components "build/release-$preset" \
        app/singleclean.exe tovekscan/tovekscan.exe)
    notices_of "$zip" >"$scratch/notices"
    check_named "$zip's THIRD-PARTY-NOTICES.txt" "$scratch/notices" \
        "mingw-w64 winpthreads gcc-runtime cli11 nlohmann-json" "$found"
    # What a licence asks to be kept: the copyright lines of Debian's files.
    grep -qF "Copyright: 2013-2022 Niels Lohmann" "$scratch/notices" || fail "$zip: nlohmann-json's copyright is missing"
    grep -qF "GCC RUNTIME LIBRARY EXCEPTION" "$scratch/notices" || fail "$zip: the GCC runtime library exception is missing"
done
found=$(cd "$clone" && bash packaging/third_party.sh components build/release-linux tovekscan/tovekscan)
dpkg-deb --fsys-tarfile "$dist/$deb" | tar -xO ./usr/share/doc/tovekscan/copyright >"$scratch/copyright"
check_named "the Debian copyright" "$scratch/copyright" "cli11 nlohmann-json gcc-runtime hivex" "$found"
[ "$(grep -c '^Files:' "$scratch/copyright")" = "$(($(wc -l <<<"$found") + 1))" ] ||
    fail "the Debian copyright does not have one Files paragraph for tovekscan and one for each component"

# --- Which source the release is.
dpkg-deb -x "$dist/$deb" "$scratch/deb"
same_lines "tovekscan --version of the Debian package" "tovekscan $version (commit ${commit:0:12})" \
    "$("$scratch/deb/usr/bin/tovekscan" --version)"
same_lines "the commit in the source archive" "$commit" \
    "$(tar -xzOf "$dist/$source_archive" "tovek-removal-$version/res/source_commit.txt")"
same_lines "the files of the source archive" \
    "$(git -C "$clone" ls-tree -r --name-only "$commit" | sed "s|^|tovek-removal-$version/|" | sort)" \
    "$(tar -tzf "$dist/$source_archive" | grep -v '/$' | sort)"
grep -qx "Commit: $commit" "$dist/BUILDINFO" || fail "BUILDINFO does not name the commit"
for package in imagemagick fonts-wqy-microhei g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix g++ libhivex-dev; do
    grep -q "^ $package (= " "$dist/BUILDINFO" || fail "BUILDINFO does not give the version of $package"
done

# --- Signed with throwaway keys.
keys="$scratch/keys"
mkdir -p "$keys/gnupg"
chmod 700 "$keys/gnupg"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/key.pem" -out "$keys/cert.pem" -days 2 \
    -subj "/CN=Tovek release test signer" -addext "extendedKeyUsage=codeSigning" \
    -addext "keyUsage=critical,digitalSignature" 2>/dev/null
openssl pkcs12 -export -inkey "$keys/key.pem" -in "$keys/cert.pem" -out "$keys/signer.p12" -passout pass:throwaway
export GNUPGHOME="$keys/gnupg"
gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
    --quick-generate-key "Tovek release test <release-test@example.com>" ed25519 sign 2d 2>/dev/null
(
    cd "$clone"
    TOVEK_SIGN_PKCS12="$keys/signer.p12" TOVEK_SIGN_PKCS12_PASSWORD=throwaway \
        TOVEK_GPG_KEY=release-test@example.com TOVEK_GPG_PASSPHRASE='' \
        bash scripts/release.sh --reuse-builds >"$scratch/signed-release.log" 2>&1
) || { cat "$scratch/signed-release.log" >&2; fail "the signed release could not be made"; exit 1; }

gpg --quiet --verify "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" 2>/dev/null || fail "gpg --verify SHA256SUMS.asc fails"
sed 's/^./0/' "$dist/SHA256SUMS" >"$scratch/SHA256SUMS"
if gpg --quiet --verify "$dist/SHA256SUMS.asc" "$scratch/SHA256SUMS" 2>/dev/null; then
    fail "SHA256SUMS.asc verifies a changed SHA256SUMS too"
fi
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "the signed release's SHA256SUMS does not match it"
for file in "$deb" "$source_archive" BUILDINFO; do
    cmp -s "$dist/$file" "$other_dist/$file" || fail "signing changed $file"
done
for zip in "${zips[@]}"; do
    mkdir -p "$scratch/signed/$zip" "$scratch/unsigned/$zip"
    unzip -q "$dist/$zip" -d "$scratch/signed/$zip"
    unzip -q "$other_dist/$zip" -d "$scratch/unsigned/$zip"
    for text in LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt; do
        cmp -s "$scratch/signed/$zip/$text" "$scratch/unsigned/$zip/$text" || fail "signing changed $text in $zip"
    done
    for program in singleclean.exe tovekscan.exe; do
        signed="$scratch/signed/$zip/$program"
        osslsigncode verify -CAfile "$keys/cert.pem" -in "$signed" >"$scratch/verify.log" 2>&1 ||
            { cat "$scratch/verify.log" >&2; fail "$zip: $program does not verify"; }
        # As README.md tells a verifier: remove the signature, compare bytes.
        rm -f "$scratch/removed.exe"
        osslsigncode remove-signature -in "$signed" -out "$scratch/removed.exe" >/dev/null
        cmp -s "$scratch/removed.exe" "$scratch/unsigned/$zip/$program" ||
            fail "$zip: $program without its signature is not the unsigned rebuild"
        if osslsigncode verify -CAfile "$keys/cert.pem" -in "$scratch/unsigned/$zip/$program" >/dev/null 2>&1; then
            fail "$zip: the unsigned $program verifies as signed"
        fi
    done
done

if [ "$failures" -ne 0 ]; then
    echo "check_release.sh: $failures checks failed" >&2
    exit 1
fi
echo "the release holds what it should, names what it ships from others, knows its source, and verifies when signed"
