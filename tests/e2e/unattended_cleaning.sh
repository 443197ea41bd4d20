#!/bin/bash
# unattended_cleaning.sh STATE BUILD
#
# tovekscan.exe cleaning a Windows as a management system runs it, with no
# one at the machine: one command restores the Delphi library, scans every
# drive, repairs, sends what cannot be repaired to the recycle bin and
# appends its JSON Lines to a log, in the project's Wine prefix. F: is a
# fixed drive, E: a removable one (no recycle bin), D: a CD-ROM (never
# scanned). A second run appends to the same log.
set -euo pipefail
state=$1 build=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/scripts/wine-env.sh" "$state"

samples="$build/samples/make_samples.exe"
scanner="$build/tovekscan/tovekscan.exe"
drive_c="$WINEPREFIX/drive_c"
drive_d="$state/drives/d"
drive_e="$state/drives/e"
drive_f="$state/drives/f"
log="$drive_f/fleet-logs/PC-01.jsonl"
work=$(mktemp -d)
. "$(dirname "$0")/checks.sh"

cleanup() {
    rm -rf "$drive_f/fleet" "$drive_f/fleet-delphi" "$drive_f/fleet-logs" "$drive_f/\$Recycle.Bin" \
        "$drive_e/fleet" "$drive_d/fleet" "$drive_c/fleet" "$work"
    wine reg delete 'HKLM\SOFTWARE\Borland' /f "${tovek_reg_delphi_view[@]}" >/dev/null 2>&1 || true
}
trap cleanup EXIT
cleanup
mkdir -p "$work" "$drive_f/fleet-logs"

for drive in F E D; do
    wine "$samples" demo "$drive:\\fleet"
done
cp -a "$drive_d/fleet" "$work/cd-before"
cp -a "$drive_e/fleet/tools/unrepairable.exe" "$work/removable-unrepairable.exe"
# The bin of a drive root is not scanned: what lies there is the user's to
# restore or empty.
mkdir -p "$drive_f/\$Recycle.Bin/S-1-5-21-1000"
cp "$drive_f/fleet/infected.exe" "$drive_f/\$Recycle.Bin/S-1-5-21-1000/\$R0001.exe"
mkdir -p "$drive_f/fleet-delphi/Lib"
printf 'tampered unit' >"$drive_f/fleet-delphi/Lib/SysConst.dcu"
printf 'original unit' >"$drive_f/fleet-delphi/Lib/sysconst.bak"
wine reg add 'HKLM\SOFTWARE\Borland\Delphi\7.0' /v RootDir /t REG_SZ /d 'F:\fleet-delphi' /f \
    "${tovek_reg_delphi_view[@]}" >/dev/null

# run NAME: the command a start-up script or a deployment tool runs.
run() {
    local status=0
    (cd "$drive_c" && wine "$scanner" --all-drives --repair --recycle --log 'F:\fleet-logs\PC-01.jsonl') \
        >"$work/$1.out" 2>"$work/$1.err" || status=$?
    echo "$status" >"$work/$1.status"
}
run first
cat "$work/first.out" "$work/first.err"

# Infected files are left on the removable drive, which has no bin to keep
# the unrepairable one: the run found infected files, and says so.
check "the first run ends with status 1" test "$(cat "$work/first.status")" -eq 1
check "nothing on standard error" test ! -s "$work/first.err"
check "the library unit is restored" test "$(cat "$drive_f/fleet-delphi/Lib/SysConst.dcu")" = 'original unit'
check "its backup is gone" test ! -e "$drive_f/fleet-delphi/Lib/sysconst.bak"
check "the unrepairable file on F: has left" test ! -e "$drive_f/fleet/tools/unrepairable.exe"
check "it is in the recycle bin" grep -rqs "^Path=.*/fleet/tools/unrepairable.exe$" "$XDG_DATA_HOME/Trash/info"
check "the unrepairable file on the removable drive stays, unchanged" \
    cmp -s "$drive_e/fleet/tools/unrepairable.exe" "$work/removable-unrepairable.exe"
check "the CD-ROM drive is untouched" diff -r "$drive_d/fleet" "$work/cd-before"
check "the recycle-bin folder of F: is untouched" \
    cmp -s "$drive_f/\$Recycle.Bin/S-1-5-21-1000/\$R0001.exe" "$drive_d/fleet/infected.exe"
for drive in F E; do
    status=0
    wine "$scanner" --json "$drive:\\fleet" >"$work/after-$drive.jsonl" 2>/dev/null || status=$?
    infected=$(grep -c '"result":"infected"' "$work/after-$drive.jsonl" || true)
    case $drive in
        F) check "nothing infected is left on F:" test "$status" -eq 0 ;;
        E) check "on E: only the unrepairable file is left" test "$infected" -eq 1 ;;
    esac
done

# The log, as a script reading the logs of many machines sees it.
summary() { # summary RUN: the run's summary line
    grep '"summary"' "$log" | sed -n "$1p"
}
check "every line of the log is one JSON object" \
    test "$(jq -c . "$log" 2>/dev/null | wc -l)" -eq "$(wc -l <"$log")"
check "the log names the restored unit" \
    grep -q '"library":"F:\\\\fleet-delphi\\\\Lib\\\\SysConst.dcu","result":"restored"' "$log"
check "the log names the recycled file" grep -q '"path":"F:\\\\fleet\\\\tools\\\\unrepairable.exe","result":"unrepairable","recycled":true' "$log"
first_summary=$(summary 1)
echo "first summary: $first_summary"
for key in '"infected":6' '"repaired":4' '"failed":2' '"errors":0' '"recycled":1' '"libraries_restored":1' \
    '"computer":"[^"]+"' '"started":"[0-9-]+T[0-9:]+Z"' '"ended":"[0-9-]+T[0-9:]+Z"' '"version":"[0-9.]+"'; do
    check "the first summary holds $key" grep -qE "$key" <<<"$first_summary"
done
cp "$log" "$work/log-after-first"

run second
check "the second run ends with status 1 (the removable drive's file)" test "$(cat "$work/second.status")" -eq 1
check "the second run appends: the first run's lines are kept as they were" \
    cmp -s "$work/log-after-first" <(head -c "$(stat -c %s "$work/log-after-first")" "$log")
check "the log holds two summaries" test "$(grep -c '"summary"' "$log")" -eq 2
second_summary=$(summary 2)
echo "second summary: $second_summary"
for key in '"infected":1' '"failed":1' '"recycled":0' '"libraries_restored":0'; do
    check "the second summary holds $key" grep -qE "$key" <<<"$second_summary"
done

finish_checks
