#!/usr/bin/env bash
# A forgiving session in a real terminal, on a copy of the demo: a dump to a
# missing folder says so and asks again, and a good name then writes the dump;
# Esc leaves the J, D and I menus; a search that finds nothing says so. Every
# file of the folder is compared before and after each case.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
source "$(dirname "$0")/tmux_session.bash"

work="$scratch/work"
mkdir -p "$work"
cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$work/"
run=$(printf 'cd %q && %q DEMO.ROM DEMO.TBL; echo $? >%q; echo PROGRAM-ENDED' "$work" "$binary" "$scratch/status")
start_pane "$run"

snapshot() { folder_snapshot "$work"; }
same_files() { [[ "$(snapshot)" == "$1" ]] || fail "$2: the folder changed"; }
page_back() { wait_until 10 'row_has 1 "[56455851554553540100000308000004]" && row_has 23 "97 ( 151 )"'; }

wait_until 20 'row_has 23 "97 ( 151 )"' || fail "no first page"

# Esc in each menu, on its first item and further down: the page, nothing changed.
for menu in j d i; do
  for downs in 0 1; do
    before=$(snapshot)
    tmux_ send-keys "$menu"
    wait_until 10 'row_has 2 "Manuelle Adresse" || row_has 2 "Manueller Dump" || row_has 2 "In Datei einf"' ||
      fail "no menu for $menu"
    ((downs == 0)) || tmux_ send-keys Down
    tmux_ send-keys Escape
    page_back || fail "Esc did not leave the $menu menu"
    same_files "$before" "Esc in the $menu menu"
  done
done

# A search that finds nothing: the message on row 25, the page where it was.
before=$(snapshot)
tmux_ send-keys s
wait_until 10 'row_has 2 "Gib hier bitte den Text ein!"' || fail "no text entry"
tmux_ send-keys -l "Zebra"
tmux_ send-keys Escape
wait_until 10 'row_has 25 "Nicht gefunden"' || fail "no message for a failed search"
row_has 23 "97 ( 151 )" || fail "the failed search moved the cursor"
row_has 1 "[56455851554553540100000308000004]" || fail "the failed search moved the page"
tmux_ send-keys Right
wait_until 10 'row_has 23 "98 ( 152 )"' || fail "no key taken after the failed search"
row_has 25 "Nicht gefunden" && fail "the message stays after the next key"
same_files "$before" "the failed search"
tmux_ send-keys Left
wait_until 10 'row_has 23 "97 ( 151 )"' || fail "Left did not move back"

# A dump to a missing folder: the message and the prompt again; then a good name.
before=$(snapshot)
tmux_ send-keys d
wait_until 10 'row_has 2 "Manueller Dump"' || fail "no dump menu"
tmux_ send-keys Down Enter
wait_until 10 'row_has 1 "Speichern unter:"' || fail "no file name prompt"
tmux_ send-keys -l "nofolder/title.txt"
tmux_ send-keys Enter
wait_until 10 'row_has 3 "Path not found (nofolder/title.txt)"' || fail "no message for a missing folder"
row_has 4 "Bitte einen anderen Namen eingeben (ESC: zurück)." || fail "no hint below the message"
row_has 1 "Speichern unter:" || fail "the prompt is not asked again"
pane_has "Hit any key to return to system" && fail "the missing folder ended the program"
same_files "$before" "the failed dump"
tmux_ send-keys -l "title.txt"
tmux_ send-keys Enter
wait_until 10 'row_has 25 "116 Bytes geschrieben: title.txt"' || fail "no report of the dump"
[[ "$(head -c 27 "$work/title.txt")" == "THE LANTERN OF VEXILON<END>" ]] || fail "the dump is not the title screen"
after=$(cd "$work" && rm title.txt && cd - >/dev/null; snapshot)
[[ "$after" == "$before" ]] || fail "the dump changed another file"

tmux_ send-keys q
wait_until 10 'pane_has PROGRAM-ENDED' || fail "the program did not end"
[[ $(cat "$scratch/status") == 0 ]] || fail "exit status $(cat "$scratch/status") after Q"
cmp -s "$work/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "the ROM changed"
cmp -s "$work/DEMO.TBL" "$source_dir/demo/DEMO.TBL" || fail "the table changed"
echo "ok"
