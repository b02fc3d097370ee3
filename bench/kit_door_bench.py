#!/usr/bin/python3
"""A door built on the kit's public interface against zuno, side by side on pseudo-terminals.

    bench/kit_door_bench.py [BUILD_DIR] [ROUNDS] [SECONDS]

The door on the interface is examples/hello (linked with libkavrin.so.1), zuno the kit's own
door (the internals linked in). Both run in FOSSIL mode on a pty of their own for the same
caller's DOOR.SYS, the pty answering the cursor-position request at once as a caller's
terminal does.

- Start: each round starts both at the same moment (who goes first alternating) and times
  each from its start to the first byte on its pty. The medians of ROUNDS rounds (default 15).
- Idle: both brought to a key prompt (zuno at its download menu, hello at its "Press any
  key"), then the CPU time each uses per second of waiting over the same SECONDS (default 65,
  so that two status-line refreshes fall inside).

Prints both figures for both and the ratio hello / zuno. Figures, not a test.
"""

import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 15
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 65.0

sys.path.insert(0, HERE)
import bench_node  # noqa: E402


class Door:
    """One door on a pty of its own, on a node of its own."""

    def __init__(self, name, program, workdir):
        self.name = name
        self.door_dir = bench_node.door_node(workdir)
        self.argv = [program, "ZUNO.CFG", "/FD"]  # hello reads the same four first lines
        self.env = dict(os.environ, KAVRIN_DRIVE_C=workdir,
                        KAVRIN_SPY_DIR=os.path.join(workdir, "spy"))
        self.env.pop("KAVRIN_CONSOLE", None)
        self.proc = None
        self.fd = None

    def start(self):
        master, slave = pty.openpty()
        self.started = time.monotonic()
        self.proc = subprocess.Popen(self.argv, cwd=self.door_dir, stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, start_new_session=True,
                                     env=self.env)
        os.close(slave)
        self.fd = master

    def read(self):
        chunk = os.read(self.fd, 65536)
        if b"\x1b[6n" in chunk:
            os.write(self.fd, b"\x1b[1;1R")
        return chunk

    def read_until(self, text, timeout=20.0):
        data = b""
        deadline = time.monotonic() + timeout
        while text not in data:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("%s: no %r; got %r" % (self.name, text, data[-200:]))
            if select.select([self.fd], [], [], left)[0]:
                data += self.read()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.fd is not None:
            os.close(self.fd)
        self.proc = self.fd = None


def start_round(doors):
    """Starts every door at once; seconds from each start to its first byte."""
    for door in doors:
        door.start()
    times = {}
    deadline = time.monotonic() + 20
    try:
        while len(times) < len(doors):
            waiting = {d.fd: d for d in doors if d.name not in times}
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no first byte from " + ", ".join(d.name for d in waiting.values()))
            for fd in select.select(list(waiting), [], [], left)[0]:
                door = waiting[fd]
                times[door.name] = time.monotonic() - door.started
    finally:
        for door in doors:
            door.stop()
    return times


def idle_cpu(doors, prompts):
    """CPU seconds per second of waiting at the key prompt, over the same SECONDS for all."""
    for door in doors:
        door.start()
        for text, answer in prompts[door.name]:
            door.read_until(text)
            if answer:
                os.write(door.fd, answer)
    try:
        before = {d.name: bench_node.cpu_seconds(d.proc.pid) for d in doors}
        t0 = time.monotonic()
        deadline = t0 + SECONDS
        fds = {d.fd: d for d in doors}
        while time.monotonic() < deadline:
            for fd in select.select(list(fds), [], [], max(0.0, deadline - time.monotonic()))[0]:
                fds[fd].read()
        wall = time.monotonic() - t0
        return {d.name: (bench_node.cpu_seconds(d.proc.pid) - before[d.name]) / wall
                for d in doors}
    finally:
        for door in doors:
            door.stop()


def main():
    workdir = tempfile.mkdtemp(prefix="kit_door_bench_")
    try:
        zuno = Door("zuno", os.path.join(BUILD, "zuno", "zuno"), os.path.join(workdir, "zuno"))
        hello = Door("hello (kit API)", os.path.join(BUILD, "examples", "hello", "hello"),
                     os.path.join(workdir, "hello"))
        doors = [zuno, hello]
        starts = {d.name: [] for d in doors}
        for round_number in range(ROUNDS):
            order = doors if round_number % 2 == 0 else doors[::-1]
            for name, seconds in start_round(order).items():
                starts[name].append(seconds)
        prompts = {zuno.name: [(b"ENTER", b"\r"), (b"Retrun to BBS", None)],
                   hello.name: [(b"Press any key", None)]}
        cpu = idle_cpu(doors, prompts)

        print("start to first byte on a pseudo-terminal, median of %d rounds side by side; "
              "CPU per second at a key prompt over %.0f s" % (ROUNDS, SECONDS))
        for door in doors:
            values = starts[door.name]
            print("%-16s start %7.2f ms (min %6.2f, max %6.2f)   idle CPU %8.4f ms/s"
                  % (door.name, statistics.median(values) * 1000, min(values) * 1000,
                     max(values) * 1000, cpu[door.name] * 1000))
        print("hello / zuno: start %.2fx, idle CPU %.2fx"
              % (statistics.median(starts[hello.name]) / statistics.median(starts[zuno.name]),
                 cpu[hello.name] / cpu[zuno.name] if cpu[zuno.name] else float("nan")))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
