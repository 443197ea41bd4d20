#!/bin/bash
# third_party.sh: what code from other projects a built program carries, and
# the notices its licences ask for, taken from the Debian packages it was
# built from.
#
#   third_party.sh components BUILD PROGRAM[=NAME]...
#       one line per program and component: NAME, component, how it is in
#       the program, and the Debian packages (with versions) it came from
#   third_party.sh notices BUILD PROGRAM[=NAME]...
#       the notices file of the Windows zip (UTF-8, LF line ends)
#   third_party.sh debian-copyright BUILD OWN_COPYRIGHT PROGRAM[=NAME]
#       the Debian copyright file: OWN_COPYRIGHT, then one paragraph for each
#       component
#   third_party.sh title COMPONENT
#       how the texts name a component
#
# PROGRAM is a program's path below the build folder BUILD, linked with a map
# (PROGRAM.map); NAME is how the texts call it (its file name by default).
#
# What a program contains is read from the build itself, not from a list: the
# link map names every object and archive member that went in (and, for an
# ELF program, its run-time libraries), and the compiler's dependency lists
# (ninja -t deps) name every header its objects were compiled from. Each of
# those files of the build machine belongs to a Debian package, and each
# package to a component below. A file that belongs to no known component
# stops the release: a library that slipped in must have its notice first.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd -P)

fail() {
    echo "third_party.sh: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# ---------------------------------------------------------------------------
# The components, by the Debian package a file came from (and, for the
# threads library, which the runtime's packages hold beside the runtime, by
# its files).

# Sets `component`; fails for a package that no component holds. (A function
# that sets a variable, not one that prints: it runs for every file.)
component_of() { # PATH PACKAGE
    case "$2" in
        mingw-w64-common | mingw-w64-*-dev)
            case "$1" in
                */libpthread.a | */libwinpthread*.a | */include/pthread*.h | */include/sched.h | */include/semaphore.h)
                    component=winpthreads ;;
                *) component=mingw-w64 ;;
            esac
            ;;
        libcli11-dev) component=cli11 ;;
        nlohmann-json3-dev) component=nlohmann-json ;;
        gcc-mingw-w64-* | g++-mingw-w64-* | libstdc++6 | libstdc++-*-dev | libgcc-s1 | libgcc-*-dev) component=gcc-runtime ;;
        libhivex0 | libhivex-dev) component=hivex ;;
        # The C library and the kernel's interface headers are the system's
        # own, which every program links. Their startup files carry a
        # licence exception that asks for no notice, and the Linux headers
        # are declarations for system calls, which their licence keeps
        # outside what it covers.
        libc6 | libc6-dev | linux-libc-dev) component=system ;;
        *) return 1 ;;
    esac
}

component_title() {
    case "$1" in
        mingw-w64) echo "mingw-w64 runtime" ;;
        winpthreads) echo "winpthreads (mingw-w64 threads library)" ;;
        gcc-runtime) echo "GCC runtime libraries (libgcc, libstdc++)" ;;
        cli11) echo "CLI11" ;;
        nlohmann-json) echo "JSON for Modern C++ (nlohmann-json)" ;;
        hivex) echo "hivex" ;;
    esac
}

# Where a component's code came from on the build machine, as the Files
# field of the Debian copyright names it.
component_files() {
    case "$1" in
        cli11) echo "usr/include/CLI/*" ;;
        nlohmann-json) echo "usr/include/nlohmann/*" ;;
        gcc-runtime) echo "usr/include/c++/* usr/include/*/c++/* usr/lib/gcc/* usr/lib/*/libstdc++.so.* usr/lib/*/libgcc_s.so.*" ;;
        hivex) echo "usr/include/hivex.h usr/lib/*/libhivex.so.*" ;;
        *) echo "usr/*" ;;
    esac
}

# The licence of a component whose copyright file is not in Debian's
# machine-readable form: its short name, and the licence's text on a Debian
# system.
component_license() {
    case "$1" in
        gcc-runtime) echo "GPL-3+ with GCC-exception-3.1" ;;
        hivex) echo "LGPL-2.1" ;;
    esac
}

component_license_file() {
    case "$1" in
        gcc-runtime) echo "/usr/share/common-licenses/GPL-3" ;;
        hivex) echo "/usr/share/common-licenses/LGPL-2.1" ;;
    esac
}

