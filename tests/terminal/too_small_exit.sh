#!/usr/bin/env bash
# Below 80 x 25 the message also says how to leave, and Q or Ctrl-C leave with
# the terminal's modes restored and every file as it was.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$(realpath "$2")
source "$(dirname "$0")/tmux_session.bash"

# $1 names the case, $2 the key that leaves, $3 the exit status expected.
check_leave() {
  local name=$1 key=$2 expected=$3
  local dir="$scratch/$name"
  mkdir -p "$dir"
  cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$dir/"
  local run
  run=$(printf 'trap : INT; cd %q && %q DEMO.ROM DEMO.TBL; echo $? >%q; stty -a >%q; echo PROGRAM-ENDED' \
    "$dir" "$binary" "$dir/status" "$dir/stty")
  start_pane "$run"
  wait_until 20 'row_has 23 "97 ( 151 )"' || fail "$name: no first page"
  tmux_ resize-window -x 60 -y 20
  wait_until 10 'row_has 1 "Vexilor braucht mindestens 80 x 25 Zeichen."' || fail "$name: no message"
  row_has 2 "Fenster vergrößern, oder Q oder Strg+C beendet." || fail "$name: the message says no way out"
  tmux_ send-keys "$key"
  wait_until 10 "[[ -s '$dir/stty' ]]" || fail "$name: the program did not end"
  [[ $(cat "$dir/status") == "$expected" ]] || fail "$name: exit status $(cat "$dir/status"), not $expected"
  local modes
  modes=$(tr '\n' ' ' <"$dir/stty")
  modes_restored "$modes" ||
    fail "$name: terminal modes not restored: $modes"
  cmp -s "$dir/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "$name: the ROM changed"
  cmp -s "$dir/DEMO.TBL" "$source_dir/demo/DEMO.TBL" || fail "$name: the table changed"
}

check_leave q q 0
check_leave capital-q Q 0
check_leave ctrl-c C-c 130
echo "ok"
