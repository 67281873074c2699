#!/usr/bin/env bash
# Each argument is one name: names with blanks open, the name typed is found
# before one of another case, -h is --help, and --clip keeps long table texts
# on their rows with a marker in column 80.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
source "$(dirname "$0")/tmux_session.bash"

help=$("$binary" -h) || fail "-h ended with status $?"
[[ "$help" == Usage:* && "$help" == *"--clip"* ]] || fail "-h does not show the usage: $help"
if "$binary" -x >/dev/null 2>"$scratch/err"; then fail "an unknown option was taken"; fi
grep -q "unknown option -x" "$scratch/err" || fail "no word on the unknown option"

work="$scratch/work"
mkdir -p "$work"
cp "$source_dir/demo/DEMO.ROM" "$work/my rom.gb"
cp "$source_dir/demo/DEMO.TBL" "$work/my table.tbl"
# A second ROM of another case beside it: the name typed wins.
head -c 4096 /dev/zero >"$work/MY ROM.GB"
run=$(printf 'cd %q && %q %q %q; echo $? >%q; echo PROGRAM-ENDED' \
  "$work" "$binary" "my rom.gb" "my table.tbl" "$scratch/status")
start_pane "$run"
wait_until 20 'pane_has PROGRAM-ENDED || row_has 23 "97 ( 151 )"' || fail "no first page"
row_has 2 "[938784608B808D9384918D608E856095] THE LANTERN OF V" || fail "not the ROM typed"
tmux_ send-keys q
wait_until 10 'pane_has PROGRAM-ENDED' || fail "the program did not end"
[[ $(cat "$scratch/status") == 0 ]] || fail "exit status $(cat "$scratch/status")"

# --clip: a table whose every byte is a long text.
clip="$scratch/clip"
mkdir -p "$clip"
cp "$source_dir/demo/DEMO.ROM" "$clip/"
for v in $(seq 0 255); do printf '%02X=<byte%02X>\r\n' "$v" "$v"; done >"$clip/LONG.TBL"
run=$(printf 'cd %q && %q --clip DEMO.ROM LONG.TBL; echo $? >%q; echo PROGRAM-ENDED' \
  "$clip" "$binary" "$scratch/status")
start_pane "$run"
wait_until 20 'pane_has PROGRAM-ENDED || row_has 23 "97 ( 151 )"' || fail "no first page with --clip"
row_has 1 "[56455851554553540100000308000004] <byte56><byte45><byte58><byte51><byte5" ||
  fail "row 1 is not cut"
[[ "$(pane_row 1)" == *"»" ]] || fail "no marker in column 80"
row_has 2 "[938784608B808D9384918D608E856095] <byte93>" || fail "page row 2 is not on screen row 2"
row_has 20 "[0A11111F1D3B113E021324162D2E2538] <byte0A>" || fail "page row 20 is not on screen row 20"
row_has 21 "[S] Suchen" || fail "status row 21 moved"
tmux_ send-keys q
wait_until 10 'pane_has PROGRAM-ENDED' || fail "the program did not end"
echo "ok"
