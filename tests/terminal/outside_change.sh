#!/usr/bin/env bash
# A ROM cut short from another shell while the editor shows a far page: the
# replacement there writes nothing (the ROM stays 1000 bytes, no zeros grow
# it back) and row 25 says the ROM was changed from outside.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/tmux_session.bash"

work="$scratch/work"
mkdir -p "$work"
head -c $((1 << 20)) /dev/zero | tr '\0' 'A' >"$work/GAME.ROM"
printf '41=A\r\n42=B\r\n/FF\r\n' >"$work/GAME.TBL"
run=$(printf 'cd %q && %q GAME.ROM GAME.TBL; echo $? >%q; echo PROGRAM-ENDED' "$work" "$binary" "$scratch/status")
start_pane "$run"

wait_until 20 'row_has 23 "97 ( 151 )"' || fail "no first page"
tmux_ send-keys j
wait_until 10 'row_has 2 "Manuelle Adresse"' || fail "no jump menu"
tmux_ send-keys Enter
wait_until 10 'pane_has "Adresse:"' || fail "no address prompt"
tmux_ send-keys -l 0x80000
tmux_ send-keys Enter
wait_until 10 'row_has 23 "80000 ( 524288 )"' || fail "no page at 80000h"

truncate -s 1000 "$work/GAME.ROM"
tmux_ send-keys Space
sleep 0.3
tmux_ send-keys Space
wait_until 10 'row_has 2 "Gib hier bitte den Text ein!"' || fail "no text entry"
tmux_ send-keys -l B
sleep 0.3
tmux_ send-keys Escape
wait_until 10 'row_has 25 "Die ROM wurde von außen verändert"' || fail "the refused write says nothing"
[[ $(stat -c %s "$work/GAME.ROM") == 1000 ]] || fail "the ROM is $(stat -c %s "$work/GAME.ROM") bytes, not 1000"
[[ "$(tr -d 'A' <"$work/GAME.ROM" | wc -c)" == 0 ]] || fail "the ROM holds other bytes than A"

tmux_ send-keys q
wait_until 10 'pane_has PROGRAM-ENDED' || fail "the program did not end"
[[ $(cat "$scratch/status") == 0 ]] || fail "exit status $(cat "$scratch/status") after Q"
echo "ok"
