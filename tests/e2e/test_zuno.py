"""The door end to end: the real zuno on pseudo-terminals, the caller's screen rendered by pyte,
files received by real lrzsz rz through the project's dsz, the box file, the BBS log and the
drop file checked byte for byte. Every wait is under a deadline, never a fixed sleep.
"""

import os
import shutil
import signal
import subprocess
import unittest

import ptyharness as h
import telnet_caller as t

ZUNO = h.program("zuno/zuno")
DSZ_DIR = os.path.join(h.build_dir(), "tools", "dsz")
SAMPLES = os.path.join(h.source_dir(), "demo", "samples")
PAYLOAD = bytes(range(256)) * 600  # 150 KB holding every byte value
# The last line of the sample PRO.DAT. The door reads a key between the blocks of a screen
# file as the caller's wish to stop it, so a choice is typed only once the whole screen is out.
PROTOCOLS_SHOWN = "Any other key keeps the protocol."


def box_line(flag, user, directory, name, description):
    return (flag + user.upper()[:19].ljust(19) + directory.upper()[:20].ljust(20) +
            name.upper()[:13].ljust(13) + description.upper() + "\r\n").encode("cp437")


def door_sys(user="John Doe", downloads=7, speed="38400", minutes=60):
    lines = [""] * 52
    values = {1: "COM1:", 2: speed, 3: "8", 4: "1", 5: "38400", 6: "Y", 7: "N", 8: "N", 9: "N",
              10: user, 11: "Springfield", 12: "555-1212", 13: "555-1313", 14: "SECRET",
              15: "100", 16: "5", 17: "12/20/26", 19: str(minutes), 20: "GR", 21: "23", 28: "3",
              29: str(downloads), 38: "N", 44: "10:00"}
    for number, value in values.items():
        lines[number - 1] = value
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class Node:
    """A BBS node: the door's directory with configuration, screens and box file, a file area,
    and the drop file in the node directory."""

    def setUp(self):
        self.root = h.scratch_dir(self, "zuno_e2e_")
        self.door = os.path.join(self.root, "door")
        self.files = os.path.join(self.root, "files")
        self.node = os.path.join(self.root, "node1")
        for d in (self.door, self.files, self.node):
            os.makedirs(d)
        for name in ("NESTO1.DAT", "PRO.DAT"):
            shutil.copy(os.path.join(SAMPLES, name), self.door)
        self.write_config()
        with open(os.path.join(self.files, "report.zip"), "wb") as f:
            f.write(PAYLOAD)
        with open(os.path.join(self.files, "keep.txt"), "wb") as f:
            f.write(b"kept\r\n")
        self.box_before = (box_line("K", "Jane Smith", "C:\\FILES", "KEEP.TXT", "for jane") +
                           box_line("D", "John Doe", "C:\\FILES", "REPORT.ZIP",
                                    "Monthly figures of the year") +
                           b"\r\n" +
                           box_line("K", "John Doe", "C:\\FILES", "KEEP.TXT", "second one"))
        self.write_box(self.box_before)
        self.write_drop(door_sys())
        self.env = {"KAVRIN_DRIVE_C": self.root,
                    "PATH": DSZ_DIR + os.pathsep + os.environ.get("PATH", ""),
                    "KAVRIN_DSZ_STALL": "10",
                    # each node its own spy socket, apart from every other test running
                    "KAVRIN_SPY_DIR": os.path.join(self.root, "spy")}
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.close()

    # The node ------------------------------------------------------------------------------

    def write_config(self, count="yes", drop="C:\\NODE1\\DOOR.SYS", items=None):
        lines = items or [drop, "Test BBS", "Sam", "Sysop", "C:\\DOOR\\BBS.LOG", count]
        with open(os.path.join(self.door, "ZUNO.CFG"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("cp437"))

    def write_box(self, data):
        with open(os.path.join(self.door, "zuno.dat"), "wb") as f:
            f.write(data)

    def write_drop(self, data):
        with open(os.path.join(self.node, "DOOR.SYS"), "wb") as f:
            f.write(data)

    def read(self, *parts):
        path = os.path.join(self.root, *parts)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def drop_line(self, number):
        return self.read("node1", "DOOR.SYS").split(b"\r\n")[number - 1]

    # Running the door ---------------------------------------------------------------------

    def caller(self, *args, answer=True, charset="utf-8", env=None):
        """The door in FOSSIL mode: the caller's line is its standard input and output."""
        prog = h.PtyProgram([ZUNO, "ZUNO.CFG", "/FD"] + list(args), cwd=self.door,
                            env=dict(self.env, **(env or {})), answer_queries=answer,
                            charset=charset)
        self.programs.append(prog)
        return prog

    def to_download_screen(self, prog):
        prog.wait_for_text("You Have A Private File Waiting!", row=10)
        prog.wait_for_text("Press (ENTER) to Continue", row=23)
        prog.type("\r")
        prog.wait_for_text("Press (R) to Retrun to BBS", row=19)

    def receive(self, prog, argv):
        """Runs a real lrzsz receiver on the caller's side of the line until it ends."""
        received = os.path.join(self.root, "received")
        os.makedirs(received, exist_ok=True)
        rz = subprocess.Popen(argv, cwd=received, stdin=prog.fd, stdout=prog.fd,
                              stderr=subprocess.DEVNULL)
        return rz, received



class DoorTest(Node, unittest.TestCase):
    def test_pickup_with_zmodem(self):
        prog = self.caller()
        self.to_download_screen(prog)
        self.assertEqual(prog.row_text(10).rstrip(), " " * 19 + "File Name: REPORT.ZIP")
        self.assertEqual(prog.row_text(11).rstrip(), " " * 19 + "Description: MONTHLY FIGURES OF T")
        self.assertEqual(prog.cell(9, 20).fg, "cyan")  # colour 11, light cyan
        prog.type("c")
        prog.wait_for_text(PROTOCOLS_SHOWN)
        prog.type("b")
        prog.wait_for_text("Protocol: Ymodem", row=12)
        prog.type("C")
        prog.wait_for_text(PROTOCOLS_SHOWN)
        prog.type("a")
        prog.wait_for_text("Protocol: Zmodem", row=12)
        prog.type("d")
        rz, received = self.receive(prog, ["rz", "-b", "-y"])
        self.assertEqual(rz.wait(timeout=60), 0)
        self.assertEqual(prog.wait_exit(timeout=30), 0)

        self.assertEqual(os.listdir(received), ["report.zip"])  # named as it lies on disk
        with open(os.path.join(received, "report.zip"), "rb") as f:
            self.assertEqual(f.read(), PAYLOAD)
        lines = self.box_before.split(b"\r\n")
        self.assertEqual(self.read("door", "zuno.dat"),
                         b"\r\n".join([lines[0], lines[2], lines[3]]) + b"\r\n")
        self.assertIsNone(self.read("files", "report.zip"))  # a "D" record's file is deleted
        self.assertIsNone(self.read("door", "temp.dat"))
        date = subprocess.run(["date", "+%m-%d-%Y"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(self.read("door", "BBS.LOG"),
                         ("    ** Nestora ** John Doe  Downloaded REPORT.ZIP   on %s\r\n"
                          "    --------------------------\r\n" % date).encode())
        self.assertEqual(self.drop_line(29), b"8")

    def test_a_name_with_a_blank_is_sent_as_one_file(self):
        # Split at its blank, "R.Z ZUNO.DAT" would send r.z and the door's own box file, with
        # every caller's records, to this caller.
        with open(os.path.join(self.files, "r.z zuno.dat"), "wb") as f:
            f.write(PAYLOAD)
        with open(os.path.join(self.files, "r.z"), "wb") as f:
            f.write(b"not this one")
        self.write_box(box_line("K", "John Doe", "C:\\FILES", "R.Z ZUNO.DAT", "blank"))
        prog = self.caller()
        self.to_download_screen(prog)
        prog.type("d")
        rz, received = self.receive(prog, ["rz", "-b", "-y"])
        self.assertEqual(rz.wait(timeout=60), 0)
        self.assertEqual(prog.wait_exit(timeout=30), 0)
        self.assertEqual(os.listdir(received), ["r.z zuno.dat"])
        with open(os.path.join(received, "r.z zuno.dat"), "rb") as f:
            self.assertEqual(f.read(), PAYLOAD)

    def test_configuration_under_a_local_directory_is_not_a_local_session(self):
        # /usr/local is where Linux keeps such files: the letters in the path are no option, so
        # the caller sees the door (a local session would send nothing to the line).
        local_dir = os.path.join(self.root, "usr", "local", "nestora")
        os.makedirs(local_dir)
        shutil.move(os.path.join(self.door, "ZUNO.CFG"), local_dir)
        self.write_drop(door_sys(downloads=7))
        prog = h.PtyProgram([ZUNO, os.path.join(local_dir, "ZUNO.CFG"), "/FD"], cwd=self.door,
                            env=self.env, answer_queries=True)
        self.programs.append(prog)
        prog.wait_for_text("You Have A Private File Waiting!", row=10)
        prog.type("\r")
        prog.wait_for_text("Press (R) to Retrun to BBS", row=19)
        prog.type("r")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertEqual(self.drop_line(10), b"John Doe")  # written back, as for any caller

    def test_the_drop_file_named_on_the_command_line_with_blanks_in_its_path(self):
        # As ENiGMA's {dropFilePath} gives it: one argument, a directory with a blank and the
        # word LOCAL in it, which must not make the session local.
        node = os.path.join(self.root, "drop", "node 1 LOCAL")
        os.makedirs(node)
        with open(os.path.join(node, "DOOR.SYS"), "wb") as f:
            f.write(door_sys(user="John Doe"))
        self.write_config(drop="C:\\NOWHERE\\DOOR.SYS")
        prog = self.caller("DROPFILE=" + os.path.join(node, "door.sys"))
        self.to_download_screen(prog)
        prog.type("r")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertIsNone(self.read("NOWHERE"))

    def test_the_transfers_minutes_are_charged(self):
        # A stand-in transfer program moves the door's clock (libfaketime, read afresh at every
        # look at the clock) on by the transfer's length; the time left written back is what
        # is left after it, never below 0.
        faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
        clock = os.path.join(self.root, "clock")
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        stand_in = os.path.join(bin_dir, "dsz")
        with open(stand_in, "w") as f:
            f.write('#!/bin/sh\necho "$TRANSFER_TAKES" > "$FAKETIME_TIMESTAMP_FILE"\n')
        os.chmod(stand_in, 0o755)
        for takes, left in (("+30m", (29, 30)), ("+90m", (0, 0))):
            with self.subTest(takes=takes):
                with open(clock, "w") as f:
                    f.write("+0\n")
                self.write_box(self.box_before)
                self.write_drop(door_sys())  # 60 minutes left
                env = dict(self.env, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                           LD_PRELOAD=faketime, FAKETIME_TIMESTAMP_FILE=clock,
                           FAKETIME_NO_CACHE="1", TRANSFER_TAKES=takes,
                           ASAN_OPTIONS="verify_asan_link_order=0:" +
                           os.environ.get("ASAN_OPTIONS", ""))
                prog = h.PtyProgram([ZUNO, "ZUNO.CFG", "/FD"], cwd=self.door, env=env,
                                    answer_queries=True)
                self.programs.append(prog)
                self.to_download_screen(prog)
                prog.type("d")
                self.assertEqual(prog.wait_exit(timeout=30), 0)
                self.assertIn(int(self.drop_line(19)), range(left[0], left[1] + 1))

    def test_failed_transfer_returns_to_the_download_screen(self):
        self.write_config(count="no")
        # The sender may not take the cancel while it streams; dsz's stall watch ends the
        # transfer then, and a short one keeps this case short.
        self.env["KAVRIN_DSZ_STALL"] = "3"
        prog = self.caller()
        self.to_download_screen(prog)
        prog.type("d")
        # The receiver gets the transfer's first 32 KB and no more, so that it can neither
        # finish the transfer nor read the screens that follow it; it is gone when the caller
        # sends lrzsz's own cancel sequence.
        received = os.path.join(self.root, "received")
        os.makedirs(received)
        self.assertIsNone(t.run_receiver(prog, ["rz", "-b", "-y"], received,
                                         stop_after=32 * 1024))
        before = len(prog.output)
        os.write(prog.fd, b"\x18" * 8 + b"\x08" * 8)
        prog.wait_until(lambda: b"Ready to send your file!" in prog.output[before:], timeout=40,
                        what="the download screen again")
        prog.wait_for_text("Press (R) to Retrun to BBS", row=19)
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
        self.assertEqual(self.read("files", "report.zip"), PAYLOAD)
        prog.type("r")
        self.assertEqual(prog.wait_exit(), 0)
        # Standard error is the caller's line here: the sysop's line about the failure and
        # dsz's own words stay off it.
        self.assertNotIn(b"zuno:", prog.output)
        self.assertNotIn(b"dsz:", prog.output)
        self.assertIsNone(self.read("door", "BBS.LOG"))
        self.assertEqual(self.drop_line(29), b"7")

    def test_caller_without_ansi_goes_straight_back(self):
        prog = self.caller(answer=False)
        prog.wait_for_text("Thank you for using Nestora", timeout=15)
        prog.wait_for_text("Please wait while Test BBS reloads.")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertNotIn(b"Checking Your Nestora", bytes(prog.output))
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
        self.assertEqual(self.drop_line(10), b"John Doe")

    def test_caller_without_a_record(self):
        self.write_drop(door_sys(user="Mary Jones"))
        prog = self.caller()
        prog.wait_for_text("Your Have No Private Files Waiting!", row=10)
        self.assertEqual(prog.wait_exit(), 0)
        self.assertNotIn(b"ENTER", bytes(prog.output))
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)

    def test_unknown_and_lower_case_keys(self):
        prog = self.caller()
        self.to_download_screen(prog)
        before = len(prog.output)
        prog.type("z")
        prog.wait_until(lambda: b"Press (D) to Download File" in prog.output[before:],
                        what="the menu written again")
        prog.wait_for_text("Press (R) to Retrun to BBS", row=19)
        prog.type("r")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)

    def test_local_pickup_shows_where_the_file_is(self):
        # The sysop has just been shown where the file lies: a local pickup keeps it, even
        # for a record that asks for the file to be deleted.
        for flag in ("D", "K"):
            with self.subTest(flag=flag):
                with open(os.path.join(self.files, "report.zip"), "wb") as f:
                    f.write(PAYLOAD)
                self.write_config(count="YES")
                self.write_box(box_line(flag, "SysOp", "C:\\FILES", "REPORT.ZIP", "figures"))
                prog = h.PtyProgram([ZUNO, "zuno.cfg", "local"], cwd=self.door, env=self.env)
                self.programs.append(prog)
                prog.wait_for_text("You Have A Private File Waiting!", row=10)
                prog.type("\r")
                prog.wait_for_text("Press (R) to Retrun to BBS", row=19)
                prog.type("D")
                self.assertEqual(prog.wait_exit(), 0)
                # Row 20, column 20, in yellow (read from the output: the door has ended and
                # given the terminal back by now).
                self.assertIn(b"\x1b[20;20H\x1b[0;1;33;40mFile is Located at: C:\\FILES",
                              bytes(prog.output))
                self.assertEqual(self.read("door", "zuno.dat"), b"")
                self.assertEqual(self.read("files", "report.zip"), PAYLOAD)
                self.assertIn(b"** Nestora ** SysOp  Downloaded REPORT.ZIP",
                              self.read("door", "BBS.LOG"))
                self.assertEqual(self.read("node1", "DOOR.SYS"), door_sys())  # nothing written

    def test_direct_mode_on_a_serial_device_with_the_sysop_console(self):
        line, slave, path = h.open_terminal(answer_queries=True)
        try:
            env = dict(self.env, KAVRIN_COM1=path)
            prog = h.PtyProgram([ZUNO, "ZUNO.CFG"], cwd=self.door, env=env)
            self.programs.append(prog)
            line.wait_for_text("You Have A Private File Waiting!", row=10)
            # The sysop's terminal shows the same screen.
            prog.wait_for_text("You Have A Private File Waiting!", row=10)
            line.type("\r")
            line.wait_for_text("Press (R) to Retrun to BBS", row=19)
            prog.wait_for_text("Press (R) to Retrun to BBS", row=19)
            line.type("R")
            self.assertEqual(prog.wait_exit(), 0)
            self.assertEqual(self.drop_line(29), b"7")
        finally:
            os.close(slave)

    def test_ctrl_s_reaches_the_door_as_a_key(self):
        # XON/XOFF on the caller's pseudo-terminal would take the Ctrl-S itself and stop the
        # door's output until a Ctrl-Q: the menu after Enter would never come.
        for mode in ("/FD", "direct mode"):
            with self.subTest(mode=mode):
                self.write_drop(door_sys())
                if mode == "/FD":
                    line = self.caller()
                else:
                    line, slave, path = h.open_terminal(answer_queries=True)
                    self.addCleanup(os.close, slave)
                    self.addCleanup(os.close, line.fd)
                    console = h.PtyProgram([ZUNO, "ZUNO.CFG"], cwd=self.door,
                                           env=dict(self.env, KAVRIN_COM1=path))
                    self.programs.append(console)
                line.wait_for_text("Press (ENTER) to Continue", row=23)
                line.type(b"\x13\r")
                line.wait_for_text("Press (R) to Retrun to BBS", row=19)
                line.type("r")
                program = line if mode == "/FD" else console
                self.assertEqual(program.wait_exit(), 0)

    def test_hang_up_at_the_menu_writes_the_drop_file_back(self):
        # Linux BBS software sends SIGHUP, then SIGTERM five seconds later: the drop file must
        # be back well before (4 seconds even on a loaded machine with the sanitizers).
        for signo in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=signo):
                self.write_drop(door_sys(downloads=41))
                prog = self.caller()
                self.to_download_screen(prog)
                os.kill(prog.process.pid, signo)
                self.assertEqual(prog.wait_exit(timeout=4), 0)
                self.assertEqual(self.drop_line(29), b"41")
                self.assertEqual(self.drop_line(10), b"John Doe")
                self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
                self.assertEqual([n for n in os.listdir(self.node) if n != "DOOR.SYS"], [])

    def test_line_closed_during_the_transfer(self):
        prog = self.caller()
        self.to_download_screen(prog)
        prog.type("d")
        os.close(prog.fd)  # the caller's side is gone: carrier lost
        prog.closed = True
        prog.process.wait(timeout=40)
        self.assertEqual(prog.process.returncode, 0)
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
        self.assertEqual(self.read("files", "report.zip"), PAYLOAD)
        self.assertEqual(self.drop_line(10), b"John Doe")


