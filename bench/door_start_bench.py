#!/usr/bin/python3
"""The door's start-up against a one-line program, side by side on the same pty harness.

    bench/door_start_bench.py [BUILD_DIR] [ROUNDS]

Each round starts, at the same moment and each on a pseudo-terminal of its own rendered by pyte
(a terminal that answers cursor-position requests, as a caller's does): zuno in FOSSIL mode for
a caller who has a file waiting, and a one-line program that prints the door's waiting-file
line. Each is timed from its start to "You Have A Private File Waiting!" on its screen. Prints
the medians of ROUNDS rounds (default 9) and their ratio. Figures, not a test.
"""

import os
import select
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import ptyharness  # noqa: E402  (the end-to-end tests' harness: real ptys, pyte screens)

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 9
WAITING = "You Have A Private File Waiting!"


def door_node(workdir):
    """A door directory with its screens, configuration and a record for the bench's caller."""
    door = os.path.join(workdir, "door")
    node = os.path.join(workdir, "node")
    os.makedirs(door)
    os.makedirs(node)
    for name in ("NESTO1.DAT", "PRO.DAT"):
        shutil.copy(os.path.join(SOURCE, "demo", "samples", name), door)
    lines = [""] * 52
    for number, value in {1: "COM1:", 2: "38400", 4: "1", 6: "Y", 10: "Bench Caller", 19: "90",
                          20: "GR", 38: "N"}.items():
        lines[number - 1] = value
    with open(os.path.join(node, "DOOR.SYS"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    with open(os.path.join(door, "ZUNO.CFG"), "w") as f:
        f.write("C:\\NODE\\DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nlog.txt\r\nno\r\n")
    record = "K" + "BENCH CALLER".ljust(19) + "C:\\FILES".ljust(20) + "REPORT.ZIP".ljust(13)
    with open(os.path.join(door, "zuno.dat"), "w") as f:
        f.write(record + "FIGURES\r\n")
    return door


def has_line(terminal):
    return any(WAITING in terminal.row_text(r) for r in range(1, terminal.rows + 1))


def one_round(contenders):
    """Starts every (name, argv, cwd, env) at once; seconds from each start to the line."""
    running = {}
    for name, argv, cwd, env in contenders:
        started = time.monotonic()
        prog = ptyharness.PtyProgram(argv, cwd=cwd, env=env, answer_queries=True)
        running[prog.fd] = (name, prog, started)
    times = {}
    deadline = time.monotonic() + 20
    try:
        while len(times) < len(contenders):
            left = deadline - time.monotonic()
            waiting = [fd for fd, (name, _, _) in running.items() if name not in times]
            if left <= 0:
                raise RuntimeError("no waiting-file line from %s" %
                                   ", ".join(running[fd][0] for fd in waiting))
            for fd in select.select(waiting, [], [], left)[0]:
                name, prog, started = running[fd]
                prog.pump(0)
                if has_line(prog):
                    times[name] = time.monotonic() - started
                elif prog.closed:
                    raise RuntimeError("%s ended without the line:\n%s" % (name, prog.dump()))
    finally:
        for _, prog, _ in running.values():
            prog.close()
    return times


def main():
    workdir = tempfile.mkdtemp(prefix="door_start_bench_")
    try:
        door = door_node(workdir)
        zuno = os.path.join(BUILD, "zuno", "zuno")
        env = {"KAVRIN_DRIVE_C": workdir}
        contenders = [
            ("zuno", [zuno, "ZUNO.CFG", "/FD"], door, env),
            ("one-line program", ["/usr/bin/printf", WAITING + "\r\n"], workdir, env),
        ]
        samples = {name: [] for name, _, _, _ in contenders}
        for round_number in range(ROUNDS):
            # Alternate who is started first, so neither always has the head start.
            order = contenders if round_number % 2 == 0 else contenders[::-1]
            for name, seconds in one_round(order).items():
                samples[name].append(seconds)
        print("start to %r on a pseudo-terminal, median of %d rounds side by side" %
              (WAITING, ROUNDS))
        for name, values in samples.items():
            print("%-18s %8.1f ms   (min %7.1f, max %7.1f)" %
                  (name, statistics.median(values) * 1000, min(values) * 1000,
                   max(values) * 1000))
        ratio = statistics.median(samples["zuno"]) / statistics.median(samples["one-line program"])
        print("zuno / one-line program: %.2fx" % ratio)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
