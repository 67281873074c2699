#!/usr/bin/env bash
# A terminal the program cannot draw on (an unknown type, or one that cannot place
# the cursor) gets one line on standard error and status 2, and keeps its modes;
# nothing is drawn and the ROM is not opened for writing.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$2
source "$(dirname "$0")/tmux_session.bash"

cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$scratch/"
for term in no-such-terminal dumb; do
  dir="$scratch/$term"
  mkdir -p "$dir"
  run=$(printf 'TERM=%q %q DEMO.ROM DEMO.TBL 2>%q; echo $? >%q; stty -a >%q' \
    "$term" "$binary" "$dir/err" "$dir/status" "$dir/stty")
  start_pane "$run"
  wait_until 10 "[[ -s '$dir/stty' ]]" || fail "TERM=$term: the program did not end by itself"
  [[ $(cat "$dir/status") == 2 ]] || fail "TERM=$term: exit status $(cat "$dir/status"), not 2"
  [[ $(wc -l <"$dir/err") == 1 && $(cat "$dir/err") == *"$term"* ]] ||
    fail "TERM=$term: standard error is not one line naming the terminal: $(cat "$dir/err")"
  modes=$(tr '\n' ' ' <"$dir/stty")
  modes_restored "$modes" ||
    fail "TERM=$term: terminal modes changed: $modes"
  pane_has "Table #" && fail "TERM=$term: a page was drawn"
done
cmp -s "$scratch/DEMO.ROM" "$source_dir/demo/DEMO.ROM" || fail "the ROM changed"
echo "ok"
