#!/usr/bin/python3
"""A pickup through a socket door (telnet) against sz and rz behind C telnet relays.

    bench/telnet_bench.py [BUILD_DIR] [MEGABYTES] [ROUNDS]

Sends one file of MEGABYTES (default 50) of 0xFF bytes, the worst case for telnet (every byte
goes out doubled), over loopback TCP in two ways, interleaved, ROUNDS times each (default 5):

- yardstick: lrzsz `sz` (with dsz's options) behind the build's C relay (bench/line_relay.c, -t: IAC doubled one
  way, undoubled the other, at the physical limit) on the BBS's end, and `rz -b -y` behind the
  same relay on the caller's end: the same bytes on the wire as the door's;
- door: zuno started as a BBS starts a socket door (DOOR32.SYS names the caller's socket,
  inherited), the caller walks to the download menu and presses D (the door runs dsz, dsz sz
  behind its telnet filter); rz behind the C relay on the caller's end.

Wall time runs from the start of sz's relay (yardstick) or the caller's D (door) to rz's end.
CPU time is the sending side's: the relay's and sz's (yardstick); zuno's, dsz's and sz's from
the D on (door). Prints min, median and max of each and the door's ratios of the medians to the
yardstick (goal: within 1.1x both), and checks every received file byte for byte. Figures, not
a test.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
MEGABYTES = int(sys.argv[2]) if len(sys.argv) > 2 else 50
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
os.environ["NESTORA_BUILD"] = BUILD

import bench_node  # noqa: E402
import telnet_caller  # noqa: E402  (after the path and the build are set)

RELAY = os.path.join(BUILD, "bench", "line_relay")
ZUNO = os.path.join(BUILD, "zuno", "zuno")
# sz as dsz runs it for a ZMODEM pickup: the same options, so the same work (sz runs faster with
# -v than without it here).
SZ = ["sz", "--zmodem", "-b", "-v", "--"]


def usage(ru):
    return ru.ru_utime + ru.ru_stime


def door32_sys(handle):
    lines = ["2", str(handle), "38400", "Bench BBS", "1", bench_node.CALLER, "BC", "100", "60",
             "1", "1"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def yardstick(path, received):
    bbs, caller = telnet_caller.connection()
    start = time.monotonic()
    rz = subprocess.Popen([RELAY, "-t", "rz", "-b", "-y"], stdin=caller, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, cwd=received)
    sz = subprocess.Popen([RELAY, "-t"] + SZ + [path], stdin=bbs,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bbs.close()
    caller.close()
    _, status, ru = os.wait4(sz.pid, 0)
    sz.returncode = os.waitstatus_to_exitcode(status)
    rz_code = rz.wait()
    return time.monotonic() - start, usage(ru), (sz.returncode, rz_code)


def door(workdir, door_dir, received):
    bench_node.write_box(door_dir)  # the last pickup removed the record
    bbs, sock = telnet_caller.connection()
    with open(os.path.join(workdir, "node", "DOOR32.SYS"), "wb") as f:
        f.write(door32_sys(bbs.fileno()))
    env = dict(os.environ, **bench_node.door_env(workdir, BUILD))
    with open(os.path.join(workdir, "door.err"), "ab") as err:
        zuno = subprocess.Popen([ZUNO, "ZUNO.CFG"], cwd=door_dir, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                pass_fds=(bbs.fileno(),), start_new_session=True)
    try:
        caller = telnet_caller.TelnetTerminal(sock)
        caller.wait_for_text("Press (ENTER) to Continue", timeout=20)
        caller.type("\r")
        caller.wait_for_text("Retrun to BBS", timeout=20)
        caller.settle()
        before = bench_node.cpu_seconds(zuno.pid)
        start = time.monotonic()
        caller.type("d")
        rz_code = subprocess.run([RELAY, "-t", "rz", "-b", "-y"], stdin=sock,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 cwd=received).returncode
        wall = time.monotonic() - start
        caller.settle()
        sock.close()  # the caller hangs up: the door ends at its menu
        _, status, ru = os.wait4(zuno.pid, 0)
        zuno.returncode = os.waitstatus_to_exitcode(status)
        return wall, usage(ru) - before, (0, rz_code)
    finally:
        if zuno.returncode is None:
            zuno.kill()
            zuno.wait()
        bbs.close()


def spread(values, scale=1.0):
    values = sorted(v * scale for v in values)
    return "%8.3f %8.3f %8.3f" % (values[0], statistics.median(values), values[-1])


def main():
    for program in (RELAY, ZUNO):
        if not os.access(program, os.X_OK):
            sys.exit("no %s: build first (cmake --preset release && cmake --build --preset release)"
                     % program)
    workdir = tempfile.mkdtemp(prefix="telnet_bench_")
    try:
        door_dir = bench_node.door_node(workdir)
        with open(os.path.join(door_dir, "ZUNO.CFG"), "w") as f:
            f.write("C:\\NODE\\DOOR32.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nlog.txt\r\nno\r\n")
        data = b"\xff" * (MEGABYTES * 1000 * 1000)
        path = os.path.join(workdir, "files", "report.zip")
        with open(path, "wb") as f:
            f.write(data)
        received = os.path.join(workdir, "received")
        os.makedirs(received)
        ways = [("sz, rz behind C relays", lambda: yardstick(path, received)),
                ("door (DOOR32.SYS)", lambda: door(workdir, door_dir, received))]
        walls = {name: [] for name, _ in ways}
        cpus = {name: [] for name, _ in ways}
        for round_number in range(ROUNDS):
            order = ways if round_number % 2 == 0 else ways[::-1]
            for name, run in order:
                target = os.path.join(received, "report.zip")
                if os.path.exists(target):
                    os.remove(target)
                wall, cpu, codes = run()
                with open(target, "rb") as f:
                    if codes != (0, 0) or f.read() != data:
                        sys.exit("%s: the transfer failed (exit codes %s)" % (name, codes))
                walls[name].append(wall)
                cpus[name].append(cpu)
        print("ZMODEM of %d MB of 0xFF through telnet over loopback TCP, %d rounds interleaved"
              % (MEGABYTES, ROUNDS))
        print("  CPU from the processes' rusage; the door's start-up taken off in %s"
              % bench_node.CPU_SOURCE)
        print("  %-24s %26s   %26s" % ("", "wall s: min median max", "sender CPU s: min med max"))
        for name, _ in ways:
            print("  %-24s %s   %s" % (name, spread(walls[name]), spread(cpus[name])))
        yard, ours = ways[0][0], ways[1][0]
        print("  door / yardstick (medians): wall %.2fx, CPU %.2fx (goal <= 1.10x both)" % (
            statistics.median(walls[ours]) / statistics.median(walls[yard]),
            statistics.median(cpus[ours]) / statistics.median(cpus[yard])))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
