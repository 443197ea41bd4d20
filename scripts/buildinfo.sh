#!/bin/bash
# buildinfo.sh COMMIT VERSION DEB_BUILD_FLAGS: writes BUILDINFO to standard
# output: what a verifier needs to rebuild a release on the same packages.
# The commit and its time, the versions of the compilers and tools, the
# flags of the Debian build, and every installed Debian package that the
# release build uses, directly (scripts/setup.sh --release-packages) or
# through what they depend on, with its version, in the form of Debian's own
# .buildinfo files.
#
# Nothing in it depends on the folder, the time or the user of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

if [ $# -ne 3 ]; then
    echo "usage: $0 COMMIT VERSION DEB_BUILD_FLAGS" >&2
    exit 2
fi
commit=$1
version=$2
flags=$3
arch=$(dpkg --print-architecture)

# "PROGRAM: the first line of what it says", for PROGRAM ARGUMENTS.
first_line() {
    echo "$1: $("$@" 2>/dev/null | sed -n 1p)"
}

echo "Format: tovek-buildinfo 1"
echo "Source: tovek-removal"
echo "Version: $version"
echo "Commit: $commit"
echo "Source-Date-Epoch: $(git log -1 --format=%ct "$commit")"
echo "Build-Architecture: $arch"
echo "Build-Origin: Debian $(cat /etc/debian_version)"
# The Debian package's compiler and linker flags, the source folder written
# as SOURCE.
echo "Debian-Build-Flags: DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh"
{ grep -E '^export (CPPFLAGS|CXXFLAGS|LDFLAGS)=' <<<"$flags" || true; } | sed "s|$(pwd -P)|SOURCE|g; s/^/ /"
echo "Tools:"
{
    first_line g++ --version
    first_line i686-w64-mingw32-g++-posix --version
    first_line x86_64-w64-mingw32-g++-posix --version
    first_line i686-w64-mingw32-windres --version
    first_line x86_64-w64-mingw32-windres --version
    first_line ld --version
    first_line cmake --version
    first_line ninja --version
    first_line convert -version
    first_line fc-match -f '%{fullname[0]} (%{file})\n' 'WenQuanYi Micro Hei'
    first_line gzip --version
    first_line git --version
    first_line dpkg-deb --version
    first_line lintian --version
    first_line osslsigncode --version
    first_line gpg --version
} | sed 's/^/ /'

# The closure of the release packages over Depends and Pre-Depends: each
# dependency is met by the first of its alternatives that is installed (a
# package, or one providing it), of the dependent's architecture when there
# are several.
echo "Installed-Build-Depends:"
{
    bash scripts/setup.sh --release-packages | sed 's/^/root\t/'
    dpkg-query -W -f='${db:Status-Abbrev}\t${Package}:${Architecture}\t${Version}\t${Depends}, ${Pre-Depends}\t${Provides}\n' |
        awk -F'\t' '$1 ~ /^ii/ { print "installed\t" $2 "\t" $3 "\t" $4 "\t" $5 }'
} | awk -F'\t' -v native="$arch" '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    function bare(s) { s = trim(s); sub(/[ (\[<].*/, "", s); sub(/:(any|native)$/, "", s); return s }
    function add(list, item) { return list == "" ? item : list SUBSEP item }
    # The installed package that NAME (maybe "name:arch") means to one of
    # architecture ARCH, or "".
    function resolve(name, arch,    wanted, candidates, n, i, best, a) {
        wanted = ""
        if (name ~ /:/) { wanted = name; sub(/.*:/, "", wanted); sub(/:.*/, "", name) }
        n = split(real[name] (real[name] != "" && provider[name] != "" ? SUBSEP : "") provider[name], candidates, SUBSEP)
        best = ""
        for (i = 1; i <= n; i++) {
            a = candidates[i]; sub(/.*:/, "", a)
            if (wanted != "") { if (a == wanted) return candidates[i]; continue }
            if (a == arch) return candidates[i]
            if (best == "" || a == "all" || (a == native && best !~ /:all$/)) best = candidates[i]
        }
        return best
    }
    $1 == "root" { roots[++nroots] = $2; next }
    {
        package = $2; name = package; sub(/:.*/, "", name)
        real[name] = add(real[name], package)
        version[package] = $3; depends[package] = $4
        n = split($5, provides, ",")
        for (i = 1; i <= n; i++) if (bare(provides[i]) != "") provider[bare(provides[i])] = add(provider[bare(provides[i])], package)
    }
    END {
        for (i = 1; i <= nroots; i++) {
            p = resolve(roots[i], native)
            if (p == "") { print "buildinfo.sh: the release package " roots[i] " is not installed" > "/dev/stderr"; exit 1 }
            if (!(p in seen)) { seen[p] = 1; queue[++tail] = p }
        }
        for (head = 1; head <= tail; head++) {
            p = queue[head]; a = p; sub(/.*:/, "", a)
            ngroups = split(depends[p], groups, ",")
            for (g = 1; g <= ngroups; g++) {
                nalternatives = split(groups[g], alternatives, "|")
                for (k = 1; k <= nalternatives; k++) {
                    if (bare(alternatives[k]) == "") continue
                    d = resolve(bare(alternatives[k]), a)
                    if (d == "") continue
                    if (!(d in seen)) { seen[d] = 1; queue[++tail] = d }
                    break
                }
            }
        }
        for (p in seen) {
            name = p; sub(/:.*/, "", name); a = p; sub(/.*:/, "", a)
            print ((a == native || a == "all") ? name : p) " (= " version[p] ")"
        }
    }' | sort | sed 's/^/ /; $!s/$/,/'
