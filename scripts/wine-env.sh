# Sourced with a state folder and, optionally, the prefix's architecture
# (win32 or win64; by default TOVEK_WINE_ARCH, else win32): exports the environment of a quiet Wine
# prefix kept in STATE/prefix and creates that prefix on first use. The
# prefix has no Z: drive, so nothing run in it sees the host's files beyond
# the folders a test maps in. HOME and the trash live in STATE as well,
# never in the user's own. STATE/drives holds the folders behind the test
# drives A:, D:, E: and F:.
#
# A win64 prefix is run by the 64-bit loader itself: Debian's `wine` picks
# the 32-bit loader whenever it is installed, and on a machine whose kernel
# cannot run 32-bit programs that loader cannot start at all. STATE/bin puts
# `wine` and `wine-stable` (which wineboot and reg go through) on the PATH
# as the 64-bit loader.
tovek_wine_state=$(mkdir -p "$1" && cd "$1" && pwd)
tovek_wine_arch=${2:-${TOVEK_WINE_ARCH:-win32}}
export WINEPREFIX="$tovek_wine_state/prefix"
export WINEARCH=$tovek_wine_arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# Delphi 4 to 7 are 32-bit programs: their keys are in the 32-bit view of the
# registry, which reg.exe of a win64 prefix writes with /reg:32. Wine's own
# settings are read by 64-bit services there, in the 64-bit view.
tovek_reg_delphi_view=()
tovek_reg_wine_view=()
case "$tovek_wine_arch" in
    win32) ;;
    win64)
        export WINELOADER=/usr/lib/wine/wine64
        mkdir -p "$tovek_wine_state/bin"
        for tovek_shim in wine wine-stable wine64; do
            printf '#!/bin/sh\nexec /usr/lib/wine/wine64 "$@"\n' >"$tovek_wine_state/bin/$tovek_shim"
            chmod +x "$tovek_wine_state/bin/$tovek_shim"
        done
        case ":$PATH:" in
            *":$tovek_wine_state/bin:"*) ;;
            *) export PATH="$tovek_wine_state/bin:$PATH" ;;
        esac
        tovek_reg_delphi_view=(/reg:32)
        tovek_reg_wine_view=(/reg:64)
        ;;
    *)
        echo "wine-env.sh: unknown prefix architecture '$tovek_wine_arch' (win32 or win64)" >&2
        return 2
        ;;
esac
# The prefix's Desktop and Documents lead to HOME, so a scan of C: walks it:
# the trash (the recycle bin) and the rest of XDG's folders live beside it.
export HOME="$tovek_wine_state/home"
export XDG_DATA_HOME="$tovek_wine_state/xdg/data"
export XDG_CONFIG_HOME="$tovek_wine_state/xdg/config"
export XDG_CACHE_HOME="$tovek_wine_state/xdg/cache"
export LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_DATA_HOME"

# tovek_wine_setup_step WHAT COMMAND...: one step of the prefix's set-up, in
# the subshell that sets it up; when it fails, says which step and what the
# command printed, and ends that subshell.
tovek_wine_setup_step() {
    local what=$1
    shift
    if ! "$@" >"$tovek_wine_state/setup-step.log" 2>&1; then
        echo "wine-env.sh: setting up the $tovek_wine_arch prefix $WINEPREFIX: $what failed ($*):" >&2
        tail -n 20 "$tovek_wine_state/setup-step.log" >&2
        exit 1
    fi
}

# Bumped whenever what is set up below changes, so older prefixes are redone.
tovek_prefix_version=3
if [ ! -f "$WINEPREFIX/.tovek-ready-$tovek_prefix_version" ]; then
    if ! (
        flock 9
        if [ ! -f "$WINEPREFIX/.tovek-ready-$tovek_prefix_version" ]; then
            rm -rf "$WINEPREFIX"
            tovek_wine_setup_step "creating the prefix" wineboot -i
            rm -f "$WINEPREFIX/dosdevices/z:"
            # Test drives: A: (never scanned), D: a CD-ROM, E: removable,
            # F: fixed; each a folder of the state folder.
            for letter in a d e f; do
                mkdir -p "$tovek_wine_state/drives/$letter"
                ln -sfn "$tovek_wine_state/drives/$letter" "$WINEPREFIX/dosdevices/$letter:"
            done
            tovek_wine_setup_step "the CD-ROM drive D:" wine reg add 'HKLM\Software\Wine\Drives' \
                /v d: /t REG_SZ /d cdrom /f "${tovek_reg_wine_view[@]}"
            tovek_wine_setup_step "the removable drive E:" wine reg add 'HKLM\Software\Wine\Drives' \
                /v e: /t REG_SZ /d floppy /f "${tovek_reg_wine_view[@]}"
            # Chinese texts in every dialog font, caption and message box.
            for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "宋体" "SimSun"; do
                tovek_wine_setup_step "the font $face" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
                    /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f
            done
            # A desktop window of its own, so that windows have their captions
            # without a window manager.
            tovek_wine_setup_step "the virtual desktop" wine reg add 'HKCU\Software\Wine\Explorer' \
                /v Desktop /t REG_SZ /d Default /f
            tovek_wine_setup_step "the virtual desktop's size" wine reg add 'HKCU\Software\Wine\Explorer\Desktops' \
                /v Default /t REG_SZ /d 1024x768 /f
            tovek_wine_setup_step "no crash dialog" wine reg add 'HKCU\Software\Wine\WineDbg' \
                /v ShowCrashDialog /t REG_DWORD /d 0 /f
            # Drive types are read when the services start.
            wineserver -k 2>/dev/null || true
            wineserver -w 2>/dev/null || true
            touch "$WINEPREFIX/.tovek-ready-$tovek_prefix_version"
        fi
    ) 9>"$tovek_wine_state/.lock"; then
        echo "wine-env.sh: the $tovek_wine_arch Wine prefix could not be set up (see above)" >&2
        return 1 2>/dev/null || exit 1
    fi
fi

# tovek_wine_dpi DPI: the screen's DPI for every program started in the
# prefix from now on (Wine reads HKCU\Control Panel\Desktop\LogPixels as
# each program starts; 96 is 100 percent). The whole prefix shares it: a
# test at another DPI than 96 runs in a state folder of its own.
tovek_wine_dpi() {
    if ! wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >"$tovek_wine_state/dpi.log" 2>&1; then
        echo "wine-env.sh: setting the screen of $WINEPREFIX to $1 DPI failed:" >&2
        tail -n 20 "$tovek_wine_state/dpi.log" >&2
        return 1
    fi
}

# tovek_wine_chinese COMMAND...: runs COMMAND (wine PROGRAM) as a Chinese
# Windows user meets it. Wine takes the Windows locale from LC_ALL at each
# start: code page 936, Chinese message-box buttons (确定). glibc must know
# that locale too, or non-ASCII file names come out garbled inside the
# program, so it is generated into STATE/locale on first use. Only COMMAND
# gets it: xdotool and the shell keep C.UTF-8.
tovek_wine_chinese() {
    local locales="$tovek_wine_state/locale"
    if [ ! -f "$locales/zh_CN.UTF-8/LC_CTYPE" ]; then
        mkdir -p "$locales"
        localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8"
    fi
    LOCPATH="$locales" LC_ALL=zh_CN.UTF-8 "$@"
}
