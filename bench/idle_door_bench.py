#!/usr/bin/python3
"""Many idle doors at a key prompt beside as many poll() echoes: wakes, system calls, memory.

    bench/idle_door_bench.py [BUILD_DIR] [DOORS] [SECONDS]

It starts DOORS (default 10) doors (zuno at its download menu, waiting for the caller's key in
FOSSIL mode, each on a pty and a node of its own) and as many poll_echo yardsticks (raw mode,
poll() on standard input with a one-second time-out), all at the same time, and prints:

- wakes per second of every process over SECONDS (default 10), counted as its voluntary context
  switches (all of its threads), min/median/max over the doors and over the yardsticks;
- system calls per wake of one door and one yardstick, traced side by side over the next
  SECONDS with strace (-f, every thread): the calls of one wake are those that follow each other
  within 100 ms (an idle program wakes about once a second), min/median/max over the wakes, and
  the calls by name; strace's own attach (restart_syscall) is not counted;
- Pss (from /proc/PID/smaps_rollup) of every door and every yardstick, min/median/max, and the
  ratio of the medians: the pages the doors share are split among them, as on a BBS with many
  nodes; and the Pss of one door and one yardstick by what is mapped (a file, the heap, the
  stack, anonymous memory).

Goals printed beside them: at most 3 system calls per wake, Pss at most 2x the yardstick's.
Without strace on PATH the system-call line says so and is left out. Figures, not a test.
"""

import collections
import os
import pty
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
DOORS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0

WAKE_GAP = 0.1  # calls closer than this in time belong to one wake
GOAL_CALLS = 3
GOAL_PSS = 2.0

sys.path.insert(0, HERE)
import bench_node  # noqa: E402
from input_wait_bench import compile_yardstick, drain, read_until  # noqa: E402


