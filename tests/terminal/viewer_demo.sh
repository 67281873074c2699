#!/usr/bin/env bash
# The viewer in a real 80 x 25 terminal on a copy of the demo: the first page,
# cursor moves, paging, Tab, and Q with the exit screen; afterwards the exit
# status is 0 and the terminal has its ordinary modes back.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
source "$(dirname "$0")/tmux_session.bash"

cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$scratch/"
run=$(printf '%q DEMO.ROM DEMO.TBL; echo $? >%q; stty -a >%q; echo PROGRAM-ENDED' \
  "$binary" "$scratch/status" "$scratch/stty")
start_pane "$run"

ended() { pane_has PROGRAM-ENDED; }

# The foreground colour number in force at row $1's first character, and the character.
first_cell() {
  local line foreground="" parameter
  line=$(tmux_ capture-pane -p -e | sed -n "$1p")
  while [[ $line =~ ^$'\e'\[([0-9\;]*)m(.*)$ ]]; do
    line=${BASH_REMATCH[2]}
    IFS=';' read -ra parameters <<<"${BASH_REMATCH[1]}"
    ((${#parameters[@]})) || foreground=""
    for parameter in "${parameters[@]}"; do
      [[ -z $parameter || $parameter == 0 || $parameter == 39 ]] && foreground=""
      [[ $parameter =~ ^(3[0-7]|9[0-7])$ ]] && foreground=$parameter
    done
  done
  echo "$foreground ${line:0:1}"
}
wait_until 20 'ended || row_has 23 "97 ( 151 )"' || fail "no first page"
ended && fail "the program ended at once"
row_has 1 "[56455851554553540100000308000004] ################" || fail "row 1 is not the header"
row_has 2 "[938784608B808D9384918D608E856095] THE LANTERN OF V" || fail "row 2 is not the title"
row_has 14 "Aldo/Mira/Vexilon/" || fail "row 14 does not show the byte pairs"
row_has 21 "[S] Suchen        [LEERTASTE] Textauswahl zum Ändern  [Q] Ende" || fail "status row 21"
row_has 22 "[R] Weitersuchen  [J] Zu einer Position springen      [D] Text dumpen" || fail "status row 22"
row_has 24 "Table # 1" || fail "status row 24"
# The bracket before row 1's hex is red (PC 4, which terminals number 1).
[[ "$(first_cell 1)" == "31 [" ]] || fail "row 1 does not start with a red [: $(first_cell 1)"
# The cursor byte (row 10, column 8) is drawn on light grey.
[[ "$(tmux_ capture-pane -p -e | sed -n 10p)" == *47m* ]] || fail "no highlight on row 10"

tmux_ send-keys Down
wait_until 10 'row_has 23 "A7 ( 167 )"' || fail "Down did not move the cursor"
tmux_ send-keys Right
wait_until 10 'row_has 23 "A8 ( 168 )"' || fail "Right did not move the cursor"

tmux_ send-keys NPage
wait_until 10 'row_has 23 "1E8 ( 488 )"' || fail "Page Down did not page"
row_has 1 "[141110281A230C3500343C190A300415] ################" || fail "row 1 after Page Down"

tmux_ send-keys Tab
wait_until 10 'row_has 24 "Table # 2"' || fail "Tab did not switch the table"
tmux_ send-keys PPage
wait_until 10 'row_has 23 "A8 ( 168 )"' || fail "Page Up did not page back"
row_has 2 "] ################" || fail "the empty second table still decodes letters"
row_has 14 "Aldo#Mira#Vexilon#" || fail "byte pairs are not shared by both tables"

tmux_ send-keys q
wait_until 10 'ended || pane_has "Vexilor wurde erfolgreich beendet..."' || fail "no exit screen"
wait_until 10 ended || fail "the program did not end after the exit screen"
status=$(cat "$scratch/status")
((status == 0)) || fail "exit status $status after Q"
modes=$(tr '\n' ' ' <"$scratch/stty")
[[ " $modes " =~ [[:space:]]icanon[[:space:]] ]] || fail "icanon not restored: $modes"
[[ " $modes " =~ [[:space:]]echo[[:space:]] ]] || fail "echo not restored: $modes"
pane_has "Table #" && fail "the viewer is still shown after the program ended"
cmp -s "$scratch/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "viewing changed the ROM"
echo "ok"
