#!/usr/bin/env bash
# Ctrl-Z in a shell with job control: the shell gets its terminal modes back while
# the program is stopped; after fg the whole page is there again and keys act.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$2
source "$(dirname "$0")/tmux_session.bash"

cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$scratch/"
socket="$scratch/tmux-job-control"
sockets+=("$socket")
tmux_ new-session -d -x 80 -y 25 -c "$scratch" "env PS1='$ ' bash --norc --noprofile -i"
wait_until 10 'pane_has "$"' || fail "no shell prompt"
# The program alone is the job (the shell would run a command after it as soon
# as it stops); its status is asked for after it ends.
tmux_ send-keys -l "$(printf '%q DEMO.ROM DEMO.TBL' "$binary")"
tmux_ send-keys Enter
wait_until 20 'row_has 23 "97 ( 151 )"' || fail "no first page"
page=$(pane_text)

tmux_ send-keys C-z
wait_until 10 'pane_has "Stopped"' || fail "Ctrl-Z did not stop the program"
[[ $(tmux_ display-message -p '#{alternate_on}') == 0 ]] || fail "stopped, yet still on the alternate screen"
row_has 1 "[5645585155" && fail "stopped, yet the page is still shown"
tmux_ send-keys -l "stty -a >stty"
tmux_ send-keys Enter
wait_until 10 "[[ -s '$scratch/stty' ]]" || fail "the shell does not take commands while the program is stopped"
modes=$(tr '\n' ' ' <"$scratch/stty")
modes_restored "$modes" ||
  fail "terminal modes not given back while stopped: $modes"

tmux_ send-keys -l "fg"
tmux_ send-keys Enter
wait_until 10 '[[ "$(pane_text)" == "$page" ]]' || fail "after fg the page is not shown again as it was"
tmux_ send-keys Right
wait_until 10 'row_has 23 "98 ( 152 )"' || fail "Right after fg"
row_has 1 "[56455851554553540100000308000004]" || fail "after fg and Right, row 1 is wrong"
tmux_ send-keys q
wait_until 10 '[[ $(tmux_ display-message -p "#{pane_current_command}") == bash ]]' ||
  fail "Q after fg did not end the program"
tmux_ send-keys -l 'echo "status $?" >status'
tmux_ send-keys Enter
wait_until 10 "[[ -s '$scratch/status' ]]" || fail "the shell does not take commands after the program ended"
[[ $(cat "$scratch/status") == "status 0" ]] || fail "$(cat "$scratch/status") after Q"
cmp -s "$scratch/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "the ROM changed"
echo "ok"
