#!/bin/bash
# update_check.sh STATE BUILD PROGRAM DRIVER UPDATER RECORDER
#
# The shipped program's disclaimer, About box and update notification, in the
# project's Wine prefix. Each case copies the program into C:\tovek-update,
# with a stand-in for the maker's updater beside it (UPDATER, as
# kzupdate.exe: it logs its command line to kzupdate.log and answers with the
# code in kzupdate.exit, or only after kzupdate.go appears while
# kzupdate.hold exists), and with the shell's http handler pointed at a
# recorder (RECORDER, as urlrec.exe: it logs the address to url.log). A
# driver program answers the disclaimer, watches the About button on the
# screen and opens the About box; then the logs are checked. The handler is
# put back afterwards. Screenshots go to BUILD/screenshots.
set -euo pipefail
state=$1 build=$2 program=$3 driver=$4 updater=$5 recorder=$6
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/scripts/wine-env.sh" "$state"

folder="$WINEPREFIX/drive_c/tovek-update"
win_folder='C:\tovek-update'
page='http:\\tools.example.com\R51738604'
handler_key='HKCR\http\shell\open\command'
# The handler the prefix had, kept in the state folder: a run that was cut
# short leaves it there for the next run to put back.
handler_backup="$state/http-open-command.saved"
work=$(mktemp -d)
. "$(dirname "$0")/checks.sh"
program_pid=

restore_handler() {
    if [ -f "$handler_backup" ]; then
        wine reg add "$handler_key" /ve /t REG_SZ /d "$(cat "$handler_backup")" /f >/dev/null 2>&1
        rm -f "$handler_backup"
    fi
}

cleanup() {
    # A held updater would keep its program's update thread waiting.
    touch "$folder/kzupdate.go" 2>/dev/null || true
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
    fi
    restore_handler
    rm -rf "$folder" "$work"
}
trap cleanup EXIT
restore_handler
rm -rf "$folder"
mkdir -p "$folder"

wine reg query "$handler_key" /ve 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p' >"$handler_backup.new"
mv "$handler_backup.new" "$handler_backup"
test -s "$handler_backup" || printf '%s' '"C:\windows\system32\winebrowser.exe" "%1"' >"$handler_backup"
cp "$recorder" "$folder/urlrec.exe"
wine reg add "$handler_key" /ve /t REG_SZ /d "\"$win_folder\\urlrec.exe\" \"%1\"" /f >/dev/null 2>&1

# prepare ANSWER [hold]: a fresh folder; ANSWER is the updater's exit code,
# or "missing" for no updater at all.
prepare() {
    find "$folder" -mindepth 1 ! -name urlrec.exe -delete
    if [ "$1" != missing ]; then
        cp "$updater" "$folder/kzupdate.exe"
        printf '%s' "$1" >"$folder/kzupdate.exit"
    fi
    if [ "${2:-}" = hold ]; then
        touch "$folder/kzupdate.hold"
    fi
}

# run_case NAME FILE STEP...: starts the program copied as FILE and the
# driver with the steps; leaves the driver's output in $work/NAME.out and the
# statuses in driver_status and program_status.
run_case() {
    local name=$1 file=$2
    shift 2
    local steps
    steps=$(printf '%s\n' "$@" | grep -cxE 'agree|escape|give-up|main|blinks|steady|about-ok|about-escape|caption|wait-file|write|close')
    echo "== $name"
    cp "$program" "$folder/$file"
    (cd "${case_cwd:-$folder}" && WINEPATH="${case_path:-}" exec wine "$win_folder\\$file") &
    program_pid=$!
    driver_status=0
    wine "$driver" "$win_folder\\$file" "$@" >"$work/$name.out" || driver_status=$?
    # The driver ends the program when it fails; this is the last resort.
    for _ in $(seq 100); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$program_pid" 2>/dev/null || true
    program_status=0
    wait "$program_pid" || program_status=$?
    program_pid=
    cat "$work/$name.out"
    for log in kzupdate.log url.log; do
        if [ -f "$folder/$log" ]; then sed "s/^/$log: /" "$folder/$log"; fi
    done
    if [ -f "$folder/failure.bmp" ]; then
        mkdir -p "$build/screenshots"
        convert "$folder/failure.bmp" "$build/screenshots/update-$name-failure.png" || true
    fi
    check "$name: the driver went through every step" \
        test "$driver_status" -eq 0 -a "$(grep -c '^ok: ' "$work/$name.out")" -eq "$steps"
}

