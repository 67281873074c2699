#!/usr/bin/env bash
# F in a real terminal on a copy of the demo: the word Lantern (one byte, C5)
# and the name Mira, as a byte pair and letter by letter; "Nicht gefunden"
# after the last place.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
source "$(dirname "$0")/tmux_session.bash"

cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$scratch/"
run=$(printf '%q DEMO.ROM DEMO.TBL; echo PROGRAM-ENDED' "$binary")
start_pane "$run"
ended() { pane_has PROGRAM-ENDED; }
wait_until 20 'ended || row_has 23 "97 ( 151 )"' || fail "no first page"

tmux_ send-keys f
wait_until 10 'row_has 1 "Suchtext:"' || fail "F asks for no text"
tmux_ send-keys -l Lantern
tmux_ send-keys Enter
wait_until 10 'row_has 23 "42D ( 1069 )"' || fail "F did not find Lantern at 0x42D"
row_has 1 "] Lantern is gone!" || fail "row 1 does not start with the word"

tmux_ send-keys f
wait_until 10 'row_has 1 "Suchtext: Lantern"' || fail "F does not offer the last text"
tmux_ send-keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace
tmux_ send-keys -l Mira
tmux_ send-keys Enter
wait_until 10 'row_has 23 "438 ( 1080 )"' || fail "F did not find the pair of Mira at 0x438"
tmux_ send-keys f Enter
wait_until 10 'row_has 23 "47D ( 1149 )"' || fail "F did not find Mira letter by letter at 0x47D"
row_has 1 "] Mira! What" || fail "row 1 does not start with the letters of Mira"
for address in "498 ( 1176 )" "4CE ( 1230 )"; do
  tmux_ send-keys f Enter
  wait_until 10 "row_has 23 \"$address\"" || fail "F did not go on to $address"
done
tmux_ send-keys f Enter
wait_until 10 'row_has 25 "Nicht gefunden"' || fail "no Nicht gefunden after the last place"
row_has 23 "4CE ( 1230 )" || fail "the page moved although nothing was found"

tmux_ send-keys q
wait_until 10 ended || fail "the program did not end"
echo "ok"
