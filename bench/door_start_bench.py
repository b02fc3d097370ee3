#!/usr/bin/python3
"""The door's start for an ANSI caller on a pty, near and far, beside its yardstick.

    bench/door_start_bench.py [BUILD_DIR] [ROUNDS] [TRIPS]

The yardstick (bench/cursor_screen.c) asks the same two cursor questions as the door, waits for
each answer, then writes one screen of 0.5 KB with the title in it. The caller here is a UTF-8
terminal that answers every cursor question after a round trip: 0, 100, 300, 500, 1000, 1500 ms,
and 2000 ms to show the late path (past the 2 seconds the door waits for an ANSI terminal);
TRIPS (e.g. "0" or "0,500") measures only those round trips.

For every round trip, ROUNDS times (default 7), the yardstick and zuno (FOSSIL mode, a caller
with a file waiting) are each started alone on a pty of their own, one after the other, in
turns. Each is timed from its start to its first byte and to the title drawn ("You Have A
Private File Waiting!" in its bytes). The caller reads the raw bytes: no screen emulator and no
child set-up of the harness's in the timed path. Prints min, median and max of each, the
door's ratios to the yardstick, whether the door found the caller's UTF-8, and the goals:
near (0 ms) first byte and title within 1.5x the yardstick; far, the title within twice the
round trip and 20 ms, the character set found up to 1500 ms. Figures, not a test.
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
sys.path.insert(0, HERE)
import bench_node  # noqa: E402

SOURCE = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
TITLE = b"You Have A Private File Waiting!"
QUESTION = b"\x1b[6n"
# A UTF-8 terminal: " " then the question leaves the cursor at column 2, and so does "é" at
# the start of the line.
ANSWER = b"\x1b[1;2R"
UTF8_FRAME = "\u2554".encode("utf-8")  # the title box's corner, as a UTF-8 caller gets it
ROUND_TRIPS = (tuple(int(t) for t in sys.argv[3].split(",")) if len(sys.argv) > 3
               else (0, 100, 300, 500, 1000, 1500, 2000))


class Run:
    """One start: the times from the start to the first byte and to the title (None if it never
    came: the door went back to the BBS), and all bytes."""

    def __init__(self, argv, cwd, env, round_trip):
        master, slave = pty.openpty()
        out = bytearray()
        answers = []  # when each answer is due
        self.first = self.title = None
        limit = 2 * round_trip / 1000 + 5
        start = time.monotonic()
        proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
                                start_new_session=True)
        os.close(slave)
        try:
            asked = 0
            while self.title is None:
                now = time.monotonic()
                while answers and answers[0] <= now:
                    answers.pop(0)
                    os.write(master, ANSWER)
                if now - start > limit:
                    break
                wait = min([limit - (now - start)] + [a - now for a in answers])
                if not select.select([master], [], [], max(0.0, wait))[0]:
                    continue
                try:
                    data = os.read(master, 65536)
                except OSError:  # EIO: the program has ended
                    break
                now = time.monotonic()
                if self.first is None:
                    self.first = now - start
                out += data
                while out.count(QUESTION) > asked:
                    asked += 1
                    answers.append(now + round_trip / 1000)
                if TITLE in out:
                    self.title = now - start
        finally:
            proc.kill()
            proc.wait()
            os.close(master)
            bench_node.clear_spy_sockets(env)
        self.utf8 = UTF8_FRAME in out


def spread(values):
    if not values:
        return "%24s" % "never"
    values = sorted(v * 1000 for v in values)
    return "%7.1f %7.1f %7.1f" % (values[0], statistics.median(values), values[-1])


def main():
    yardstick = os.path.join(BUILD, "bench", "cursor_screen")
    zuno = os.path.join(BUILD, "zuno", "zuno")
    for program in (yardstick, zuno):
        if not os.access(program, os.X_OK):
            sys.exit("no %s: cmake --preset release && cmake --build --preset release" % program)
    workdir = tempfile.mkdtemp(prefix="door_start_bench_")
    try:
        door_dir = bench_node.door_node(workdir)
        env = dict(os.environ, KAVRIN_DRIVE_C=workdir, TERM="xterm", LANG="C.UTF-8",
                   KAVRIN_SPY_DIR=os.path.join(workdir, "spy"))
        ways = [("yardstick", [yardstick], workdir), ("zuno", [zuno, "ZUNO.CFG", "/FD"], door_dir)]
        print("start of an ANSI caller's door on a pty, %d rounds, each program started alone;"
              " ms: min median max" % ROUNDS)
        print("%6s  %-10s %24s  %24s  %s" % ("trip", "program", "to first byte", "to title",
                                            "door found UTF-8"))
        for trip in ROUND_TRIPS:
            runs = {name: [] for name, _, _ in ways}
            for round_number in range(ROUNDS):
                for name, argv, cwd in ways if round_number % 2 == 0 else ways[::-1]:
                    runs[name].append(Run(argv, cwd, env, trip))
            medians = {}
            for name, _, _ in ways:
                firsts = [r.first for r in runs[name] if r.first is not None]
                titles = [r.title for r in runs[name] if r.title is not None]
                medians[name] = (statistics.median(firsts) if firsts else None,
                                 statistics.median(titles) if titles else None)
                found = ""
                if name == "zuno":
                    found = "%d of %d; title drawn %d of %d" % (
                        sum(r.utf8 for r in runs[name]), ROUNDS, len(titles), ROUNDS)
                print("%4d ms  %-10s %s  %s  %s" % (trip, name, spread(firsts), spread(titles),
                                                     found))
            (y_first, y_title), (z_first, z_title) = medians["yardstick"], medians["zuno"]
            if trip == 0 and z_title and y_title:
                print("        near caller: first byte %.2fx, title %.2fx the yardstick"
                      " (goal <= 1.5x both)" % (z_first / y_first, z_title / y_title))
            elif z_title:
                print("        far caller: title %.0f ms, goal <= %d ms (2x the trip + 20 ms)"
                      % (z_title * 1000, 2 * trip + 20))
            else:
                print("        the door went back without its title (no ANSI answer within"
                      " its 2 seconds)")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
