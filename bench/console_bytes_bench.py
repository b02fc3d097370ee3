#!/usr/bin/python3
"""Bytes to the sysop's console per byte to the caller, while a 2,000-line text file is shown.

    bench/console_bytes_bench.py [BUILD_DIR] [ROUNDS]

bench/show_file_door in FOSSIL mode (/FD) on a pty of its own for the caller, with
KAVRIN_CONSOLE naming a second pty (80x25) that this bench reads as the sysop's terminal. Each
round counts what both ptys get from the key that starts the show to the door's end (its
farewell included). The yardstick is the caller's own byte count: the goal is a console that
needs no more than 1.5 times the caller's bytes. min, median and max of ROUNDS (default 5).

Figures, not a test.
"""

import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5

sys.path.insert(0, HERE)
import bench_node  # noqa: E402


def text_file(path, lines=2000):
    text = bytes(range(0x21, 0x21 + 94))
    with open(path, "wb") as f:
        for i in range(lines):
            turn = text[i % 94:] + text[:i % 94]
            f.write((turn * 2)[:10 + i * 37 % 68] + b"\r\n")  # lines of 10 to 77 characters


def one_round(door_exe, door_dir, env):
    caller, caller_slave = pty.openpty()
    console, console_slave = pty.openpty()
    fcntl.ioctl(console_slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = dict(env, KAVRIN_CONSOLE=os.ttyname(console_slave))
    proc = subprocess.Popen([door_exe, "ZUNO.CFG", "/FD", "LINES.TXT"], cwd=door_dir,
                            stdin=caller_slave, stdout=caller_slave, stderr=subprocess.DEVNULL,
                            start_new_session=True, env=env)
    os.close(caller_slave)
    got = {caller: 0, console: 0}

    def drain(seconds, count):
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            for fd in select.select(list(got), [], [], left)[0]:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return
                if fd == caller and b"\x1b[6n" in chunk:
                    os.write(caller, b"\x1b[1;1R")
                if count:
                    got[fd] += len(chunk)
            if proc.poll() is not None and not select.select(list(got), [], [], 0)[0]:
                return

    try:
        drain(1.0, False)  # the start-up and the first screens
        os.write(caller, b"\r")
        drain(20.0, True)  # the show and the end, until the door is gone
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        os.close(caller)
        os.close(console)
        os.close(console_slave)
    return got[console], got[caller]


def main():
    door_exe = os.path.join(BUILD, "bench", "show_file_door")
    if not os.path.exists(door_exe):
        sys.exit("no %s: build the release preset first" % door_exe)
    work = tempfile.mkdtemp(prefix="console_bytes_bench.")
    try:
        door_dir = bench_node.door_node(work)
        text_file(os.path.join(door_dir, "LINES.TXT"))
        env = dict(os.environ, KAVRIN_DRIVE_C=work)
        env.pop("KAVRIN_SPY_DIR", None)
        ratios, counts = [], []
        for _ in range(ROUNDS):
            console, caller = one_round(door_exe, door_dir, env)
            ratios.append(console / caller)
            counts.append((console, caller))
        print("A 2,000-line file shown and the door's end, %d rounds:" % ROUNDS)
        print("  console / caller bytes: min %.2fx  median %.2fx  max %.2fx (goal <= 1.5x)"
              % (min(ratios), statistics.median(ratios), max(ratios)))
        console, caller = counts[ratios.index(statistics.median(ratios))] if ROUNDS % 2 else counts[0]
        print("  (one round: %d bytes to the console, %d to the caller)" % (console, caller))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
