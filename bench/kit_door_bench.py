#!/usr/bin/python3
"""A door built on the kit's public interface against zuno, side by side on pseudo-terminals.

    bench/kit_door_bench.py [BUILD_DIR] [ROUNDS] [SECONDS]

The door on the interface is examples/hello, twice: linked with libkavrin.so.1 and the C++
runtime shared, as a door author's build links it by default, and bench/hello_static, the same
source linked as zuno is (the kit's static library and, with NESTORA_STATIC_CXX_RUNTIME, the C++
runtime linked in); zuno is the kit's own door (the internals linked in). Each runs in FOSSIL
mode on a pty of its own for the same caller's DOOR.SYS, the pty answering the cursor-position
request at once as a caller's terminal does.

- Start: each round starts the doors one after another (the order turning each round), so that
  none competes with another, and times each from its start to the first byte on its pty. The
  medians of ROUNDS rounds (default 15).
- Idle: all brought to a key prompt (zuno at its download menu, hello at its "Press any key"),
  then the CPU time each uses per second of waiting over the same SECONDS (default 65, so that
  two status-line refreshes fall inside).

Prints both figures for each and the ratio of each hello to zuno. Figures, not a test.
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
        bench_node.clear_spy_sockets(self.env)


def first_byte(door):
    """Starts the door alone; seconds from its start to its first byte."""
    door.start()
    try:
        if not select.select([door.fd], [], [], 20)[0]:
            raise RuntimeError("no first byte from " + door.name)
        return time.monotonic() - door.started
    finally:
        door.stop()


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
        hellos = [Door("hello, shared", os.path.join(BUILD, "examples", "hello", "hello"),
                       os.path.join(workdir, "hello")),
                  Door("hello, linked in", os.path.join(BUILD, "bench", "hello_static"),
                       os.path.join(workdir, "hello_static"))]
        doors = [zuno] + hellos
        starts = {d.name: [] for d in doors}
        for round_number in range(ROUNDS):
            turn = round_number % len(doors)
            for door in doors[turn:] + doors[:turn]:
                starts[door.name].append(first_byte(door))
        prompts = {zuno.name: [(b"ENTER", b"\r"), (b"Retrun to BBS", None)]}
        prompts.update({hello.name: [(b"Press any key", None)] for hello in hellos})
        cpu = idle_cpu(doors, prompts)

        print("start to first byte on a pseudo-terminal, median of %d rounds, one door at a time; "
              "CPU per second at a key prompt over %.0f s" % (ROUNDS, SECONDS))
        for door in doors:
            values = starts[door.name]
            print("%-16s start %7.2f ms (min %6.2f, max %6.2f)   idle CPU %8.4f ms/s"
                  % (door.name, statistics.median(values) * 1000, min(values) * 1000,
                     max(values) * 1000, cpu[door.name] * 1000))
        for hello in hellos:
            print("%s / zuno: start %.2fx, idle CPU %.2fx"
                  % (hello.name,
                     statistics.median(starts[hello.name]) / statistics.median(starts[zuno.name]),
                     cpu[hello.name] / cpu[zuno.name] if cpu[zuno.name] else float("nan")))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
