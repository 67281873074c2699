# Helpers for the real-terminal tests: private tmux servers (never the user's:
# their sockets live in the scratch folder), and bounded waits on the pane.

if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed" >&2
  exit 1
fi

scratch=$(mktemp -d)
sockets=()
socket=""

tmux_() { command tmux -S "$socket" -f /dev/null "$@"; }

finish() {
  local s
  for s in "${sockets[@]}"; do command tmux -S "$s" kill-server >/dev/null 2>&1 || true; done
  rm -rf "$scratch"
}
trap finish EXIT

# Runs a sh script in a detached 80 x 25 pane of a fresh server, in the scratch
# folder (as separate arguments, so the user's login shell never parses it). The
# pane stays open for a minute after the script, so that it can still be read.
start_pane() {
  socket="$scratch/tmux-${#sockets[@]}"
  sockets+=("$socket")
  tmux_ new-session -d -x 80 -y 25 -c "$scratch" sh -c "$1; sleep 60"
}

pane_text() { tmux_ capture-pane -p; }
pane_row() { pane_text | sed -n "$1p"; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- pane:" >&2
  pane_text >&2 || true
  exit 1
}

# Waits until a shell condition holds, polling every 0.1 s for at most $1 seconds.
wait_until() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while ((tries-- > 0)); do
    if eval "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

row_has() { [[ "$(pane_row "$1")" == *"$2"* ]]; }
pane_has() { [[ "$(pane_text)" == *"$1"* ]]; }

# Every file below a folder with its checksum, to compare a folder before and after.
folder_snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# Whether `stty -a` output (its lines joined by blanks) shows canonical input and
# echo on, as a restored terminal has them.
modes_restored() { [[ " $1 " =~ [[:space:]]icanon[[:space:]] && " $1 " =~ [[:space:]]echo[[:space:]] ]]; }
