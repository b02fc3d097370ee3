#!/usr/bin/python3
"""The door's input wait against its yardsticks, over a pseudo-terminal.

    bench/input_wait_bench.py [BUILD_DIR] [SECONDS] [BASELINE_BUILD_DIR]

For the door (zuno at its download menu, waiting for the caller's key in FOSSIL mode), the same
door with a sysop's spy attached to its spy socket (reading every frame, as kavrin-spy does), a
minimal C program that echoes with poll() (the physical limit) and one that polls in a loop
(the naive port), it prints the CPU time used per second of waiting, measured over SECONDS
(default 65, so that two status-line refreshes fall inside), and the time from a caller's key
to the first byte of the answer (p50 and p99 of 200 keys). Given BASELINE_BUILD_DIR (another
build of the door, say of the main branch), its door is measured in the same run as well.
Figures, not a test.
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
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """CPU time the process has used: the scheduler's nanoseconds, finer than clock ticks."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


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


def door_node(workdir):
    door = os.path.join(workdir, "door")
    os.makedirs(door)
    for name in ("NESTO1.DAT", "PRO.DAT"):
        shutil.copy(os.path.join(SOURCE, "demo", "samples", name), door)
    drop = os.path.join(workdir, "door.sys")
    lines = [""] * 52
    for number, value in {1: "COM1:", 2: "38400", 4: "1", 6: "Y", 10: "Bench Caller", 19: "90",
                          20: "GR", 38: "N"}.items():
        lines[number - 1] = value
    with open(drop, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    with open(os.path.join(door, "ZUNO.CFG"), "w") as f:
        f.write("%s\r\nBench BBS\r\nSam\r\nSysop\r\nlog.txt\r\nno\r\n" % drop.upper())
    record = "K" + "BENCH CALLER".ljust(19) + "C:\\FILES".ljust(20) + "REPORT.ZIP".ljust(13)
    with open(os.path.join(door, "zuno.dat"), "w") as f:
        f.write(record + "FIGURES\r\n")
    return door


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


def start(argv, cwd, env=None):
    master, slave = pty.openpty()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                            start_new_session=True, env=env)
    os.close(slave)
    return proc, master


def measure(name, argv, cwd, ready, env=None):
    proc, fd = start(argv, cwd, env)
    try:
        ready(fd)
        drain(fd)
        before = cpu_seconds(proc.pid)
        t0 = time.monotonic()
        deadline = t0 + SECONDS
        while time.monotonic() < deadline:  # let it wait, reading whatever it draws
            if select.select([fd], [], [], deadline - time.monotonic())[0]:
                os.read(fd, 65536)
        cpu = cpu_seconds(proc.pid) - before
        wall = time.monotonic() - t0
        latencies = []
        for _ in range(200):
            drain(fd)
            sent = time.perf_counter()
            os.write(fd, b"z")
            select.select([fd], [], [], 5)
            latencies.append(time.perf_counter() - sent)
            os.read(fd, 65536)
        latencies.sort()
        print("%-24s CPU %9.4f ms per second of waiting   key to answer: p50 %6.3f ms, p99 %6.3f ms"
              % (name, cpu / wall * 1000, latencies[100] * 1000, latencies[197] * 1000))
    finally:
        proc.kill()
        proc.wait()
        os.close(fd)


def main():
    workdir = tempfile.mkdtemp(prefix="input_wait_bench_")
    try:
        poll_echo = compile_yardstick("poll_echo", workdir)
        busy_echo = compile_yardstick("busy_echo", workdir)
        door = door_node(workdir)
        zuno = os.path.join(BUILD, "zuno", "zuno")

        def at_menu(fd):
            read_until(fd, lambda d: b"ENTER" in d)
            os.write(fd, b"\r")
            read_until(fd, lambda d: b"Retrun to BBS" in d)

        spy_dir = os.path.join(workdir, "spy")
        env = dict(os.environ, KAVRIN_SPY_DIR=spy_dir)

        def at_menu_with_a_spy(fd):
            at_menu(fd)
            attach_spy(os.path.join(spy_dir, "node1.sock"))

        print("over %.0f seconds of waiting on a pseudo-terminal" % SECONDS)
        measure("poll() echo (limit)", [poll_echo], workdir, lambda fd: None)
        if BASELINE:
            measure("zuno (baseline build)", [os.path.join(BASELINE, "zuno", "zuno"), "ZUNO.CFG", "/FD"],
                    door, at_menu, env)
        measure("zuno at its menu", [zuno, "ZUNO.CFG", "/FD"], door, at_menu, env)
        measure("zuno, a spy attached", [zuno, "ZUNO.CFG", "/FD"], door, at_menu_with_a_spy, env)
        measure("busy-loop echo (naive)", [busy_echo], workdir, lambda fd: None)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
