#!/usr/bin/python3
"""Showing a 2.2 MB text file to the caller, side by side with a program writing it in 256-byte
blocks; and the same show with spies attached, side by side with the show without one.

    bench/show_file_bench.py [BUILD_DIR] [ROUNDS] [SPIES] [STOPPED]

The door is bench/show_file_door (the kit's ShowFile on its public interface) in FOSSIL mode
(/FD) on a pty of its own for the caller's DOOR.SYS, the pty answering the cursor-position
request at once; the yardstick bench/block_writer.cpp, one write() per 256-byte block, raw mode on
a pty of its own. Both wait for a key, so the time runs from the file's first line seen on the
pty to its last: the start-up is not in it.

- Show: MB/s of both, min, median and max of ROUNDS rounds (default 7), interleaved, who goes
  first alternating, and the ratio door / yardstick. Beside them, the same rounds of
  `block_writer --polled`: the door's system calls alone (a poll() of the line and of a
  descriptor for the sysop's keys before each block, then its write; the file read 64 blocks at
  a time) with none of its work, so that door / polled writer shows what the door's own work
  costs, and polled writer / yardstick what the poll the goal asks for costs on this machine.
- Spies (when SPIES > 0, default 10): the door with SPIES spies attached (STOPPED of them, default
  1, never read what they are sent) against the door with none, interleaved the same way; and
  how many spies got the screen.
- System calls (when strace is on PATH; scripts/install-deps.sh does not install it): one run of
  each under `strace -f -c`, the calls per 256-byte block of the file.

Figures, not a test.
"""

import os
import pty
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
SPIES = int(sys.argv[3]) if len(sys.argv) > 3 else 10
STOPPED = int(sys.argv[4]) if len(sys.argv) > 4 else 1
BLOCK = 256
FIRST = b"<<first line>>"
LAST = b"<<last line>>"

sys.path.insert(0, HERE)
import bench_node  # noqa: E402


def text_file(path, size=2_200_000):
    """Lines of 78 printable characters and CR LF, each line another turn of them (so no two
    rows of the screen are alike), the first and last marked."""
    text = bytes(range(0x21, 0x21 + 94))
    lines = [text[i % 94:] + text[:i % 94] for i in range(size // 80)]
    lines = [(t * 2)[:78] + b"\r\n" for t in lines]
    lines[0] = FIRST + lines[0][len(FIRST):]
    lines[-1] = LAST + lines[-1][len(LAST):]
    body = b"".join(lines)
    with open(path, "wb") as f:
        f.write(body)
    return len(body)


def spy(path, stopped):
    """A spy process on the door's socket: attaches and reads every frame (or, stopped, none)
    until the door goes. Exits 0 when it was sent a screen."""
    pid = os.fork()
    if pid:
        return pid
    code = 1
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(path)
        s.sendall(b"A" + struct.pack(">H", 5) + b"utf-8")
        if stopped:
            signal.pause()
        got = 0
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += len(chunk)
        code = 0 if got > 200 else 1
    except BaseException:
        pass
    os._exit(code)


class Run:
    """One program on a pty of its own, brought to where it waits for its key."""

    def __init__(self, argv, cwd, env, spy_path=None, spies=0, stopped=0):
        master, slave = pty.openpty()
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        os.close(slave)
        self.fd = master
        self.spies = []
        if spies:
            deadline = time.monotonic() + 10
            while not os.path.exists(spy_path):
                if time.monotonic() > deadline:
                    raise RuntimeError("no spy socket at " + spy_path)
                self.drain(0.01)
            self.spies = [spy(spy_path, i < stopped) for i in range(spies)]
        self.drain(0.3)  # the start-up's screen, and the spies taken in

    def drain(self, seconds):
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.fd], [], [], left)[0]:
                chunk = os.read(self.fd, 65536)
                if b"\x1b[6n" in chunk:
                    os.write(self.fd, b"\x1b[1;1R")

    def show(self):
        """Seconds from the file's first line to its last on the pty."""
        os.write(self.fd, b"\r")
        data = b""
        start = None
        deadline = time.monotonic() + 60
        while True:
            if time.monotonic() > deadline:
                raise RuntimeError("the file's last line never came")
            if not select.select([self.fd], [], [], 5)[0]:
                continue
            chunk = os.read(self.fd, 65536)
            now = time.monotonic()
            tail = data[-32:] + chunk
            if start is None and FIRST in tail:
                start = now
            if LAST in tail:
                return now - start
            data = tail

    def close(self):
        got = 0
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for pid in self.spies:
            if STOPPED and pid == self.spies[0]:
                os.kill(pid, signal.SIGKILL)
        for i, pid in enumerate(self.spies):
            if i < STOPPED:
                os.kill(pid, signal.SIGKILL)
            got += os.waitpid(pid, 0)[1] == 0
        os.close(self.fd)
        return got


