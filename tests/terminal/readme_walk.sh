#!/usr/bin/env bash
# The README's first walk on the demo, step by step, on a copy of the demo
# started from its parent folder as the README says: each step shows what the
# README promises.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
source "$(dirname "$0")/tmux_session.bash"

work="$scratch/work"
mkdir -p "$work/demo"
cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$source_dir/demo/INSERT.TXT" "$work/demo/"
run=$(printf 'cd %q && %q demo/DEMO.ROM demo/DEMO.TBL; echo $? >%q; echo PROGRAM-ENDED' \
  "$work" "$binary" "$scratch/status")
start_pane "$run"
step() { wait_until 10 "$2" || fail "step $1"; }

# 1. The first page.
step 1 'row_has 23 "97 ( 151 )" && row_has 24 "Table # 1"'
# 2. Arrows and paging.
tmux_ send-keys Down
step 2 'row_has 23 "A7 ( 167 )"'
tmux_ send-keys NPage
step 2 'row_has 23 "1E7 ( 487 )"'
tmux_ send-keys PPage
step 2 'row_has 23 "A7 ( 167 )"'
# 3. J, the favourite "Dialogue".
tmux_ send-keys j
step 3 'row_has 4 "Dialogue"'
tmux_ send-keys Down Down Enter
step 3 'row_has 23 "400 ( 1024 )" && row_has 1 "Aldo: Where am I?"'
# 4. S, Mira, Esc; then R, R, and one R too many.
tmux_ send-keys s
step 4 'row_has 2 "Gib hier bitte den Text ein!"'
tmux_ send-keys -l Mira
step 4 'row_has 4 "[F802"'
tmux_ send-keys Escape
step 4 'row_has 23 "438 ( 1080 )" && row_has 1 "Mira: You are awak"'
tmux_ send-keys r
step 4 'row_has 23 "498 ( 1176 )"'
tmux_ send-keys r
step 4 'row_has 23 "4CE ( 1230 )"'
tmux_ send-keys r
step 4 'row_has 25 "Nicht gefunden" && row_has 23 "4CE ( 1230 )"'
# 5. J, "Manuelle Adresse", 0x800.
tmux_ send-keys j
step 5 'row_has 2 "Manuelle Adresse"'
tmux_ send-keys Enter
step 5 'row_has 7 "Adresse:"'
tmux_ send-keys -l 0x800
tmux_ send-keys Enter
step 5 'row_has 23 "800 ( 2048 )" && row_has 1 "Cave Bat/Smoke I"'
# 6. D, the "Dialogue" preset, a file name.
tmux_ send-keys d
step 6 'row_has 4 "Dialogue"'
tmux_ send-keys Down Down Enter
step 6 'row_has 1 "Speichern unter:"'
tmux_ send-keys -l "$scratch/dialog.txt"
tmux_ send-keys Enter
step 6 'row_has 25 "503 Bytes geschrieben: $scratch/dialog.txt"'
[[ "$(head -c 17 "$scratch/dialog.txt")" == "Aldo: Where am I?" ]] || fail "step 6: not the dialogue"
# 7. I, "Dialogue, German"; J, "Dialogue" shows it.
tmux_ send-keys i
step 7 'row_has 3 "Dialogue, German"'
tmux_ send-keys Down Enter
step 7 'row_has 25 "436 Bytes an 400h-5B3h geschrieben, 8 Zeiger"'
tmux_ send-keys j
step 7 'row_has 4 "Dialogue"'
tmux_ send-keys Down Down Enter
step 7 'row_has 1 "Aldo: Wo bin ich?" && row_has 23 "400 ( 1024 )"'
# 8. Space, three times Right, Space, "Wer", Esc.
tmux_ send-keys Space
for column in 401 402 403; do
  tmux_ send-keys Right
  step 8 "row_has 23 '$column ('"
done
tmux_ send-keys Space
step 8 'row_has 2 "Gib hier bitte den Text ein!"'
tmux_ send-keys -l Wer
step 8 'row_has 4 "[96C2"'
tmux_ send-keys Escape
step 8 'row_has 1 "Wer: Wo bin ich?"'
# 9. Esc leaves a menu; Q ends.
tmux_ send-keys i
step 9 'row_has 3 "Dialogue, German"'
tmux_ send-keys Escape
step 9 'row_has 1 "Wer: Wo bin ich?" && row_has 23 "403 ( 1027 )"'
tmux_ send-keys q
step 9 'pane_has PROGRAM-ENDED'
[[ $(cat "$scratch/status") == 0 ]] || fail "exit status $(cat "$scratch/status") after Q"
echo "ok"
