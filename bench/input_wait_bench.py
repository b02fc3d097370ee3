#!/usr/bin/python3
"""The door's input wait against its yardsticks, over pseudo-terminals, side by side.

    bench/input_wait_bench.py [BUILD_DIR] [SECONDS] [BASELINE_BUILD_DIR]

For the door (zuno at its download menu, waiting for the caller's key in FOSSIL mode), the same
door with a sysop's spy attached to its spy socket (reading every frame, as kavrin-spy does), a
minimal C program that echoes with poll() (the physical limit) and one that polls in a loop
(the naive port), it prints the CPU time used per second of waiting, measured over SECONDS
(default 65, so that two status-line refreshes fall inside), and the time from a caller's key
to its echo, the key's own byte back (p50 and p99 of 200 keys). CPU comes from the kernel's
schedstat, or from clock ticks where that is off (said beside the figures; a figure below one
tick over the wait says so instead of reading 0). Given BASELINE_BUILD_DIR (another
build of the door, say of the main branch), its door is measured as well.

All of them run at the same time, each on a pty of its own (a door with a node of its own): the
CPU time is taken over the same seconds of waiting for all, and the keys go to each in turn,
round after round, so that the machine's load falls on all of them alike. Figures, not a test.
"""

import os
import pty
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 65.0
BASELINE = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None

KEY = b"z"  # not a choice at the door's menu: it is echoed and the menu drawn again

sys.path.insert(0, HERE)
import bench_node  # noqa: E402


def read_until(fd, predicate, timeout=20.0):
    data = b""
    deadline = time.monotonic() + timeout
    while not predicate(data):
        left = deadline - time.monotonic()
        if left <= 0:
            raise RuntimeError("no answer; got %r" % data[-200:])
        if select.select([fd], [], [], left)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                raise RuntimeError("program ended")
            data += chunk
            if b"\x1b[6n" in chunk:
                os.write(fd, b"\x1b[1;1R")
    return data


def drain(fd):
    while select.select([fd], [], [], 0.05)[0]:
        if not os.read(fd, 65536):
            return


def compile_yardstick(name, workdir):
    exe = os.path.join(workdir, name)
    subprocess.run(["cc", "-O2", "-o", exe, os.path.join(HERE, name + ".c")], check=True)
    return exe


def attach_spy(path):
    """A spy on the door's socket that reads every frame until the door goes, as kavrin-spy."""
    deadline = time.monotonic() + 10
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise RuntimeError("no spy socket at %s" % path)
        time.sleep(0.01)
    spy = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    spy.connect(path)
    spy.sendall(b"A" + struct.pack(">H", 5) + b"utf-8")

    def read():
        try:
            while spy.recv(65536):
                pass
        except OSError:
            pass

    threading.Thread(target=read, daemon=True).start()
    return spy


class Contender:
    """One program on a pty of its own, brought to where it waits for a key."""

    def __init__(self, name, argv, cwd, ready, env=None):
        self.name = name
        master, slave = pty.openpty()
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        os.close(slave)
        self.fd = master
        self.latencies = []
        self.cpu = None
        ready(self.fd)
        drain(self.fd)

    def key_to_answer(self):
        """Times a key to its echo: the key's own byte back, not the first byte of the answer
        (the door sends a colour escape before the key)."""
        drain(self.fd)
        sent = time.perf_counter()
        os.write(self.fd, KEY)
        back = b""
        while KEY not in back:
            if not select.select([self.fd], [], [], 5)[0]:
                raise RuntimeError("%s: no echo of the key; got %r" % (self.name, back[-200:]))
            back += os.read(self.fd, 65536)
        self.latencies.append(time.perf_counter() - sent)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.fd)


def wait_side_by_side(contenders):
    """Lets every contender wait over the same SECONDS, reading whatever each draws."""
    before = {c: bench_node.cpu_seconds(c.proc.pid) for c in contenders}
    t0 = time.monotonic()
    deadline = t0 + SECONDS
    fds = {c.fd: c for c in contenders}
    while time.monotonic() < deadline:
        for fd in select.select(list(fds), [], [], max(0.0, deadline - time.monotonic()))[0]:
            os.read(fd, 65536)
    wall = time.monotonic() - t0
    for c in contenders:
        c.cpu = (bench_node.cpu_seconds(c.proc.pid) - before[c]) / wall


def main():
    workdir = tempfile.mkdtemp(prefix="input_wait_bench_")
    contenders = []
    try:
        poll_echo = compile_yardstick("poll_echo", workdir)
        busy_echo = compile_yardstick("busy_echo", workdir)

        def at_menu(fd):
            read_until(fd, lambda d: b"ENTER" in d)
            os.write(fd, b"\r")
            read_until(fd, lambda d: b"Retrun to BBS" in d)

        def door(name, build, spy=False):
            """A door of `build` on a node of its own, its spy socket in the node's directory."""
            node = os.path.join(workdir, "node%d" % len(contenders))
            door_dir = bench_node.door_node(node)
            spy_dir = os.path.join(node, "spy")
            env = dict(os.environ, KAVRIN_SPY_DIR=spy_dir, KAVRIN_DRIVE_C=node)

            def ready(fd):
                at_menu(fd)
                if spy:
                    attach_spy(os.path.join(spy_dir, "node1.sock"))

            return Contender(name, [os.path.join(build, "zuno", "zuno"), "ZUNO.CFG", "/FD"],
                             door_dir, ready, env)

        contenders.append(Contender("poll() echo (limit)", [poll_echo], workdir, lambda fd: None))
        if BASELINE:
            contenders.append(door("zuno (baseline build)", BASELINE))
        contenders.append(door("zuno at its menu", BUILD))
        contenders.append(door("zuno, a spy attached", BUILD, spy=True))
        contenders.append(Contender("busy-loop echo (naive)", [busy_echo], workdir,
                                    lambda fd: None))

        wait_side_by_side(contenders)
        for round_number in range(200):
            # Each round starts with another contender, so that none always goes first.
            shift = round_number % len(contenders)
            for c in contenders[shift:] + contenders[:shift]:
                c.key_to_answer()

        print("over %.0f seconds of waiting on pseudo-terminals, all side by side" % SECONDS)
        print("CPU from %s" % bench_node.CPU_SOURCE)
        # One clock tick over the whole wait: the finest CPU figure ticks can show.
        floor = 0.0 if bench_node.SCHEDSTAT else 1.0 / bench_node.TICKS / SECONDS
        for c in contenders:
            c.latencies.sort()
            cpu = ("%9.4f ms" % (c.cpu * 1000) if c.cpu > 0 or not floor else
                   "< %6.3f ms (below one tick)" % (floor * 1000))
            print("%-24s CPU %s per second of waiting   key to its echo: p50 %6.3f ms, p99 %6.3f ms"
                  % (c.name, cpu, c.latencies[100] * 1000, c.latencies[197] * 1000))
    finally:
        for c in contenders:
            c.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
