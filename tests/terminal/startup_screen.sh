#!/usr/bin/env bash
# The program in a real 80 x 25 terminal: the start-up screen and its three
# questions, the fatal screen of a missing table file, and afterwards a shell
# that shows the error and has its ordinary terminal modes back.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/tmux_session.bash"

run=$(printf '%q; echo $? >%q; stty -a >%q; echo PROGRAM-ENDED' "$binary" "$scratch/status" "$scratch/stty")
start_pane "$run"

ended() { pane_has PROGRAM-ENDED; }
wait_until 20 'ended || (row_has 1 "Willkommen bei Vexilor" && row_has 20 "ROM-Datei:")' || fail "no start-up screen"
ended && fail "the program ended at start-up"

tmux_ send-keys -l "missing.gb"
echoed="ROM-Datei:$(printf '%33s' '')missing.gb"
wait_until 10 'row_has 20 "$echoed"' || fail "the typed name is not echoed in column 44 of row 20"
tmux_ send-keys Enter
wait_until 10 'row_has 21 "Deine Table-File:"' || fail "no question for the table file on row 21"
tmux_ send-keys -l "missing.tbl"
tmux_ send-keys Enter
wait_until 10 'row_has 22 "Deine 2. Table-File"' || fail "no question for the second table file on row 22"
tmux_ send-keys Enter

wait_until 10 'pane_has "File not found" && pane_has "Hit any key to return to system"' || fail "no fatal screen"
ended && fail "the program ended before a key was pressed"
tmux_ send-keys x

wait_until 10 ended || fail "the program did not end after the key"
status=$(cat "$scratch/status")
((status != 0)) || fail "exit status $status after a fatal error"
modes=$(tr '\n' ' ' <"$scratch/stty")
[[ " $modes " =~ [[:space:]]icanon[[:space:]] ]] || fail "icanon not restored: $modes"
[[ " $modes " =~ [[:space:]]echo[[:space:]] ]] || fail "echo not restored: $modes"
# The curses screen is gone and the shell shows the message from standard error.
pane_has "Hit any key" && fail "the fatal screen is still shown after the program ended"
shell_lines=$(pane_text | grep -v '^$' | grep -v PROGRAM-ENDED || true)
[[ $(wc -l <<<"$shell_lines") == 1 && $shell_lines == *"File not found"* ]] ||
  fail "the shell should show just the fatal message, not: $shell_lines"
echo "ok"
