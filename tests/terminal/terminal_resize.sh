#!/usr/bin/env bash
# A terminal made smaller than 80 x 25 while the viewer runs shows the message in
# place of the screen; made large enough again, it shows the screen again and the
# program goes on where it was. A larger terminal shows the screen at its top left.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$2
source "$(dirname "$0")/tmux_session.bash"

cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$scratch/"
run=$(printf '%q DEMO.ROM DEMO.TBL; echo $? >%q; echo PROGRAM-ENDED' "$binary" "$scratch/status")
start_pane "$run"
message="Vexilor braucht mindestens 80 x 25 Zeichen."
header="[56455851554553540100000308000004] ################"

wait_until 20 'row_has 23 "97 ( 151 )"' || fail "no first page"
resize() { tmux_ resize-window -x "$1" -y "$2"; }

for size in "79 25" "80 24" "40 10"; do
  # shellcheck disable=SC2086
  resize $size
  wait_until 10 'row_has 1 "${message:0:39}"' || fail "no message at $size"
  pane_has "Table #" && fail "the viewer still shows at $size"
  resize 80 25
  wait_until 10 'row_has 1 "$header" && row_has 23 "97 ( 151 )" && row_has 24 "Table # 1"' ||
    fail "the screen did not come back after $size"
  pane_has "$message" && fail "the message stays after $size"
done

# The program goes on where it was.
tmux_ send-keys Down
wait_until 10 'row_has 23 "A7 ( 167 )"' || fail "no key taken after the resizes"

# Larger than needed: the screen at the top left, nothing beside or below it.
resize 100 30
wait_until 10 'row_has 1 "$header" && row_has 23 "A7 ( 167 )"' || fail "the screen is not shown in 100 x 30"
for r in 1 10 21 22 23 24; do
  [[ "$(pane_row "$r" | cut -c81-)" =~ ^[[:space:]]*$ ]] || fail "something right of column 80 on row $r"
done
for r in 26 27 28 29 30; do
  [[ "$(pane_row "$r")" =~ ^[[:space:]]*$ ]] || fail "something below row 25 on row $r"
done

# A resize inside a command: its screen comes back too.
resize 80 25
wait_until 10 'row_has 23 "A7 ( 167 )"' || fail "the screen did not come back at 80 x 25"
tmux_ send-keys j
wait_until 10 'row_has 2 "Manuelle Adresse"' || fail "no jump menu"
resize 60 20
wait_until 10 'row_has 1 "${message:0:39}"' || fail "no message during the menu"
resize 80 25
wait_until 10 'row_has 2 "Manuelle Adresse"' || fail "the menu did not come back"
tmux_ send-keys Enter
wait_until 10 'row_has 7 "Adresse:"' || fail "the menu does not take keys after the resize"
tmux_ send-keys -l "900h"
tmux_ send-keys Enter
wait_until 10 'row_has 23 "900 ( 2304 )"' || fail "the jump did not land"

tmux_ send-keys q
wait_until 10 'pane_has PROGRAM-ENDED' || fail "the program did not end"
[[ $(cat "$scratch/status") == 0 ]] || fail "exit status $(cat "$scratch/status") after Q"
cmp -s "$scratch/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "the ROM changed"
echo "ok"
