# Sourced with one argument, a state folder: exports the environment of a
# quiet 32-bit Wine prefix kept in STATE/prefix and creates that prefix on
# first use. The prefix has no Z: drive, so nothing run in it sees the host's
# files beyond the folders a test maps in. HOME and the trash live in STATE
# as well, never in the user's own. STATE/drives holds the folders behind the
# test drives A:, D:, E: and F:.
tovek_wine_state=$(mkdir -p "$1" && cd "$1" && pwd)
export WINEPREFIX="$tovek_wine_state/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# The prefix's Desktop and Documents lead to HOME, so a scan of C: walks it:
# the trash (the recycle bin) and the rest of XDG's folders live beside it.
export HOME="$tovek_wine_state/home"
export XDG_DATA_HOME="$tovek_wine_state/xdg/data"
export XDG_CONFIG_HOME="$tovek_wine_state/xdg/config"
export XDG_CACHE_HOME="$tovek_wine_state/xdg/cache"
export LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_DATA_HOME"

# Bumped whenever what is set up below changes, so older prefixes are redone.
tovek_prefix_version=2
if [ ! -f "$WINEPREFIX/.tovek-ready-$tovek_prefix_version" ]; then
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.tovek-ready-$tovek_prefix_version" ]; then
            rm -rf "$WINEPREFIX"
            wineboot -i >/dev/null 2>&1
            rm -f "$WINEPREFIX/dosdevices/z:"
            # Test drives: A: (never scanned), D: a CD-ROM, E: removable,
            # F: fixed; each a folder of the state folder.
            for letter in a d e f; do
                mkdir -p "$tovek_wine_state/drives/$letter"
                ln -sfn "$tovek_wine_state/drives/$letter" "$WINEPREFIX/dosdevices/$letter:"
            done
            wine reg add 'HKLM\Software\Wine\Drives' /v d: /t REG_SZ /d cdrom /f >/dev/null 2>&1
            wine reg add 'HKLM\Software\Wine\Drives' /v e: /t REG_SZ /d floppy /f >/dev/null 2>&1
            # Chinese texts in every dialog font, caption and message box.
            for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "宋体" "SimSun"; do
                wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
                    /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
            done
            # A desktop window of its own, so that windows have their captions
            # without a window manager.
            wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
            wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f >/dev/null 2>&1
            wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
            # Drive types are read when the services start.
            wineserver -k 2>/dev/null
            wineserver -w 2>/dev/null
            touch "$WINEPREFIX/.tovek-ready-$tovek_prefix_version"
        fi
    ) 9>"$tovek_wine_state/.lock"
fi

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
