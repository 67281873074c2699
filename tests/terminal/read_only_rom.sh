#!/usr/bin/env bash
# A ROM that may be read but not written, as an ordinary user (as root the
# program runs as nobody): it opens for viewing with "schreibgeschützt" on row
# 25; the replacement and the insert preset say so there and write nothing,
# while a dump writes its file. Every file is compared after each case.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
source "$(dirname "$0")/tmux_session.bash"

work="$scratch/work"
mkdir -p "$work"
cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$source_dir/demo/INSERT.TXT" "$work/"
# The insert preset names demo/INSERT.TXT, relative to the folder the program runs in.
mkdir -p "$work/demo"
mv "$work/INSERT.TXT" "$work/demo/"
chmod 444 "$work/DEMO.ROM"
as_user=""
if [[ $(id -u) == 0 ]]; then
  chown -R 65534:65534 "$scratch"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
run=$(printf 'cd %q && %s %q DEMO.ROM DEMO.TBL; echo $? >%q; echo PROGRAM-ENDED' \
  "$work" "$as_user" "$binary" "$scratch/status")
start_pane "$run"

snapshot() { folder_snapshot "$work"; }
same_files() { [[ "$(snapshot)" == "$1" ]] || fail "$2: the folder changed"; }

wait_until 20 'pane_has PROGRAM-ENDED || row_has 23 "97 ( 151 )"' || fail "no first page"
pane_has "Permission denied" && fail "the read-only ROM was refused"
row_has 25 "schreibgeschützt" || fail "row 25 does not say the ROM is read-only"

# The replacement: refused before any typing.
before=$(snapshot)
# One key at a time: each draw throws away a key typed ahead.
tmux_ send-keys Space
tmux_ send-keys Right
wait_until 10 'row_has 23 "98 ( 152 )"' || fail "Right did not move the cursor"
tmux_ send-keys Space
wait_until 10 'row_has 25 "Die ROM ist schreibgeschützt: nichts geschrieben."' || fail "the replacement says nothing"
row_has 2 "Gib hier bitte den Text ein!" && fail "the editor opened for a read-only ROM"
row_has 25 "schreibgeschützt" || fail "the note left row 25"
same_files "$before" "the replacement"

# The insert preset: refused.
tmux_ send-keys Right
wait_until 10 '! row_has 25 "nichts geschrieben"' || fail "the message stays after a key"
tmux_ send-keys i
wait_until 10 'row_has 3 "Dialogue, German"' || fail "no insert menu"
tmux_ send-keys Down Enter
wait_until 10 'row_has 25 "Die ROM ist schreibgeschützt: nichts geschrieben."' || fail "the preset says nothing"
same_files "$before" "the insert preset"

# A dump writes its own file.
tmux_ send-keys d
wait_until 10 'row_has 2 "Manueller Dump"' || fail "no dump menu"
tmux_ send-keys Down Enter
wait_until 10 'row_has 1 "Speichern unter:"' || fail "no file name prompt"
tmux_ send-keys -l "title.txt"
tmux_ send-keys Enter
wait_until 10 'row_has 25 "116 Bytes geschrieben: title.txt"' || fail "no report of the dump"
[[ -s "$work/title.txt" ]] || fail "no dump file"

tmux_ send-keys q
wait_until 10 'pane_has PROGRAM-ENDED' || fail "the program did not end"
[[ $(cat "$scratch/status") == 0 ]] || fail "exit status $(cat "$scratch/status") after Q"
cmp -s "$work/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "the read-only ROM changed"
cmp -s "$work/DEMO.TBL" "$source_dir/demo/DEMO.TBL" || fail "the table changed"
echo "ok"