lines() { # lines FILE: its lines, none when it does not exist
    if [ -f "$1" ]; then cat "$1"; fi
}

updater_log_is() { test "$(lines "$folder/kzupdate.log")" = "$1"; }
page_opened_once() { test "$(lines "$folder/url.log")" = "$page"; }
no_page_opened() { test ! -e "$folder/url.log"; }
no_updater_started() { test ! -e "$folder/kzupdate.log"; }
program_ended_with() { test "$program_status" -eq "$1"; }

prepare 0
run_case escape-and-quiet-updater clean.exe \
    escape main wait-file "$win_folder\\kzupdate.log" steady 1500 close
check "Escape in the disclaimer goes on to the ready main window" \
    grep -qx 'status: 请 单 击 “开 始” 启 动 扫 描' "$work/escape-and-quiet-updater.out"
check "Escape in the disclaimer goes on to the columns" grep -qx 'columns: 3' "$work/escape-and-quiet-updater.out"
check "the updater's command line ends with the program's own file name" \
    updater_log_is 'kzupdate.exe R51738604 v1.5 clean.exe'
check "answer 0 opens no page" no_page_opened
check "the program ends normally" program_ended_with 0

prepare 100
run_case update-pending singleclean.exe \
    agree main blinks caption about-escape wait-file "$win_folder\\url.log" steady 1500 caption about-ok steady 500 close
check "the About caption while it blinks and after the About box" \
    test "$(grep -c '^caption: 　关　于　$' "$work/update-pending.out")" -eq 2
check "closing the About box opens the download page, once however often it is opened" page_opened_once
check "the updater ran once" updater_log_is 'kzupdate.exe R51738604 v1.5 singleclean.exe'
if [ -f "$folder/blink.bmp" ]; then
    mkdir -p "$build/screenshots"
    convert "$folder/blink.bmp" "$build/screenshots/about-blink.png" || true
fi

prepare 101
run_case open-page-at-once singleclean.exe \
    agree main wait-file "$win_folder\\url.log" steady 1500 about-ok steady 500 close
check "answer 101 opens the download page once, the About box adds none" page_opened_once

prepare missing
run_case no-updater singleclean.exe agree main steady 1500 close
check "without an updater no page opens" no_page_opened
check "without an updater the program ends normally" program_ended_with 0

prepare 100 hold
run_case about-before-pending singleclean.exe \
    agree main wait-file "$win_folder\\kzupdate.log" about-ok steady 800 \
    write "$win_folder\\kzupdate.go" go blinks close
check "the About box before answer 100 opens no page, the later answer still blinks" no_page_opened

prepare 101 hold
run_case about-before-open-page singleclean.exe \
    agree main wait-file "$win_folder\\kzupdate.log" about-ok steady 800 \
    write "$win_folder\\kzupdate.go" go wait-file "$win_folder\\url.log" steady 1000 close
check "the About box before answer 101 changes nothing, the later answer opens the page once" page_opened_once

# A kzupdate.exe in the folder the program is started from, or in a folder
# on PATH, is somebody else's: only the one beside the program may run.
prepare missing
for elsewhere in cwd onpath; do
    mkdir -p "$folder/$elsewhere"
    cp "$updater" "$folder/$elsewhere/kzupdate.exe"
    printf '101' >"$folder/$elsewhere/kzupdate.exit"
done
case_cwd="$folder/cwd" case_path="$win_folder\\onpath" run_case updater-elsewhere singleclean.exe \
    agree main steady 1500 close
check "an updater in the current folder or on PATH never runs" \
    test ! -e "$folder/cwd/kzupdate.log" -a ! -e "$folder/onpath/kzupdate.log"
check "and opens no page" no_page_opened
rm -rf "$folder/cwd" "$folder/onpath"

prepare 101
run_case give-up singleclean.exe give-up
check "Give up ends the program with exit code 1" grep -qx 'exit: 1' "$work/give-up.out"
check "Give up: the shell sees exit code 1 too" program_ended_with 1
check "Give up starts no updater" no_updater_started
check "Give up opens no page" no_page_opened

finish_checks