class StartFailureTest(Node, unittest.TestCase):
    def run_console(self, argv):
        prog = h.PtyProgram([ZUNO] + argv, cwd=self.door, env=self.env)
        self.programs.append(prog)
        return prog

    def test_no_configuration_file_named(self):
        prog = self.run_console([])
        prog.wait_for_text("No Configuration file has been specified!", row=20)
        self.assertEqual(prog.wait_exit(), 0)

    def test_drop_file_of_no_known_kind(self):
        self.write_config(drop="C:\\NODE1\\CALLER.TXT")
        prog = self.run_console(["ZUNO.CFG"])
        prog.wait_for_text("Configuration error!  You must specify the path")
        self.assertEqual(prog.wait_exit(), 0)

    def test_missing_drop_file_goes_to_the_error_trap(self):
        os.remove(os.path.join(self.node, "DOOR.SYS"))
        prog = self.run_console(["ZUNO.CFG"])
        prog.wait_for_text("Error reading System File!!", row=19)
        prog.type("x")
        prog.wait_for_text("File not found  Aborting.......", row=20)
        self.assertEqual(prog.wait_exit(), 0)
        log = self.read("door", "KAVRIN.ERR")
        self.assertRegex(log, rb"^Kavrin: ERROR #  53  in Line 30  ON \d\d-\d\d-\d{4} AT "
                              rb"\d\d:\d\d:\d\d\r\n$")

    def test_configuration_with_fewer_than_six_items(self):
        self.write_config(items=["C:\\NODE1\\DOOR.SYS", "Test BBS", "Sam", "Sysop", "log"])
        prog = self.run_console(["ZUNO.CFG"])
        self.assertEqual(prog.wait_exit(timeout=15), 1)
        self.assertIn(b"needs six", bytes(prog.output))
        self.assertEqual(self.read("door", "zuno.dat"), self.box_before)

    def test_fossil_refused_when_the_line_is_not_usable(self):
        prog = h.PtyProgram(["sh", "-c", 'exec "$0" ZUNO.CFG /FD <&- >&-', ZUNO],
                            cwd=self.door, env=self.env)
        self.programs.append(prog)
        self.assertEqual(prog.wait_exit(timeout=20), 0)
        self.assertEqual(self.drop_line(10), b"John Doe")


