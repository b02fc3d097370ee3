#!/usr/bin/python3
"""ZMODEM through telnet against bare sz to rz, over loopback TCP.

    bench/telnet_bench.py [BUILD_DIR] [MEGABYTES] [ROUNDS]

Sends one file of MEGABYTES (default 50; every byte value, long runs of 0xFF and CR NUL, the
rest random) in two ways, alternating, ROUNDS times each (default 5):

- bare: lrzsz sz on one end of a loopback TCP connection and rz on the other, nothing between;
- telnet: the project's dsz on the BBS's end of the connection (the sender behind its telnet
  filter, as a socket door's pickup runs) and rz behind the caller's telnet (the test helpers'
  codec: 0xFF undoubled, the filter's answers taken out) on the other.

It prints each way's median wall time and throughput and the ratio telnet / bare (the goal is
at least 0.8), and checks every received file byte for byte. Figures, not a test.
"""

import os
import random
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

import telnet_caller  # noqa: E402  (after the path and the build are set)

DSZ = os.path.join(BUILD, "tools", "dsz", "dsz")


def payload(size):
    head = bytes(range(256)) * 16 + b"\xff" * 65536 + b"\r\x00" * 32768
    return head + random.Random(15).randbytes(size - len(head))


def bare(path, received):
    bbs, caller = telnet_caller.connection()
    start = time.monotonic()
    rz = subprocess.Popen(["rz", "-b", "-y"], stdin=caller, stdout=caller,
                          stderr=subprocess.DEVNULL, cwd=received)
    sz = subprocess.Popen(["sz", "-b", "--", path], stdin=bbs, stdout=bbs,
                          stderr=subprocess.DEVNULL)
    bbs.close()
    caller.close()
    codes = (sz.wait(), rz.wait())
    elapsed = time.monotonic() - start
    return elapsed, codes


def telnet(path, received, console):
    bbs, caller_sock = telnet_caller.connection()
    start = time.monotonic()
    dsz = subprocess.Popen([DSZ, "sz", path], stdin=bbs, stdout=bbs, stderr=console)
    bbs.close()
    caller = telnet_caller.TelnetTerminal(caller_sock, answer_queries=False)
    rz_code = telnet_caller.run_receiver(caller, ["rz", "-b", "-y"], received, timeout=600)
    elapsed = time.monotonic() - start
    code = dsz.wait()
    caller_sock.close()
    return elapsed, (code, rz_code)


def main():
    if not os.access(DSZ, os.X_OK):
        sys.exit("no dsz at %s: build first (cmake --preset release && cmake --build --preset release)" % DSZ)
    work = tempfile.mkdtemp(prefix="telnet_bench_")
    try:
        data = payload(MEGABYTES * 1000 * 1000)
        path = os.path.join(work, "report.zip")
        with open(path, "wb") as f:
            f.write(data)
        received = os.path.join(work, "received")
        os.makedirs(received)
        times = {"bare": [], "telnet": []}
        with open(os.path.join(work, "console.txt"), "wb") as console:
            for _ in range(ROUNDS):
                for way in ("bare", "telnet"):
                    target = os.path.join(received, "report.zip")
                    if os.path.exists(target):
                        os.remove(target)
                    if way == "bare":
                        elapsed, codes = bare(path, received)
                    else:
                        elapsed, codes = telnet(path, received, console)
                    with open(target, "rb") as f:
                        if codes != (0, 0) or f.read() != data:
                            sys.exit("%s: the transfer failed (exit codes %s)" % (way, codes))
                    times[way].append(elapsed)
        print("ZMODEM, %d MB over loopback TCP, median of %d rounds each, alternating" %
              (MEGABYTES, ROUNDS))
        for way, label in (("bare", "bare sz to rz"), ("telnet", "dsz through telnet to rz")):
            median = statistics.median(times[way])
            print("  %-26s %7.3f s  %7.1f MB/s" % (label, median, MEGABYTES / median))
        ratio = statistics.median(times["bare"]) / statistics.median(times["telnet"])
        print("  throughput telnet / bare: %.2f (goal >= 0.80)" % ratio)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