class Idler:
    """One program on a pty of its own, brought to where it waits for a key."""

    def __init__(self, argv, cwd, ready, env=None):
        master, slave = pty.openpty()
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        os.close(slave)
        self.fd = master
        ready(self.fd)
        drain(self.fd)

    def tasks(self):
        return os.listdir("/proc/%d/task" % self.proc.pid)

    def switches(self):
        """Voluntary context switches of all of its threads: one a sleep it woke from."""
        total = 0
        for task in self.tasks():
            with open("/proc/%d/task/%s/status" % (self.proc.pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        return total

    def pss_kb(self):
        with open("/proc/%d/smaps_rollup" % self.proc.pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
        raise RuntimeError("no Pss for %d" % self.proc.pid)

    def pss_by_mapping(self):
        """Pss in kB by what is mapped (a file's name, [heap], [stack], or anon), largest first."""
        by_name = collections.Counter()
        name = None
        with open("/proc/%d/smaps" % self.proc.pid) as f:
            for line in f:
                fields = line.split()
                if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                    name = os.path.basename(fields[5]) if len(fields) > 5 else "anon"
                elif fields[0] == "Pss:":
                    by_name[name] += int(fields[1])
        return by_name.most_common()

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.fd)


def keep_reading(idlers, stop):
    """Reads whatever the programs draw (a status line, say), so that none blocks on its pty."""
    fds = [i.fd for i in idlers]
    while not stop.is_set():
        for fd in select.select(fds, [], [], 0.2)[0]:
            try:
                os.read(fd, 65536)
            except OSError:
                fds.remove(fd)


CALL = re.compile(r"^(?:\[pid\s+\d+\]\s+|\d+\s+)?(\d+\.\d+)\s+([a-z_0-9]+)\(")


def trace_calls(path):
    """(time, name) of every system call in an strace -f -ttt log; resumed halves, signals and
    exits are not calls of their own."""
    calls = []
    with open(path, errors="replace") as f:
        for line in f:
            match = CALL.match(line)
            if match:
                calls.append((float(match.group(1)), match.group(2)))
    return calls


def wakes(calls):
    """The calls grouped into wakes: runs of calls each within WAKE_GAP of the one before."""
    groups = []
    last = None
    for when, name in calls:
        if name == "restart_syscall":  # the sleep strace interrupted to attach
            continue
        if last is None or when - last > WAKE_GAP:
            groups.append([])
        groups[-1].append(name)
        last = when
    return groups


def trace_side_by_side(targets, workdir):
    """Traces each (label, pid) over the same SECONDS; returns {label: list of wakes}."""
    running = []
    for label, pid in targets:
        log = os.path.join(workdir, "trace.%d" % pid)
        tracer = subprocess.Popen(["strace", "-f", "-ttt", "-o", log, "-p", str(pid)],
                                  stderr=subprocess.DEVNULL)
        running.append((label, tracer, log))
    time.sleep(SECONDS)
    result = {}
    for label, tracer, log in running:
        tracer.send_signal(signal.SIGINT)
        tracer.wait()
        result[label] = wakes(trace_calls(log))
    return result


def spread(values, form="%.1f"):
    values = sorted(values)
    return "min %s, median %s, max %s" % (form % values[0], form % statistics.median(values),
                                          form % values[-1])


def main():
    workdir = tempfile.mkdtemp(prefix="idle_door_bench_")
    doors, echoes = [], []
    stop = threading.Event()
    reader = None
    try:
        poll_echo = compile_yardstick("poll_echo", workdir)

        def at_menu(fd):
            read_until(fd, lambda d: b"ENTER" in d)
            os.write(fd, b"\r")
            read_until(fd, lambda d: b"Retrun to BBS" in d)

        for number in range(DOORS):
            node = os.path.join(workdir, "node%d" % number)
            door_dir = bench_node.door_node(node)
            env = dict(os.environ, KAVRIN_SPY_DIR=os.path.join(node, "spy"), KAVRIN_DRIVE_C=node)
            doors.append(Idler([os.path.join(BUILD, "zuno", "zuno"), "ZUNO.CFG", "/FD"],
                               door_dir, at_menu, env))
            echoes.append(Idler([poll_echo], workdir, lambda fd: None))

        reader = threading.Thread(target=keep_reading, args=(doors + echoes, stop), daemon=True)
        reader.start()
        time.sleep(1.0)  # past the drawing of the menu

        everyone = doors + echoes
        before = {i: i.switches() for i in everyone}
        t0 = time.monotonic()
        time.sleep(SECONDS)
        wall = time.monotonic() - t0
        rate = {i: (i.switches() - before[i]) / wall for i in everyone}
        pss = {i: i.pss_kb() for i in everyone}

        print("%d doors (zuno at its download menu, /FD on a pty each) beside %d poll() echoes "
              "with a 1 s time-out, all idle at the same time" % (DOORS, DOORS))
        print("threads: door %d, yardstick %d" % (len(doors[0].tasks()), len(echoes[0].tasks())))
        print()
        print("wakes per second over %.0f s (voluntary context switches)" % SECONDS)
        print("  door       %s" % spread([rate[i] for i in doors], "%.2f"))
        print("  yardstick  %s" % spread([rate[i] for i in echoes], "%.2f"))
        print()

        if shutil.which("strace") is None:
            print("system calls per wake: not measured, strace is not on PATH")
        else:
            traced = trace_side_by_side([("door", doors[0].proc.pid),
                                         ("yardstick", echoes[0].proc.pid)], workdir)
            print("system calls per wake over %.0f s, one door and one yardstick traced side by "
                  "side (strace -f; goal: door <= %d)" % (SECONDS, GOAL_CALLS))
            for label in ("door", "yardstick"):
                groups = traced[label]
                if not groups:
                    print("  %-10s no wake seen" % label)
                    continue
                by_name = collections.Counter(name for group in groups for name in group)
                print("  %-10s %s over %d wakes   %s" % (
                    label, spread([len(g) for g in groups]), len(groups),
                    ", ".join("%s %.2f" % (name, count / len(groups))
                              for name, count in by_name.most_common())))
            door_median = statistics.median(len(g) for g in traced["door"]) if traced["door"] else 0
            print("  door: %s" % ("goal met" if traced["door"] and door_median <= GOAL_CALLS
                                  else "goal not met"))
        print()

        door_pss = statistics.median(pss[i] for i in doors)
        echo_pss = statistics.median(pss[i] for i in echoes)
        print("Pss in kB (/proc/PID/smaps_rollup), %d of each running" % DOORS)
        print("  door       %s" % spread([pss[i] for i in doors], "%.0f"))
        print("  yardstick  %s" % spread([pss[i] for i in echoes], "%.0f"))
        print("  ratio of the medians %.2fx (goal: <= %.0fx): %s" % (
            door_pss / echo_pss, GOAL_PSS,
            "goal met" if door_pss <= GOAL_PSS * echo_pss else "goal not met"))
        print("  by mapping, kB: door %s" % ", ".join(
            "%s %d" % item for item in doors[0].pss_by_mapping() if item[1]))
        print("                  yardstick %s" % ", ".join(
            "%s %d" % item for item in echoes[0].pss_by_mapping() if item[1]))
    finally:
        stop.set()
        if reader:
            reader.join()
        for i in doors + echoes:
            i.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