# The component's notices from COPYRIGHT, its package's copyright file:
#   dep5 REGEX    the paragraphs of a machine-readable file whose Files
#                 patterns match REGEX, with the licences they name
#   text START END [START END]...
#                 from a line matching START through the line matching END,
#                 in a free-form file
# The parts chosen are those of the runtime code that programs link, not of
# the project's tools, tests or unrelated headers.
component_notice_rule() {
    case "$1" in
        mingw-w64) echo 'dep5 ^([*]|mingw-w64-crt/)' ;;
        winpthreads) echo 'dep5 ^mingw-w64-libraries/winpthreads/([*]|include/|src/)' ;;
        cli11) echo 'dep5 ^[*]$' ;;
        nlohmann-json) echo 'dep5 ^([*]|include/)' ;;
        gcc-runtime)
            # Not Debian's pointer to its copy of the GPL: a Windows user
            # has none, and the Debian package names the versioned file.
            echo 'text ^GCC.is.Copyright ^later.version\.$' '^The.following.runtime.libraries ^.-.libvtv$' \
                '^GCC.RUNTIME.LIBRARY.EXCEPTION ^requirements.of.the.license.of.GCC'
            ;;
        hivex) echo 'text ^Upstream.Author: ^....version.2.1.of.the.License' ;;
    esac
}

# ---------------------------------------------------------------------------
# Reading the build.

# The Debian package of each file named on standard input (real paths), as
# "PATH<TAB>PACKAGE" lines; nothing for a file that no package holds. On a
# merged /usr a file's real path and the path its package lists may differ
# in a /usr prefix, so that spelling is asked too.
owners() {
    awk '{ print $0 "\t" $0
           if ($0 ~ /^\/usr\/(lib|bin|sbin)\//) print substr($0, 5) "\t" $0 }' | sort -u >"$scratch/spellings"
    [ -s "$scratch/spellings" ] || return 0
    # dpkg -S answers "package[:arch][, package...]: path"; diversions get
    # lines of their own, which start otherwise.
    cut -f1 "$scratch/spellings" | xargs -d '\n' dpkg-query -S 2>/dev/null |
        awk '/^[a-z0-9][a-z0-9.+-]*(:[a-z0-9]+)?(, [^:]*)?: \// {
                 package = $0; sub(/(, |: \/).*/, "", package)
                 path = $0; sub(/^[^\/]*/, "", path)
                 print path "\t" package
             }' | sort -u >"$scratch/owned" || true
    awk -F'\t' 'FILENAME == ARGV[1] { real[$1] = $2; next } ($1 in real) { print real[$1] "\t" $2 }' \
        "$scratch/spellings" "$scratch/owned" | sort -u -t $'\t' -k1,1
}

