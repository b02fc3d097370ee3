#!/usr/bin/python3
"""A pickup through the door against bare sz to rz, on a pseudo-terminal.

    bench/transfer_bench.py [BUILD_DIR] [MEGABYTES] [ROUNDS]

Sends one file of MEGABYTES (default 50, random bytes, as a packed file is) to a real rz on the
far side of a pty, ROUNDS times (default 5) in each of three ways, interleaved round by round so
that the machine's load falls on all three alike:

- bare: lrzsz `sz -q -b` on the pty, rz on its master (through the C relay, below), nothing
  else between (the yardstick);
- door, console normal: zuno in FOSSIL mode on the pty with the sysop's console on a second pty
  read as fast as it comes; the caller walks to the download menu and presses D, the door runs
  dsz, dsz runs sz;
- door, console at 1 MB/s: the same, the console read at 1 MB/s.

Wall time runs from sz's start (bare) or the caller's D (door) to rz's end. CPU time is what the
sending side used: sz's (bare); zuno's, dsz's and sz's together from the D on (door). Prints each
way's min, median and max and the door's ratios to the yardstick (goals: wall 1.05x, CPU 1.3x), and checks
every received file byte for byte. Figures, not a test.
"""

import fcntl
import os
import pty
import random
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import bench_node  # noqa: E402
import ptyharness  # noqa: E402  (the end-to-end tests' harness: real ptys, pyte screens)

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
MEGABYTES = int(sys.argv[2]) if len(sys.argv) > 2 else 50
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
SLOW_CONSOLE = 1000 * 1000  # bytes a second
RELAY = os.path.join(BUILD, "bench", "line_relay")


class Console(threading.Thread):
    """The sysop's terminal: a pty whose master is read as fast as it comes, or at `rate`."""

    def __init__(self, rate=None):
        super().__init__(daemon=True)
        self.master, slave = pty.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)  # the door opens it by its name
        self.rate = rate
        self.taken = 0
        self._finished = threading.Event()
        self.start()

    def run(self):
        due = time.monotonic()  # when the reader may read again: no credit saved up while idle
        while not self._finished.is_set():
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                data = os.read(self.master, 4096 if self.rate else 65536)
            except OSError:  # EIO: nobody has the terminal open now
                data = b""
            if not data:
                time.sleep(0.01)
                continue
            self.taken += len(data)
            if self.rate:
                due = max(due, time.monotonic()) + len(data) / self.rate
                time.sleep(max(0.0, due - time.monotonic()))

    def close(self):
        self._finished.set()
        self.join()
        os.close(self.master)


def receive(line, received):
    """Runs rz for the pty's master `line` behind the build's C relay (bench/line_relay.c: rz on
    a socket, the bytes carried as they come); returns rz's exit code when it has ended. rz does
    not run on the master itself: when every sender on the line has gone, the relay closes rz's
    input, for sz flushes the line's output right after its last "OO", which can take the "OO"
    with it, and rz would then wait 30 seconds for it (bare and door alike)."""
    return subprocess.run([RELAY, "rz", "-b", "-y"], stdin=line, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, cwd=received).returncode


def usage(ru):
    return ru.ru_utime + ru.ru_stime


def controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def bare(path, received):
    master, slave = pty.openpty()
    tty.setraw(slave)  # as the door leaves the caller's line
    try:
        start = time.monotonic()
        sz = subprocess.Popen(["sz", "-q", "-b", "--", path], stdin=slave, stdout=slave,
                              stderr=subprocess.DEVNULL, start_new_session=True,
                              preexec_fn=controlling_terminal)
        os.close(slave)  # sz's alone now: its end is the line's end
        rz_code = receive(master, received)
        _, status, ru = os.wait4(sz.pid, 0)
        wall = time.monotonic() - start
        sz.returncode = os.waitstatus_to_exitcode(status)
        return wall, usage(ru), (sz.returncode, rz_code), None
    finally:
        os.close(master)


