#!/usr/bin/env bash
# Without a terminal on standard input or output the program refuses to start:
# one line on standard error, status 2, nothing on standard output.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/tmux_session.bash"

check_refusal() {
  local name=$1 redirections=$2
  local run
  run=$(printf '%q %s 2>%q; echo $? >%q' "$binary" "$redirections" "$scratch/$name.err" "$scratch/$name.status")
  start_pane "$run"
  wait_until 10 "[[ -s '$scratch/$name.status' ]]" || fail "$name: the program did not end"
  local status
  status=$(cat "$scratch/$name.status")
  [[ $status == 2 ]] || fail "$name: exit status $status, not 2"
  local lines
  lines=$(wc -l <"$scratch/$name.err")
  [[ $lines == 1 && -n "$(tr -d '[:space:]' <"$scratch/$name.err")" ]] || fail "$name: standard error is not one line: $(cat "$scratch/$name.err")"
}

check_refusal stdin "</dev/null"
check_refusal stdout ">$(printf '%q' "$scratch/stdout.out")"
[[ -s "$scratch/stdout.out" ]] && fail "stdout: something was written to standard output"

# Entirely outside a terminal, as in CI.
set +e
"$binary" </dev/null >"$scratch/plain.out" 2>"$scratch/plain.err"
status=$?
set -e
[[ $status == 2 ]] || fail "no terminal at all: exit status $status, not 2"
[[ $(wc -l <"$scratch/plain.err") == 1 ]] || fail "no terminal at all: standard error is not one line"
[[ -s "$scratch/plain.out" ]] && fail "no terminal at all: something was written to standard output"
echo "ok"