# The files of the build machine that went into BUILD/PROGRAM, one line each:
# "static PATH", "headers PATH" or "dynamic PATH", with real paths.
program_inputs() { # BUILD PROGRAM
    local build=$1 program=$2
    local map="$build/$program.map"
    [ -f "$map" ] || fail "$map is missing: $program was not linked with a map"
    local build_real
    build_real=$(cd "$build" && pwd -P)

    # The map's objects and archive members: "FILE" or "ARCHIVE(MEMBER)".
    awk '
        /^Archive member included/ { members = 1; next }
        /^[A-Z]/ { members = 0 }
        members && $1 ~ /\.a\([^)]*\)$/ { print $1; next }
        /^LOAD [^ ]+$/ && $2 !~ /\.(a|so)$/ && $2 !~ /\.so\./ { print $2 }
    ' "$map" | sort -u >"$scratch/linked"

    # Archives and objects of the build machine linked in.
    grep '^/' "$scratch/linked" | sed 's/(.*//' | sort -u | xargs -r -d '\n' realpath -- | sed 's/^/static /'

    # Our own objects, and the headers they were compiled from.
    local archive
    grep -v '^/' "$scratch/linked" | grep -v '(' >"$scratch/objects" || true
    for archive in $(grep -v '^/' "$scratch/linked" | grep '(' | sed 's/(.*//' | sort -u); do
        ninja -C "$build" -t query "$archive" |
            awk '/^  input:/ { inputs = 1; next } /^  [a-z]/ { inputs = 0 } inputs && /^    [^|]/ { print $1 }' |
            awk -v archive="$archive" 'FILENAME == ARGV[1] { if (index($0, archive "(") == 1) { m = substr($0, length(archive) + 2); sub(/\)$/, "", m); member[m] = 1 }; next }
                 { n = split($0, parts, "/"); if (parts[n] in member) print }' "$scratch/linked" - >>"$scratch/objects"
    done
    if [ -s "$scratch/objects" ]; then
        xargs -d '\n' ninja -C "$build" -t deps <"$scratch/objects" |
            awk -v build="$build_real" '/^    / { path = $1; if (path !~ /^\//) path = build "/" path; print path }' |
            sort -u | xargs -r -d '\n' realpath -m -- |
            awk -v source="$source_dir/" -v build="$build_real/" \
                'index($0, source) != 1 && index($0, build) != 1 { print "headers " $0 }'
    fi

    # The shared libraries an ELF program loads: those of the map's
    # libraries whose name is one the program needs.
    if [ "$(head -c 4 "$build/$program" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        local needed library soname
        needed=$(readelf -d "$build/$program" | awk '/\(NEEDED\)/ { gsub(/[][]/, "", $NF); print $NF }')
        while IFS= read -r library; do
            # Some of them are linker scripts, which have no name.
            soname=$(readelf -d "$library" 2>/dev/null | awk '/\(SONAME\)/ { gsub(/[][]/, "", $NF); print $NF }') || true
            if [ -n "$soname" ] && grep -qxF -- "$soname" <<<"$needed"; then
                echo "dynamic $library"
            fi
        done < <(awk '/^LOAD [^ ]+$/ && ($2 ~ /\.so$/ || $2 ~ /\.so\./) { print $2 }' "$map" | sort -u |
            xargs -r -d '\n' realpath -- | sort -u)
    fi
}

# HOWS, comma-separated, in words: what is in the program first.
hows_in_words() { # HOWS SEPARATOR
    local how said=()
    for how in static headers dynamic; do
        case ",$1," in
            *,$how,*) said+=("$(how_in "$how")") ;;
        esac
    done
    local IFS=$'\n'
    sed "2,\$s/^/$2/" <<<"${said[*]}" | tr -d '\n'
}

how_in() {
    case "$1" in
        static) echo "linked in" ;;
        headers) echo "compiled in from its headers" ;;
        dynamic) echo "loaded at run time, not included" ;;
    esac
}

