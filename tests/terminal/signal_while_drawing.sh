#!/usr/bin/env bash
# SIGTERM while the program draws without pause (a burst of Page Downs through a
# ROM of random bytes, every page new), fifty times: each time the shell gets
# its terminal modes back (canonical input, echo), the cursor is visible, the
# alternate screen is left and the exit status is the signal's.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$2
source "$(dirname "$0")/tmux_session.bash"

runs=50
dir="$scratch/drawing"
mkdir -p "$dir"
head -c $((4 << 20)) /dev/urandom >"$dir/RANDOM.ROM"
cp "$source_dir/demo/DEMO.TBL" "$dir/"

# The pane runs the program $runs times. After each end it records the status and
# the terminal modes, drops the keys the program never read, and waits for the
# go-ahead, so that the checks below see the terminal as the program left it.
inner=$(printf 'echo $$ >"pid.$i"; exec %q RANDOM.ROM DEMO.TBL' "$binary")
loop=$(
  cat <<EOF
cd $(printf %q "$dir")
saved=\$(stty -g)
i=1
while [ \$i -le $runs ]; do
  i=\$i sh -c $(printf %q "$inner")
  echo \$? >"status.\$i"
  stty -a >"stty.\$i.part" && mv "stty.\$i.part" "stty.\$i"
  stty -icanon min 0 time 0; cat >/dev/null; stty "\$saved"
  while [ ! -e "go.\$i" ]; do sleep 0.05; done
  i=\$((i + 1))
done
EOF
)
start_pane "$loop"

burst=()
for k in $(seq 400); do burst+=(NPage); done

for i in $(seq "$runs"); do
  wait_until 20 "[[ -s '$dir/pid.$i' ]] && row_has 24 'Table #'" || fail "run $i: no first page"
  pid=$(cat "$dir/pid.$i")
  tmux_ send-keys "${burst[@]}"
  # Somewhere in the first tenth of a second of drawing.
  sleep "0.0$((RANDOM % 10))"
  kill -TERM "$pid" 2>/dev/null || fail "run $i: the program had already ended"
  wait_until 10 "[[ -s '$dir/stty.$i' ]]" || fail "run $i: the program did not end after SIGTERM"
  status=$(cat "$dir/status.$i")
  [[ $status == 143 ]] || fail "run $i: exit status $status, not 143"
  modes=$(tr '\n' ' ' <"$dir/stty.$i")
  modes_restored "$modes" ||
    fail "run $i: terminal modes not restored: $modes"
  [[ $(tmux_ display-message -p '#{cursor_flag}') == 1 ]] || fail "run $i: the cursor is still hidden"
  [[ $(tmux_ display-message -p '#{alternate_on}') == 0 ]] || fail "run $i: still on the alternate screen"
  touch "$dir/go.$i"
done
echo "ok"
