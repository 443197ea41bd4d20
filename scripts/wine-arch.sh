# Sourced: what this machine's Wine can run, found out once by starting the
# loaders themselves. A package list says nothing here: some machines have
# the 32-bit Wine installed under a kernel that cannot run 32-bit programs,
# and its loader then fails with "Exec format error".
#
#   tovek_wine32_runs        true when 32-bit Windows programs can run
#   tovek_wine32_failure     what the 32-bit loader said when it could not
#   tovek_wine64_runs        true when 64-bit Windows programs can run
#   tovek_preset_arch P      the Wine prefix a Windows preset's programs need
#   tovek_preset_title P     a Windows preset in words

tovek_wine32_said=$(/usr/lib/wine/wine --version 2>&1) && tovek_wine32_ok=true || tovek_wine32_ok=false
tovek_wine64_said=$(/usr/lib/wine/wine64 --version 2>&1) && tovek_wine64_ok=true || tovek_wine64_ok=false

tovek_wine32_runs() { $tovek_wine32_ok; }
tovek_wine64_runs() { $tovek_wine64_ok; }
tovek_wine32_failure() { printf '/usr/lib/wine/wine: %s' "${tovek_wine32_said##*: }"; }

tovek_preset_arch() {
    case "$1" in
        windows) echo win32 ;;
        windows64) echo win64 ;;
        *) echo "wine-arch.sh: $1 is no Windows preset" >&2; return 2 ;;
    esac
}

tovek_preset_title() {
    case "$1" in
        windows) echo "32-bit Windows (mingw-w64 i686)" ;;
        windows64) echo "64-bit Windows (mingw-w64 x86_64)" ;;
        *) echo "$1" ;;
    esac
}
