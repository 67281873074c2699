#!/usr/bin/env bash
# In a real terminal: replace a text, insert a preset and add a favourite, quit,
# start again and press U three times: the ROM and the table are byte for byte
# as they were at the start, and row 25 said what each U took back.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/tmux_session.bash"

# No FF (the table's end code): writing over one would ask first.
head -c 4096 /dev/urandom | tr '\377' '\376' >"$scratch/GAME.GB"
printf '41=A\r\n42=B\r\n43=C\r\n20= \r\n*FE\r\n/FF\r\n{300h-TEXT.TXT}Text\r\n' >"$scratch/GAME.TBL"
printf 'ABBA<END>\r\nCAB<END>\r\n' >"$scratch/TEXT.TXT"
cp "$scratch/GAME.GB" "$scratch/start.gb"
cp "$scratch/GAME.TBL" "$scratch/start.tbl"

run=$(printf '%q GAME.GB GAME.TBL; touch first-ended; %q GAME.GB GAME.TBL; touch second-ended' "$binary" "$binary")
start_pane "$run"
page() { row_has 23 "$1"; }
wait_until 20 'page "97 ( 151 )"' || fail "no first page"

# Each key waits for the screen it leads to: a redrawn page drops a waiting key.
tmux_ send-keys Space
sleep 0.2
tmux_ send-keys Right
wait_until 10 'page "98 ( 152 )"' || fail "Right did not move"
tmux_ send-keys Space
sleep 0.5
tmux_ send-keys -l "CAB"
sleep 0.3
tmux_ send-keys Escape
wait_until 10 'page "98 ( 152 )"' || fail "no page after the replacement"
cmp -s "$scratch/GAME.GB" "$scratch/start.gb" && fail "the replacement wrote nothing"

tmux_ send-keys i
wait_until 10 'pane_has "Text"' || fail "no insert menu"
tmux_ send-keys Down
sleep 0.2
tmux_ send-keys Enter
wait_until 10 'row_has 24 "Table # 1"' || fail "no page after the insertion"
sleep 0.3

tmux_ send-keys j
wait_until 10 'pane_has "Als Favorit hinzuf"' || fail "no jump menu"
tmux_ send-keys Down
sleep 0.2
tmux_ send-keys Enter
wait_until 10 'pane_has "Beschreibung:"' || fail "no description prompt"
tmux_ send-keys -l "Anfang"
tmux_ send-keys Enter
wait_until 10 'row_has 24 "Table # 1"' || fail "no page after the favourite"
cmp -s "$scratch/GAME.TBL" "$scratch/start.tbl" && fail "the favourite was not added"
sleep 0.3

quit_() {
  tmux_ send-keys q
  wait_until 10 "[[ -f $scratch/$1 ]]" || fail "the run did not end after q"
}
quit_ first-ended
wait_until 20 'row_has 24 "Table # 1" && ! pane_has "erfolgreich beendet"' || fail "no page in the second run"

expect_undo() {
  tmux_ send-keys U
  wait_until 10 "row_has 25 \"$1\"" || fail "U did not say: $1"
  sleep 0.3
}
# The favourite of address 0 (the insertion put the cursor there), by its address and description.
expect_undo "Rückgängig: Favorit 0h (Anfang)"
expect_undo "Rückgängig: Einfügen bei 300h (9 Bytes)"
expect_undo "Rückgängig: Ersetzung bei 97h (2 Bytes)"
quit_ second-ended

cmp "$scratch/GAME.GB" "$scratch/start.gb" || fail "the ROM is not as at the start"
cmp "$scratch/GAME.TBL" "$scratch/start.tbl" || fail "the table is not as at the start"
[[ -f "$scratch/GAME.GB.vxj" ]] || fail "no journal beside the ROM"
echo "ok"
