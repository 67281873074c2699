#!/usr/bin/env bash
# Whatever signal ends the program, the shell gets its terminal modes back and
# sees the signal in the exit status.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/tmux_session.bash"

# $1 names the case, $2 ends the program (given its process id), $3 is the status.
check_signal() {
  local name=$1 how=$2 expected=$3
  local dir="$scratch/$name"
  mkdir -p "$dir"
  local inner outer
  inner=$(printf 'echo $$ >%q; exec %q' "$dir/pid" "$binary")
  # The shell outside survives Ctrl-C to report; no core files from the crash cases.
  outer=$(printf 'trap : INT; ulimit -c 0; sh -c %q; echo $? >%q; stty -a >%q' "$inner" "$dir/status" "$dir/stty")
  start_pane "$outer"
  wait_until 20 'row_has 20 "ROM-Datei:"' || fail "$name: no start-up screen"
  local pid
  pid=$(cat "$dir/pid")
  eval "$how"
  wait_until 10 "[[ -s '$dir/stty' ]]" || fail "$name: the program did not end"
  local status
  status=$(cat "$dir/status")
  [[ $status == "$expected" ]] || fail "$name: exit status $status, not $expected"
  local modes
  modes=$(tr '\n' ' ' <"$dir/stty")
  modes_restored "$modes" ||
    fail "$name: terminal modes not restored: $modes"
}

check_signal interrupt 'tmux_ send-keys C-c' 130
check_signal terminate 'kill -TERM "$pid"' 143
check_signal hangup 'kill -HUP "$pid"' 129
check_signal segfault 'kill -SEGV "$pid"' 139
check_signal abort 'kill -ABRT "$pid"' 134
echo "ok"
