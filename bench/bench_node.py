"""What the door benchmarks share: a BBS node for one caller and the CPU time of a process.

A workdir made by door_node() is the node's drive C: the door's directory door/ (sample screens,
ZUNO.CFG, the box file zuno.dat with one record for the caller), the drop file node/DOOR.SYS
and the file area files/. door_env() is the environment the door runs with there.
"""

import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
CALLER = "Bench Caller"
TICKS = os.sysconf("SC_CLK_TCK")


def box_record(name="REPORT.ZIP", flag="K"):
    """The box file's line for the bench's caller: the file C:\\FILES\\<name>."""
    return (flag + CALLER.upper().ljust(19) + "C:\\FILES".ljust(20) + name.ljust(13) +
            "FIGURES\r\n").encode("ascii")


def door_node(workdir):
    """Makes the node in workdir; returns the door's directory."""
    door = os.path.join(workdir, "door")
    for name in ("door", "node", "files"):
        os.makedirs(os.path.join(workdir, name), exist_ok=True)
    for name in ("NESTO1.DAT", "PRO.DAT"):
        shutil.copy(os.path.join(SOURCE, "demo", "samples", name), door)
    lines = [""] * 52
    for number, value in {1: "COM1:", 2: "38400", 4: "1", 6: "Y", 10: CALLER, 19: "90",
                          20: "GR", 38: "N"}.items():
        lines[number - 1] = value
    with open(os.path.join(workdir, "node", "DOOR.SYS"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    with open(os.path.join(door, "ZUNO.CFG"), "w") as f:
        f.write("C:\\NODE\\DOOR.SYS\r\nBench BBS\r\nSam\r\nSysop\r\nlog.txt\r\nno\r\n")
    write_box(door)
    return door


def write_box(door, name="REPORT.ZIP"):
    with open(os.path.join(door, "zuno.dat"), "wb") as f:
        f.write(box_record(name))


def door_env(workdir, build):
    """The door's environment: drive C: is workdir, and the build's dsz comes first on PATH."""
    return {"KAVRIN_DRIVE_C": workdir,
            "PATH": os.path.join(build, "tools", "dsz") + os.pathsep + os.environ.get("PATH", "")}


def clear_spy_sockets(env):
    """A door that ends removes its spy socket; a killed one leaves it, so a benchmark that kills
    its doors clears them before the next start, which then finds the spy directory as a BBS
    leaves it between callers (not the stale-socket path)."""
    spy_dir = env.get("KAVRIN_SPY_DIR")
    if spy_dir and os.path.isdir(spy_dir):
        for name in os.listdir(spy_dir):
            os.unlink(os.path.join(spy_dir, name))


def _schedstat_works():
    """Whether the kernel keeps /proc/PID/schedstat's run time: where it is off, the file is
    there but reads 0 even for this running process."""
    try:
        with open("/proc/self/schedstat") as f:
            return int(f.read().split()[0]) > 0
    except (OSError, ValueError, IndexError):
        return False


SCHEDSTAT = _schedstat_works()
# How CPU times are read here, for the benchmarks to print beside their figures.
CPU_SOURCE = ("the scheduler's nanoseconds (/proc/PID/schedstat)" if SCHEDSTAT else
              "clock ticks of 1/%d s: the kernel's schedstat is off here" % TICKS)


def cpu_seconds(pid):
    """CPU time the process has used: the scheduler's nanoseconds where the kernel keeps them,
    clock ticks (utime + stime) otherwise."""
    if SCHEDSTAT:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime
