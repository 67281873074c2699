#!/usr/bin/env bash
# A UTF-8 table in a real terminal with a UTF-8 locale: the page draws an accented
# letter and a wide kana where they belong, S takes both as typed characters and
# finds them, and the program ends cleanly.
set -euo pipefail
export LC_ALL=C.UTF-8
binary=$(realpath "$1")
source "$(dirname "$0")/tmux_session.bash"

printf '61=a\r\n80=\xc3\xa0\r\n82=\xe3\x81\x82\r\n2E=.\r\n' >"$scratch/utf8.tbl"
# 4000 bytes of 2E with "a à あ" (61 80 82) at 0xA00.
python3 - "$scratch/game.rom" <<'PY'
import sys
rom = bytearray(b"\x2e" * 4000)
rom[0xA00:0xA03] = b"\x61\x80\x82"
open(sys.argv[1], "wb").write(rom)
PY
run=$(printf '%q game.rom utf8.tbl; echo $? >%q; echo PROGRAM-ENDED' "$binary" "$scratch/status")
start_pane "$run"

ended() { pane_has PROGRAM-ENDED; }
wait_until 20 'ended || row_has 23 "97 ( 151 )"' || fail "no first page"
ended && fail "the program ended at once"
row_has 24 "Table # 1 utf-8" || fail "row 24 does not name the table's encoding"

tmux_ send-keys s
wait_until 10 'pane_has "Gib hier bitte den Text ein!"' || fail "no entry screen"
tmux_ send-keys -l "aà"
wait_until 10 'row_has 4 "[6180"' || fail "à did not become its byte"
tmux_ send-keys -l "あ"
wait_until 10 'row_has 4 "[618082"' || fail "the kana did not become its byte"
row_has 15 "aàあ_" || fail "the entry line does not show the typed characters"
tmux_ send-keys Escape
wait_until 20 'row_has 23 "A00 ( 2560 )"' || fail "S did not find the typed text"
# Three items, the kana two columns wide, then the 13 dots of the row's other
# bytes; a kana drawn one column wide would shift or swallow the dots after it.
[[ "$(pane_row 1)" == "[6180822E2E2E2E2E2E2E2E2E2E2E2E2E] aàあ............." ]] || fail "row 1 does not show the hit"
[[ "$(pane_row 2)" == "[$(printf '2E%.0s' {1..16})] ................" ]] || fail "row 2 is not where it belongs"

tmux_ send-keys q
wait_until 10 ended || fail "the program did not end"
status=$(cat "$scratch/status")
((status == 0)) || fail "exit status $status after Q"
echo "ok"
