#!/bin/bash
# authenticode.sh: signs the Windows programs of a release with Authenticode
# (osslsigncode), when the maker gives a code-signing certificate:
#
#   TOVEK_SIGN_PKCS12           the PKCS#12 file (.p12, .pfx) with the
#                               certificate, its chain and its private key
#   TOVEK_SIGN_PKCS12_PASSWORD  that file's password (may be empty, must be set)
#   TOVEK_SIGN_TIMESTAMP_URL    optional: an RFC 3161 time-stamping server, so
#                               that the signature stays valid after the
#                               certificate expires
#
#   authenticode.sh check       says whether a release will be signed, and by
#                               whom; fails early when the certificate cannot
#                               be read
#   authenticode.sh sign DESCRIPTION URL EXE...
#                               lays each EXE out as a signature expects
#                               (pe_signing_layout.pl), then, given a
#                               certificate, signs it in place, naming the
#                               product DESCRIPTION and its website URL
#
# The password goes to the tools through a file descriptor or the
# environment, never on a command line, where other users could read it.
set -euo pipefail

fail() {
    echo "authenticode.sh: $*" >&2
    exit 1
}

certificate_given() {
    [ -n "${TOVEK_SIGN_PKCS12:-}" ]
}

check_certificate() {
    [ -f "$TOVEK_SIGN_PKCS12" ] || fail "TOVEK_SIGN_PKCS12: $TOVEK_SIGN_PKCS12 is not a file"
    [ -n "${TOVEK_SIGN_PKCS12_PASSWORD+set}" ] ||
        fail "TOVEK_SIGN_PKCS12 is given but TOVEK_SIGN_PKCS12_PASSWORD is not set (set it, empty if the file has no password)"
    local subject
    # Older PKCS#12 files use ciphers that OpenSSL 3 keeps in its legacy
    # provider.
    subject=$(openssl pkcs12 -in "$TOVEK_SIGN_PKCS12" -passin env:TOVEK_SIGN_PKCS12_PASSWORD -nokeys -clcerts 2>/dev/null ||
        openssl pkcs12 -legacy -in "$TOVEK_SIGN_PKCS12" -passin env:TOVEK_SIGN_PKCS12_PASSWORD -nokeys -clcerts 2>/dev/null) ||
        fail "cannot read $TOVEK_SIGN_PKCS12 with the password in TOVEK_SIGN_PKCS12_PASSWORD"
    openssl x509 -noout -subject -enddate <<<"$subject" | sed 's/^/    /'
}

case "${1:-}" in
    check)
        if certificate_given; then
            echo "== the Windows programs will be signed (Authenticode) with the certificate in $TOVEK_SIGN_PKCS12:"
            check_certificate
            if [ -z "${TOVEK_SIGN_TIMESTAMP_URL:-}" ]; then
                echo "    without a time stamp (no TOVEK_SIGN_TIMESTAMP_URL): Windows stops trusting the" \
                    "signature when the certificate expires"
            fi
        else
            echo "== the Windows programs will not be signed: no code-signing certificate is given" \
                "(TOVEK_SIGN_PKCS12, TOVEK_SIGN_PKCS12_PASSWORD)"
        fi
        ;;
    sign)
        [ $# -ge 3 ] || fail "usage: $0 sign DESCRIPTION URL EXE..."
        description=$2
        url=$3
        shift 3
        # Signed or not, the same bytes under the signature.
        perl "$(dirname "$0")/pe_signing_layout.pl" "$@"
        certificate_given || exit 0
        check_certificate >/dev/null
        timestamp=()
        if [ -n "${TOVEK_SIGN_TIMESTAMP_URL:-}" ]; then
            timestamp=(-ts "$TOVEK_SIGN_TIMESTAMP_URL")
        fi
        for program in "$@"; do
            osslsigncode sign -pkcs12 "$TOVEK_SIGN_PKCS12" -readpass <(printf '%s' "$TOVEK_SIGN_PKCS12_PASSWORD") \
                -h sha256 -n "$description" -i "$url" "${timestamp[@]}" \
                -in "$program" -out "$program.signed" >/dev/null ||
                fail "osslsigncode could not sign $program"
            mv -f "$program.signed" "$program"
        done
        ;;
    *)
        fail "usage: $0 check | sign DESCRIPTION URL EXE..."
        ;;
esac
