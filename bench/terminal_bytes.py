#!/usr/bin/env python3
"""Counts the bytes the real terminal receives for single viewer keys.

Runs the program on a copy of the demo in an 80 x 25 pseudo-terminal, once per
terminal type, waits until the first page is drawn, then sends each key and
counts what the program writes until it is quiet again. Keys pressed more than
once (eight Rights inside one row, three Page Downs, the third to a page full of
text) show the first press apart from the smallest and largest of the others.

    python3 bench/terminal_bytes.py build/release/src/vexilor
    python3 bench/terminal_bytes.py build/release/src/vexilor --term xterm --show

The goals, for the first Right and the first Page Down from the first page:
at most 60 and 1200 bytes (on tmux-256color and xterm-256color; a plain hex
editor sends 37 bytes for a Right).
"""

import argparse
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

RIGHT = b"\x1b[C"
PAGE_DOWN = b"\x1b[6~"
# (name, key, times): the first page lands on byte 7 of row 10, so eight Rights stay inside the row.
KEYS = [
    ("Right (inside a row)", RIGHT, 8),
    ("Down (inside the page)", b"\x1b[B", 1),
    ("Left", b"\x1b[D", 1),
    ("Page Down", PAGE_DOWN, 3),
    ("Page Up", b"\x1b[5~", 1),
    ("Tab", b"\t", 1),
]
GOALS = {RIGHT: 60, PAGE_DOWN: 1200}
GOAL_TERMS = ("tmux-256color", "xterm-256color")


def drain(fd, quiet=0.3, limit=5.0):
    """Bytes read until nothing comes for `quiet` seconds."""
    got = bytearray()
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    return bytes(got)


def measure(binary, term, show):
    """{name: [bytes of each press]} for one terminal type."""
    demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo")
    work = tempfile.mkdtemp()
    counts = {}
    try:
        for name in ("DEMO.ROM", "DEMO.TBL"):
            shutil.copy(os.path.join(demo, name), work)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(work)
                os.environ["TERM"] = term
                os.execv(binary, [binary, "DEMO.ROM", "DEMO.TBL"])
            finally:
                os._exit(127)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        counts["first page"] = [len(drain(fd, quiet=0.5))]
        for name, sequence, times in KEYS:
            for n in range(times):
                os.write(fd, sequence)
                sent = drain(fd)
                if show:
                    print(f"{term} {name}: {sent!r}")
                label = name if times == 1 else f"{name}, first" if n == 0 else f"{name}, {times - 1} more"
                counts.setdefault(label, []).append(len(sent))
        os.write(fd, b"q")
        drain(fd, quiet=1.5)
        os.waitpid(pid, 0)
    finally:
        shutil.rmtree(work)
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--term", action="append", help="terminal types (default: tmux-256color, xterm-256color, xterm)")
    parser.add_argument("--show", action="store_true", help="print the bytes sent for each key")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary}: no such program")
    terms = args.term or ["tmux-256color", "xterm-256color", "xterm"]
    results = {term: measure(binary, term, args.show) for term in terms}

    print(f"{'bytes sent':28}" + "".join(f"{term:>16}" for term in terms) + f"   ({os.cpu_count()} cores)")
    missed = []
    for name in results[terms[0]]:
        row = f"{name:28}"
        for term in terms:
            counts = results[term][name]
            shown = f"{max(counts)}" if len(counts) == 1 else f"{min(counts)}..{max(counts)}"
            row += f"{shown:>16}"
        print(row)
    for key, sequence, _ in KEYS:
        goal = GOALS.get(sequence)
        if goal is None:
            continue
        for term in terms:
            # The goals hold for the first press from the first page; later
            # Page Downs reach pages full of text, where more cells change.
            name = next(name for name in results[term] if name.startswith(key))
            if term in GOAL_TERMS and results[term][name][0] > goal:
                missed.append(f"{name} on {term}: {results[term][name][0]} bytes, goal {goal}")
    print("goals (first presses): Right <= 60, Page Down <= 1200 bytes on " + ", ".join(GOAL_TERMS))
    for line in missed:
        print("MISSED: " + line)


if __name__ == "__main__":
    main()