class CallerCharsetTest(Node, unittest.TestCase):
    def test_utf8_and_cp437_callers_see_the_screens_the_console_shows(self):
        screens = {}
        frame = {"utf-8": "═".encode(), "cp437": b"\xcd"}  # the title's double line
        for charset in ("utf-8", "cp437"):
            with self.subTest(charset=charset):
                console, slave, path = h.open_terminal()
                self.addCleanup(os.close, slave)
                # A setting the door does not know: told on standard error, which here is the
                # caller's line, so it is left out; the terminal is asked as by default.
                prog = self.caller(charset=charset, env={"KAVRIN_CONSOLE": path,
                                                         "KAVRIN_CALLER_CHARSET": "bogus"})
                shown = []
                # Each screen's last text before the door waits for a key, then that key.
                for text, row, key in (("Press (ENTER) to Continue", 23, "\r"),
                                       ("Press (R) to Retrun to BBS", 19, "r")):
                    prog.wait_for_text(text, row=row)
                    console.wait_for_text(text, row=row)
                    self.assertEqual(prog.text()[:23], console.text()[:23])
                    shown.append(prog.text()[:23])
                    prog.type(key)
                self.assertEqual(prog.wait_exit(), 0)
                screens[charset] = shown
                self.assertIn("╔═", shown[0][0])
                self.assertIn(frame[charset] * 10, bytes(prog.output))
                self.assertNotIn(b"KAVRIN_CALLER_CHARSET", bytes(prog.output))
        self.assertEqual(screens["utf-8"], screens["cp437"])


if __name__ == "__main__":
    unittest.main()
