#!/usr/bin/env bash
# Signals that end the program while the viewer shows a page: the shell gets its
# terminal modes back (canonical input, echo), the cursor is visible again, the
# alternate screen is left and the ROM is untouched. A terminal that goes away
# ends the program instead of leaving it behind.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$2
source "$(dirname "$0")/tmux_session.bash"

# $1 names the case, $2 ends the program (given its process id), $3 is the status.
check_signal() {
  local name=$1 how=$2 expected=$3
  local dir="$scratch/$name"
  mkdir -p "$dir"
  cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$dir/"
  local inner outer
  inner=$(printf 'echo $$ >%q; cd %q; exec %q DEMO.ROM DEMO.TBL' "$dir/pid" "$dir" "$binary")
  outer=$(printf 'trap : INT; sh -c %q; echo $? >%q; stty -a >%q' "$inner" "$dir/status" "$dir/stty")
  start_pane "$outer"
  wait_until 20 'row_has 23 "97 ( 151 )"' || fail "$name: no first page"
  # Move once, so the viewer is in its key loop, not at its first draw.
  tmux_ send-keys Down
  wait_until 10 'row_has 23 "A7 ( 167 )"' || fail "$name: the viewer does not take keys"
  local pid
  pid=$(cat "$dir/pid")
  eval "$how"
  wait_until 10 "[[ -s '$dir/stty' ]]" || fail "$name: the program did not end"
  local status modes
  status=$(cat "$dir/status")
  [[ $status == "$expected" ]] || fail "$name: exit status $status, not $expected"
  modes=$(tr '\n' ' ' <"$dir/stty")
  modes_restored "$modes" ||
    fail "$name: terminal modes not restored: $modes"
  [[ $(tmux_ display-message -p '#{cursor_flag}') == 1 ]] || fail "$name: the cursor is still hidden"
  [[ $(tmux_ display-message -p '#{alternate_on}') == 0 ]] || fail "$name: still on the alternate screen"
  pane_has "Table #" && fail "$name: the viewer's page is still shown"
  cmp -s "$dir/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "$name: the ROM changed"
}

check_signal terminate 'kill -TERM "$pid"' 143
check_signal hangup 'kill -HUP "$pid"' 129
check_signal interrupt 'tmux_ send-keys C-c' 130

# The terminal itself goes away: the program must end, not spin on a dead terminal.
dir="$scratch/gone"
mkdir -p "$dir"
cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$dir/"
start_pane "$(printf 'echo $$ >%q; cd %q; exec %q DEMO.ROM DEMO.TBL' "$dir/pid" "$dir" "$binary")"
wait_until 20 'row_has 23 "97 ( 151 )"' || fail "gone: no first page"
pid=$(cat "$dir/pid")
tmux_ kill-server
wait_until 10 '! kill -0 "$pid" 2>/dev/null' || fail "gone: the program still runs after its terminal went away"
cmp -s "$dir/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "gone: the ROM changed"
echo "ok"
