#!/usr/bin/env bash
# A hundred arrow keys sent at once: the program stays responsive and its screen
# agrees with itself. Each draw throws away one waiting key by design, so the
# number of moves is not checked; the address on row 23, the highlighted byte and
# the bytes of every page row must fit together, and the next key must act.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$2
source "$(dirname "$0")/tmux_session.bash"

cp "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" "$scratch/"
rom="$scratch/DEMO.ROM"
run=$(printf '%q DEMO.ROM DEMO.TBL; echo $? >%q; echo PROGRAM-ENDED' "$binary" "$scratch/status")
start_pane "$run"
wait_until 20 'row_has 23 "97 ( 151 )"' || fail "no first page"

# The graphics from 900h on decode to one "#" per byte, so no page row wraps.
tmux_ send-keys j
wait_until 10 'row_has 2 "Manuelle Adresse"' || fail "no jump menu"
tmux_ send-keys Enter
tmux_ send-keys -l "900h"
tmux_ send-keys Enter
wait_until 10 'row_has 23 "900 ( 2304 )"' || fail "the jump did not land"

# Waits until the pane has not changed for a second.
settle() {
  local last="" now same=0 tries=200
  while ((tries-- > 0)); do
    now=$(tmux_ capture-pane -p -e)
    if [[ $now == "$last" ]]; then
      ((++same >= 5)) && return 0
    else
      same=0
      last=$now
    fi
    sleep 0.2
  done
  return 1
}

rom_hex() {  # 16 bytes at 1-based position $1, 00 past the end
  local hex
  hex=$(od -An -tx1 -v -j $(($1 - 1)) -N 16 "$rom" | tr -d ' \n' | tr 'a-f' 'A-F')
  while ((${#hex} < 32)); do hex+="00"; done
  echo "$hex"
}

shown_address() { pane_row 23 | sed -E 's/^([0-9A-F]+) \( ([0-9]+) \).*/\2/'; }

# Checks that row 23, the highlight and the 20 page rows describe one state.
check_consistent() {
  local what=$1 marked highlights=0 row=0 column=0 r line hex
  # "{" where the light grey background (the cursor) begins; other colours dropped.
  marked=$(tmux_ capture-pane -p -e | sed -E 's/\x1b\[([0-9;]*;)?47(;[0-9;]*)?m/{/g; s/\x1b\[[0-9;]*m//g')
  for r in $(seq 1 20); do
    line=$(sed -n "${r}p" <<<"$marked")
    [[ $line =~ ^\[([0-9A-F{]+)\] ]] || fail "$what: row $r is not a page row: $line"
    hex=${BASH_REMATCH[1]}
    if [[ $hex == *"{"* ]]; then
      highlights=$((highlights + 1))
      row=$r
      local before=${hex%%\{*}
      column=$((${#before} / 2 + 1))
    fi
  done
  ((highlights == 1)) || fail "$what: $highlights highlighted bytes in the hex part"
  local address page
  address=$(shown_address)
  [[ $address =~ ^[0-9]+$ ]] || fail "$what: no address on row 23: $(pane_row 23)"
  [[ $(pane_row 23) == "$(printf '%X' "$address") ( $address )"* ]] || fail "$what: hex and decimal differ on row 23"
  page=$((address + 1 - (row - 1) * 16 - (column - 1)))
  ((page >= 1)) || fail "$what: the address does not fit the highlight"
  for r in $(seq 1 20); do
    line=$(pane_row "$r")
    [[ $line == "[$(rom_hex $((page + (r - 1) * 16)))]"* ]] ||
      fail "$what: row $r does not hold the bytes at $((page + (r - 1) * 16)) (address $address, cursor $row/$column)"
  done
  pane_row 21 | grep -q '^\[S\] Suchen' || fail "$what: status row 21"
  pane_row 22 | grep -q '^\[R\] Weitersuchen' || fail "$what: status row 22"
  row_has 24 "Table # 1" || fail "$what: status row 24"
}

burst=()
for i in $(seq 60); do burst+=(Down); done
for i in $(seq 40); do burst+=(Right); done
tmux_ send-keys "${burst[@]}"
settle || fail "the screen never came to rest after the burst"
check_consistent "after 60 Down and 40 Right"
first=$(shown_address)
((first > 2304 && first <= 2304 + 60 * 16 + 40)) || fail "the address $first is not reachable from 900h with these keys"

# Still responsive: one more key moves the cursor by exactly one byte.
tmux_ send-keys Left
wait_until 10 '[[ $(shown_address) == $((first - 1)) ]]' || fail "Left after the burst: $(pane_row 23)"
check_consistent "after Left"

# Every arrow at once, then back and forth across the page edges.
burst=()
for i in $(seq 25); do burst+=(Up Left Down Right); done
tmux_ send-keys "${burst[@]}"
settle || fail "the screen never came to rest after the mixed burst"
check_consistent "after the mixed burst"
burst=()
for i in $(seq 50); do burst+=(Up); done
for i in $(seq 50); do burst+=(NPage PPage); done
tmux_ send-keys "${burst[@]}"
settle || fail "the screen never came to rest after the paging burst"
check_consistent "after the paging burst"

tmux_ send-keys q
wait_until 10 'pane_has PROGRAM-ENDED' || fail "Q after the bursts did not end the program"
[[ $(cat "$scratch/status") == 0 ]] || fail "exit status $(cat "$scratch/status") after Q"
cmp -s "$rom" "$source_dir/demo/DEMO.ROM" || fail "the ROM changed"
echo "ok"