def rounds(contenders, size):
    """MB/s of each contender over ROUNDS interleaved rounds; spies that got the screen."""
    speeds = {name: [] for name, _ in contenders}
    watched = {name: 0 for name, _ in contenders}
    for r in range(ROUNDS):
        order = contenders if r % 2 == 0 else list(reversed(contenders))
        for name, start in order:
            run = start()
            try:
                speeds[name].append(size / run.show() / 1e6)
            finally:
                watched[name] = run.close()
    return speeds, watched


def line(name, figures):
    return "  %-34s min %7.1f  median %7.1f  max %7.1f MB/s" % (
        name, min(figures), statistics.median(figures), max(figures))


def syscalls(argv, cwd, env, blocks):
    """System calls per 256-byte block of one run under strace, and the commonest calls."""
    out = os.path.join(cwd, "strace.txt")
    run = Run(["strace", "-f", "-c", "-o", out] + argv, cwd, env)
    run.show()
    run.proc.send_signal(signal.SIGTERM)
    run.proc.wait()
    os.close(run.fd)
    calls = {}
    with open(out) as f:
        for text in f:
            fields = text.split()
            if len(fields) >= 5 and fields[-1] not in ("syscall", "total") and fields[3].isdigit():
                calls[fields[-1]] = int(fields[3])
    top = sorted(calls.items(), key=lambda kv: -kv[1])[:6]
    return sum(calls.values()) / blocks, ", ".join("%s %.2f" % (k, v / blocks) for k, v in top)


def main():
    door_exe = os.path.join(BUILD, "bench", "show_file_door")
    if not os.path.exists(door_exe):
        sys.exit("no %s: build the release preset first" % door_exe)
    work = tempfile.mkdtemp(prefix="show_file_bench.")
    try:
        door_dir = bench_node.door_node(work)
        size = text_file(os.path.join(door_dir, "BIG.TXT"))
        writer = os.path.join(BUILD, "bench", "block_writer")
        spy_dir = os.path.join(work, "spy")
        os.makedirs(spy_dir, mode=0o700)
        env = dict(os.environ, KAVRIN_DRIVE_C=work, KAVRIN_SPY_DIR=spy_dir)
        env.pop("KAVRIN_CONSOLE", None)
        door_argv = [door_exe, "ZUNO.CFG", "/FD", "BIG.TXT"]
        writer_argv = [writer, "BIG.TXT"]
        polled_argv = [writer, "BIG.TXT", "--polled"]
        spy_path = os.path.join(spy_dir, "node1.sock")

        print("Showing a %.1f MB text file on a pty, %d rounds:" % (size / 1e6, ROUNDS))
        speeds, _ = rounds([("door (ShowFile)", lambda: Run(door_argv, door_dir, env)),
                            ("yardstick (256-byte writes)", lambda: Run(writer_argv, door_dir, env)),
                            ("polled writer (poll + write)", lambda: Run(polled_argv, door_dir, env))],
                           size)
        for name, figures in speeds.items():
            print(line(name, figures))
        door, bare, polled = (statistics.median(v) for v in speeds.values())
        print("  door / yardstick: %.2fx (goal >= 0.8x)" % (door / bare))
        print("  door / polled writer: %.2fx; polled writer / yardstick: %.2fx" % (
            door / polled, polled / bare))

        if shutil.which("strace"):
            blocks = size / BLOCK
            for name, argv in (("door", door_argv), ("yardstick", writer_argv)):
                per, top = syscalls(argv, door_dir, env, blocks)
                print("  %s: %.2f system calls per 256-byte block (%s)" % (name, per, top))
        else:
            print("  (no strace on PATH: no system-call figures)")

        if SPIES:
            with_spies = "door, %d spies (%d stopped)" % (SPIES, STOPPED)
            print("\nThe same show with spies, %d rounds:" % ROUNDS)
            speeds, watched = rounds(
                [("door, no spy", lambda: Run(door_argv, door_dir, env)),
                 (with_spies, lambda: Run(door_argv, door_dir, env, spy_path, SPIES, STOPPED))],
                size)
            for name, figures in speeds.items():
                print(line(name, figures))
            none, spied = (statistics.median(v) for v in speeds.values())
            print("  with spies / without: %.2fx (goal >= 0.8x); spies that got the screen: %d of %d"
                  " reading" % (spied / none, watched[with_spies], SPIES - STOPPED))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
