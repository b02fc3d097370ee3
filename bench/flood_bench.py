#!/usr/bin/python3
"""Resident size under a flood of telnet requests from a caller who never reads.

    bench/flood_bench.py [BUILD_DIR] [SECONDS]

Two floods of IAC DO 200 (each refused with IAC WONT 200, an answer the caller never takes),
SECONDS each (default 60), over loopback TCP with the kernel's own socket buffers:

- at the menu: the door on a socket named by DOOR32.SYS, the caller at the download screen;
- during a transfer: dsz sending a file through its telnet filter, the caller never reading.

It prints the resident size of the door (at the menu) and of dsz (in the transfer) once a
second beside the door's idle size at the menu, and how much of the flood each took. A
process that passes 1 GB is killed there and the flood ends. Figures, not a test.
"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release")
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 60
os.environ["NESTORA_BUILD"] = BUILD

import bench_node  # noqa: E402
import telnet_caller  # noqa: E402  (after the path and the build are set)

ZUNO = os.path.join(BUILD, "zuno", "zuno")
DSZ = os.path.join(BUILD, "tools", "dsz", "dsz")
REQUEST = bytes([telnet_caller.IAC, telnet_caller.DO, 200])
CEILING_KB = 1024 * 1024


def resident_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Flood(threading.Thread):
    """Sends requests on sock as fast as it takes them until stopped; never reads."""

    def __init__(self, sock):
        super().__init__(daemon=True)
        self.sock = sock
        self.sent = 0
        self.stop = False

    def run(self):
        chunk = REQUEST * 21845
        self.sock.setblocking(False)
        while not self.stop:
            if not select.select([], [self.sock], [], 0.2)[1]:
                continue
            try:
                self.sent += self.sock.send(chunk[self.sent % len(REQUEST):])
            except BlockingIOError:
                continue
            except OSError:
                return


def watch(pid, flood, seconds):
    """Samples pid's resident size once a second while the flood runs; returns the samples."""
    samples = []
    for _ in range(seconds):
        time.sleep(1.0)
        samples.append((resident_kb(pid), flood.sent))
        if samples[-1][0] > CEILING_KB or samples[-1][0] == 0:
            break
    flood.stop = True
    flood.join()
    return samples


def door32_sys(handle):
    lines = ["2", str(handle), "38400", "Bench BBS", "1", bench_node.CALLER, "BC", "100", "60",
             "1", "1"]
    return "\r\n".join(lines) + "\r\n"


def at_the_menu(workdir):
    """The door at the download screen, flooded; returns (idle kB, samples)."""
    door = bench_node.door_node(workdir)
    with open(os.path.join(door, "ZUNO.CFG"), "w") as f:
        f.write("C:\\NODE\\DOOR32.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nlog.txt\r\nno\r\n")
    with open(os.path.join(workdir, "files", "REPORT.ZIP"), "wb") as f:
        f.write(os.urandom(64 * 1024))
    bbs, sock = telnet_caller.connection()
    with open(os.path.join(workdir, "node", "DOOR32.SYS"), "w") as f:
        f.write(door32_sys(bbs.fileno()))
    env = dict(os.environ, **bench_node.door_env(workdir, BUILD))
    zuno = subprocess.Popen([ZUNO, "ZUNO.CFG"], cwd=door, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=(bbs.fileno(),), start_new_session=True)
    try:
        caller = telnet_caller.TelnetTerminal(sock)
        caller.wait_for_text("Press (ENTER) to Continue", timeout=15)
        caller.type("\r")
        caller.wait_for_text("Press (R) to Retrun to BBS")
        time.sleep(1.0)
        idle = resident_kb(zuno.pid)
        flood = Flood(sock)
        flood.start()
        return idle, watch(zuno.pid, flood, SECONDS)
    finally:
        zuno.kill()
        zuno.wait()
        bbs.close()
        sock.close()


def in_a_transfer(workdir):
    """dsz sending a file through its filter, flooded; returns the samples."""
    path = os.path.join(workdir, "report.zip")
    with open(path, "wb") as f:
        f.write(os.urandom(4 * 1024 * 1024))
    bbs, sock = telnet_caller.connection()
    env = dict(os.environ, KAVRIN_DSZ_STALL=str(SECONDS + 30))
    env.pop("KAVRIN_SOCKET", None)
    dsz = subprocess.Popen([DSZ, "2", "sz", path], stdin=bbs, stdout=bbs,
                           stderr=subprocess.DEVNULL, env=env)
    bbs.close()
    try:
        sock.recv(64)  # the sender's first header: the relay runs
        flood = Flood(sock)
        flood.start()
        return watch(dsz.pid, flood, SECONDS)
    finally:
        dsz.kill()
        dsz.wait()
        sock.close()


def main():
    for program in (ZUNO, DSZ):
        if not os.path.exists(program):
            sys.exit("no %s: build first (cmake --build --preset release)" % program)
    workdir = tempfile.mkdtemp(prefix="flood_bench_")
    try:
        idle, menu = at_the_menu(os.path.join(workdir, "menu"))
        transfer = in_a_transfer(workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("flood of IAC DO 200 from a caller who never reads, %d s each (%s)" % (SECONDS, BUILD))
    print("the door's idle size at the menu: %.1f MB" % (idle / 1024))
    print("%6s  %14s %14s  %14s %14s" % ("second", "door (menu)", "flood taken", "dsz (transfer)",
                                         "flood taken"))
    for second in range(max(len(menu), len(transfer))):
        row = ["%6d" % (second + 1)]
        for samples in (menu, transfer):
            if second < len(samples):
                kb, sent = samples[second]
                row.append("%11.1f MB %11.1f MB" % (kb / 1024, sent / 1048576))
            else:
                row.append("%14s %14s" % ("(ended)", ""))
        print("  ".join(row))
    for name, samples in (("door at the menu", menu), ("dsz in the transfer", transfer)):
        peak = max(kb for kb, _ in samples)
        print("%s: peak %.1f MB, %.1f x the door's idle size%s" % (
            name, peak / 1024, peak / idle,
            "; killed past 1 GB" if peak > CEILING_KB else ""))


if __name__ == "__main__":
    main()
