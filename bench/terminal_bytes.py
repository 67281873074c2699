#!/usr/bin/env python3
"""Counts the bytes the real terminal receives for single viewer keys.

Runs the program on a copy of the demo in an 80 x 25 pseudo-terminal, waits
until the first page is drawn, then sends each key and counts what the program
writes until it is quiet again.

    python3 bench/terminal_bytes.py build/release/src/vexilor
"""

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

KEYS = [
    ("Right (inside a row)", b"\x1b[C"),
    ("Down (inside the page)", b"\x1b[B"),
    ("Left", b"\x1b[D"),
    ("Page Down", b"\x1b[6~"),
    ("Page Up", b"\x1b[5~"),
    ("Tab", b"\t"),
]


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


def main():
    binary = os.path.abspath(sys.argv[1])
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary}: no such program")
    demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo")
    work = tempfile.mkdtemp()
    try:
        for name in ("DEMO.ROM", "DEMO.TBL"):
            shutil.copy(os.path.join(demo, name), work)
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(work)
                os.environ.setdefault("TERM", "xterm-256color")
                os.execv(binary, [binary, "DEMO.ROM", "DEMO.TBL"])
            finally:
                os._exit(127)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        first = drain(fd, quiet=0.5)
        print(f"{'first page':28} {len(first):6} bytes")
        for name, sequence in KEYS:
            os.write(fd, sequence)
            print(f"{name:28} {len(drain(fd)):6} bytes")
        os.write(fd, b"q")
        drain(fd, quiet=1.5)
        os.waitpid(pid, 0)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