# "NAME<TAB>COMPONENT<TAB>HOWS<TAB>PACKAGES" for each program and component,
# HOWS and PACKAGES comma-separated, packages as "name version".
components() { # BUILD PROGRAM[=NAME]...
    local build=$1
    shift
    local shipped program name how path package component
    : >"$scratch/rows"
    : >"$scratch/unknown"
    for shipped in "$@"; do
        program=${shipped%%=*}
        name=${shipped#*=}
        [ "$name" = "$shipped" ] && name=$(basename "$program")
        program_inputs "$build" "$program" | sort -u >"$scratch/inputs"
        cut -d' ' -f2- "$scratch/inputs" | sort -u | owners >"$scratch/packages"
        awk 'FILENAME == ARGV[1] { split($0, f, "\t"); package[f[1]] = f[2]; next }
             { how = $1; path = substr($0, length(how) + 2); print how "\t" path "\t" ((path in package) ? package[path] : "") }' \
            "$scratch/packages" "$scratch/inputs" >"$scratch/owned-inputs"
        while IFS=$'\t' read -r how path package; do
            if [ -z "$package" ]; then
                echo "  $path (no Debian package holds it)" >>"$scratch/unknown"
            elif ! component_of "$path" "${package%%:*}"; then
                echo "  $path (Debian package $package)" >>"$scratch/unknown"
            elif [ "$component" != system ]; then
                printf '%s\t%s\t%s\t%s\n' "$name" "$component" "$how" "$package" >>"$scratch/rows"
            fi
        done <"$scratch/owned-inputs"
    done
    if [ -s "$scratch/unknown" ]; then
        {
            echo "third_party.sh: these files went into the programs but belong to no component that"
            echo "packaging/third_party.sh knows, so the release would ship them without their notices;"
            echo "add their component (its packages, title and notices) there:"
            sort -u "$scratch/unknown"
        } >&2
        exit 1
    fi
    # One line for each program and component, in the order of the programs
    # given and of the components' names.
    sort -u "$scratch/rows" | awk -F'\t' '
        { key = $1 "\t" $2
          if (!(key in hows)) { order[++n] = key; hows[key] = ""; packages[key] = "" }
          if (index("," hows[key] ",", "," $3 ",") == 0) hows[key] = hows[key] (hows[key] == "" ? "" : ",") $3
          if (index("," packages[key] ",", "," $4 ",") == 0) packages[key] = packages[key] (packages[key] == "" ? "" : ",") $4 }
        END { for (i = 1; i <= n; i++) print order[i] "\t" hows[order[i]] "\t" packages[order[i]] }' |
        while IFS=$'\t' read -r name component hows packages; do
            local versions=() p list
            IFS=, read -ra list <<<"$packages"
            # The version of the architecture the file came from: a package
            # can be installed for several.
            for p in "${list[@]}"; do
                versions+=("${p%%:*} $(dpkg-query -W -f='${Version}' "$p")")
            done
            printf '%s\t%s\t%s\t%s\n' "$name" "$component" "$hows" "$(IFS=,; echo "${versions[*]}")"
        done
}

# ---------------------------------------------------------------------------
# Reading Debian's copyright files.

copyright_file() { # PACKAGE...
    local package
    for package in "$@"; do
        if [ -f "/usr/share/doc/$package/copyright" ]; then
            echo "/usr/share/doc/$package/copyright"
            return
        fi
    done
    fail "none of $* has a copyright file in /usr/share/doc"
}

# dep5 MODE REGEX FILE: from a machine-readable copyright file, the Files
# paragraphs with a pattern matching REGEX and the licences they name.
#   MODE text: those paragraphs and the stand-alone License paragraphs of
#              their licences, as they stand
#   MODE copyright: their copyright statements, one a line
#   MODE license: the one licence they share, its name on the first line
#              and its text after it
dep5() {
    awk -v mode="$1" -v re="$2" '
        BEGIN { RS = ""; FS = "\n" }
        { paragraph[NR] = $0 }
        function field(p, name,    lines, n, i, value, inside) {
            n = split(p, lines, "\n"); value = ""; inside = 0
            for (i = 1; i <= n; i++) {
                if (index(lines[i], name ":") == 1) { value = substr(lines[i], length(name) + 2); inside = 1; continue }
                if (inside && lines[i] ~ /^[ \t]/) { value = value "\n" lines[i]; continue }
                inside = 0
            }
            return value
        }
        function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
        END {
            for (i = 1; i <= NR; i++) {
                if (paragraph[i] !~ /^Files:/) continue
                n = split(field(paragraph[i], "Files"), patterns, /[ \t\n]+/)
                for (k = 1; k <= n; k++) if (patterns[k] != "" && patterns[k] ~ re) { chosen[i] = 1; break }
                if (!(i in chosen)) continue
                license = field(paragraph[i], "License"); sub(/\n.*/, "", license)
                m = split(license, names, / and | or |, /)
                for (k = 1; k <= m; k++) wanted[trim(names[k])] = 1
                if (trim(license) != "" && !(trim(license) in seen)) { seen[trim(license)] = 1; licenses[++nlicenses] = trim(license) }
            }
            for (i = 1; i <= NR; i++) {
                if (paragraph[i] !~ /^License:/) continue
                name = field(paragraph[i], "License"); sub(/\n.*/, "", name)
                if (trim(name) in wanted) { chosen[i] = 1; standalone[trim(name)] = i }
            }
            if (mode == "text") {
                first = 1
                for (i = 1; i <= NR; i++) if (i in chosen) { printf "%s%s\n", first ? "" : "\n", paragraph[i]; first = 0 }
            } else if (mode == "copyright") {
                for (i = 1; i <= NR; i++) {
                    if (!(i in chosen) || paragraph[i] !~ /^Files:/) continue
                    n = split(field(paragraph[i], "Copyright"), statements, "\n")
                    for (k = 1; k <= n; k++) {
                        statement = trim(statements[k])
                        if (statement != "" && !(statement in said)) { said[statement] = 1; print statement }
                    }
                }
            } else if (mode == "license") {
                if (nlicenses != 1) { print "these paragraphs have " nlicenses " licences, not one" > "/dev/stderr"; exit 1 }
                print licenses[1]
                text = ""
                if (licenses[1] in standalone) text = field(paragraph[standalone[licenses[1]]], "License")
                else for (i = 1; i <= NR; i++) if ((i in chosen) && paragraph[i] ~ /^Files:/) {
                    text = field(paragraph[i], "License"); if (text ~ /\n/) break
                }
                sub(/^[^\n]*\n?/, "", text)
                print text
            }
        }' "$3"
}

# text START END [START END]... FILE: the parts of a free-form file from a
# line matching START through the next line matching END, each part once,
# in the file's order, separated by one blank line. A part that is not found
# is an error: Debian's text has changed and the rule must follow it.
text_parts() {
    local file=${*: -1}
    local -a rules=("${@:1:$#-1}")
    local n
    for ((n = 0; n < ${#rules[@]}; n += 2)); do
        awk -v start="${rules[n]}" -v stop="${rules[n + 1]}" '
            !inside && $0 ~ start { inside = 1; found = 1 }
            inside { print }
            inside && $0 ~ stop { exit }
            END { if (!found || !inside) exit 1 }' "$file" >/dev/null ||
            fail "$file has no part from /${rules[n]}/ to /${rules[n + 1]}/: Debian's text has changed; update component_notice_rule"
    done
    for ((n = 0; n < ${#rules[@]}; n += 2)); do
        ((n == 0)) || echo
        awk -v start="${rules[n]}" -v stop="${rules[n + 1]}" '
            !inside && $0 ~ start { inside = 1 }
            inside { print }
            inside && $0 ~ stop { exit }' "$file"
    done
}

# The notices of COMPONENT from the copyright file of PACKAGES.
notice_text() { # COMPONENT PACKAGE...
    local component=$1
    shift
    local file kind
    file=$(copyright_file "$@")
    read -r kind rest <<<"$(component_notice_rule "$component")"
    case "$kind" in
        dep5)
            local text
            text=$(dep5 text "$rest" "$file")
            [ -n "$text" ] || fail "$file has no paragraph for /$rest/: Debian's text has changed; update component_notice_rule"
            echo "$text"
            ;;
        text)
            read -ra parts <<<"$rest"
            text_parts "${parts[@]}" "$file"
            ;;
    esac
}

# Copyright statements of a component, one a line.
copyright_statements() { # COMPONENT PACKAGE...
    local component=$1
    shift
    local file kind rest
    file=$(copyright_file "$@")
    read -r kind rest <<<"$(component_notice_rule "$component")"
    if [ "$kind" = dep5 ]; then
        dep5 copyright "$rest" "$file"
    else
        # Each paragraph of the notice that states a copyright, on one line,
        # from its years on.
        # "1986, 1987, ..., 2019" is written "1986-2019".
        notice_text "$component" "$@" | awk 'BEGIN { RS = "" } /Copyright \([Cc]\)/ {
            gsub(/\n[ \t]*/, " "); sub(/.*Copyright \([Cc]\) */, "")
            out = ""
            while (match($0, /^[0-9][0-9][0-9][0-9](, [0-9][0-9][0-9][0-9])*/)) {
                n = split(substr($0, 1, RLENGTH), years, /, /); $0 = substr($0, RLENGTH + 1)
                for (i = 1; i <= n; i = j + 1) {
                    for (j = i; j < n && years[j + 1] == years[j] + 1; j++) ;
                    out = out (out == "" ? "" : ", ") (j > i ? years[i] "-" years[j] : years[i])
                }
            }
            print out $0; exit }'
    fi
}

# ---------------------------------------------------------------------------
# The texts.

package_names() { # "name version,name version" -> "name, name"
    tr ',' '\n' <<<"$1" | cut -d' ' -f1 | paste -sd, - | sed 's/,/, /g'
}

notices() { # BUILD PROGRAM[=NAME]...
    local table
    table=$(components "$@")
    [ -n "$table" ] || fail "no component found in $*"
    # The programs that contain each component, in the table's order.
    local summary
    summary=$(awk -F'\t' '
        { if (!($2 in programs)) { order[++n] = $2; programs[$2] = $1 } else programs[$2] = programs[$2] ", " $1
          packages[$2] = packages[$2] (packages[$2] == "" ? "" : ",") $4 }
        END { for (i = 1; i <= n; i++) print order[i] "\t" programs[order[i]] "\t" packages[order[i]] }' <<<"$table")

    cat <<'EOF'
Tovek病毒专杀工具：第三方组件
=============================

本压缩包中的程序含有下列其他项目的代码。各项目的版权声明和许可条款（英文
原文）见后，取自构建这些程序时所用的 Debian 软件包。


Tovek removal tool: third-party components
==========================================

The programs in this zip contain code from the projects below. Their
copyright notices and licence terms follow, as the Debian packages that the
programs were built from state them. A licence that a notice names by its
path on a Debian system (/usr/share/common-licenses/...) is also at
https://www.gnu.org/licenses/ (GPL, LGPL) or https://opensource.org/licenses.

EOF
    local component programs packages n=0 title
    while IFS=$'\t' read -r component programs packages; do
        n=$((n + 1))
        printf '  %d. %s\n     in %s\n' "$n" "$(component_title "$component")" "$programs"
    done <<<"$summary"
    n=0
    while IFS=$'\t' read -r component programs packages; do
        n=$((n + 1))
        title="$n. $(component_title "$component")"
        printf '\n\n%s\n%s\n\n' "$title" "$(printf '%*s' ${#title} '' | tr ' ' -)"
        awk -F'\t' -v c="$component" '$2 == c { printf "%s: %s\n", $1, $3 }' <<<"$table" |
            while IFS=: read -r program hows; do
                printf 'In %s: %s.\n' "$program" "$(hows_in_words "${hows# }" '; ')"
            done
        printf 'From the Debian packages:\n'
        tr ',' '\n' <<<"$packages" | sort -u | sed 's/^/  /'
        echo
        # shellcheck disable=SC2046
        notice_text "$component" $(package_names "$packages" | tr -d ',')
    done <<<"$summary"
}

debian_copyright() { # BUILD OWN_COPYRIGHT PROGRAM[=NAME]
    local build=$1 own=$2 shipped=$3
    local table
    table=$(components "$build" "$shipped")
    [ -n "$table" ] || fail "no component found in $shipped"
    cat "$own"
    local name component hows packages names license statements
    while IFS=$'\t' read -r name component hows packages; do
        # shellcheck disable=SC2046
        set -- $(package_names "$packages" | tr -d ',')
        echo
        component_files "$component" | tr ' ' '\n' | sed '1s/^/Files: /; 2,$s/^/ /'
        statements=$(copyright_statements "$component" "$@")
        [ -n "$statements" ] || fail "no copyright statement found for $component"
        sed '1s/^/Copyright: /; 2,$s/^/           /' <<<"$statements"
        license=$(component_license "$component")
        if [ -n "$license" ]; then
            echo "License: $license"
            {
                notice_text "$component" "$@"
                printf '\nOn Debian systems, the complete text of the licence is in\n%s.\n' \
                    "$(component_license_file "$component")"
            } | sed 's/^[ \t]*$/./; s/^/ /'
        else
            local file rule
            file=$(copyright_file "$@")
            rule=$(component_notice_rule "$component")
            dep5 license "${rule#dep5 }" "$file" | sed '1s/^/License: /'
        fi
        printf 'Comment: %s, in %s:\n %s.\n From the Debian packages:\n' \
            "$(component_title "$component")" "$name" "$(hows_in_words "$hows" '; ')"
        tr ',' '\n' <<<"$packages" | sort -u | sed 's/^/  /'

    done <<<"$table"
}

case "${1:-}" in
    components)
        [ $# -ge 3 ] || fail "usage: $0 components BUILD PROGRAM[=NAME]..."
        shift
        components "$@"
        ;;
    notices)
        [ $# -ge 3 ] || fail "usage: $0 notices BUILD PROGRAM[=NAME]..."
        shift
        notices "$@"
        ;;
    debian-copyright)
        [ $# -eq 4 ] || fail "usage: $0 debian-copyright BUILD OWN_COPYRIGHT PROGRAM[=NAME]"
        shift
        debian_copyright "$@"
        ;;
    title)
        [ $# -eq 2 ] || fail "usage: $0 title COMPONENT"
        component_title "$2"
        ;;
    *)
        fail "usage: $0 components|notices|debian-copyright|title ..."
        ;;
esac