def door(workdir, door_dir, received, console_rate):
    bench_node.write_box(door_dir)  # the last pickup removed the record
    console = Console(console_rate)
    env = dict(bench_node.door_env(workdir, BUILD), KAVRIN_CONSOLE=console.path)
    prog = ptyharness.PtyProgram([os.path.join(BUILD, "zuno", "zuno"), "ZUNO.CFG", "/FD"],
                                 cwd=door_dir, env=env, answer_queries=True)
    try:
        prog.wait_for_text("Press (ENTER) to Continue", timeout=20)
        prog.type("\r")
        prog.wait_for_text("Retrun to BBS", timeout=20)
        while prog.pump(0.1) and select.select([prog.fd], [], [], 0)[0]:
            pass
        before = bench_node.cpu_seconds(prog.process.pid)
        start = time.monotonic()
        prog.type("d")
        rz_code = receive(prog.fd, received)
        prog.drain(timeout=60)
        _, status, ru = os.wait4(prog.process.pid, 0)
        wall = time.monotonic() - start
        prog.process.returncode = os.waitstatus_to_exitcode(status)
        return wall, usage(ru) - before, (prog.process.returncode, rz_code), console.taken
    finally:
        prog.close()
        console.close()


def spread(values, form, scale=1.0):
    values = sorted(v * scale for v in values)
    return " ".join(form % v for v in (values[0], statistics.median(values), values[-1]))


def main():
    if not all(os.access(p, os.X_OK) for p in (os.path.join(BUILD, "tools", "dsz", "dsz"), RELAY)):
        sys.exit("no build at %s: cmake --preset release && cmake --build --preset release" % BUILD)
    workdir = tempfile.mkdtemp(prefix="transfer_bench_")
    try:
        door_dir = bench_node.door_node(workdir)
        data = random.Random(14).randbytes(MEGABYTES * 1000 * 1000)
        path = os.path.join(workdir, "files", "report.zip")
        with open(path, "wb") as f:
            f.write(data)
        received = os.path.join(workdir, "received")
        os.makedirs(received)
        ways = [
            ("bare sz -q to rz", lambda: bare(path, received)),
            ("door, console normal", lambda: door(workdir, door_dir, received, None)),
            ("door, console 1 MB/s", lambda: door(workdir, door_dir, received, SLOW_CONSOLE)),
        ]
        walls = {name: [] for name, _ in ways}
        cpus = {name: [] for name, _ in ways}
        shown = {name: [] for name, _ in ways}  # bytes the console got
        for round_number in range(ROUNDS):
            # Each round in another order, so that no way always follows the same one.
            shift = round_number % len(ways)
            for name, run in ways[shift:] + ways[:shift]:
                target = os.path.join(received, "report.zip")
                if os.path.exists(target):
                    os.remove(target)
                wall, cpu, codes, console_bytes = run()
                with open(target, "rb") as f:
                    if codes != (0, 0) or f.read() != data:
                        sys.exit("%s: the transfer failed (exit codes %s)" % (name, codes))
                walls[name].append(wall)
                cpus[name].append(cpu)
                shown[name].append(console_bytes)
        print("ZMODEM, %d MB on a pty, %d rounds each, interleaved; ratios of the medians" %
              (MEGABYTES, ROUNDS))
        yard_wall = statistics.median(walls[ways[0][0]])
        yard_cpu = statistics.median(cpus[ways[0][0]])
        for name, _ in ways:
            wall = statistics.median(walls[name])
            cpu = statistics.median(cpus[name])
            line = "  %-22s wall %s s  CPU %s ms (min median max)" % (
                name, spread(walls[name], "%.3f"), spread(cpus[name], "%.1f", 1000))
            if name != ways[0][0]:
                line += "\n  %22s wall %.2fx, CPU %.2fx the yardstick; console got %d bytes" % (
                    "", wall / yard_wall, cpu / yard_cpu, statistics.median(shown[name]))
            print(line)
        print("  goals: wall within 1.05x, CPU within 1.3x the yardstick")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
