"""The example doors end to end, as a BBS runs them: over a DOOR32.SYS socket with the caller's
telnet, and over /FD on a pseudo-terminal, with the sysop's console on a pseudo-terminal of its
own; pyte renders both. Every wait is under a deadline, never a fixed sleep.
"""

import os
import subprocess
import time
import unittest

import ptyharness as h
import telnet_caller as t

HELLO = h.program("examples/hello/hello")
SPY = h.program("tools/spy/kavrin-spy")
ONELINERS = h.program("examples/oneliners/oneliners")

UP = b"\x1b[A"
F8 = b"\x1b[19~"


def door32_sys(handle):
    lines = ["2", str(handle), "38400", "Harbour BBS", "1", "John Doe", "JD", "100", "60", "1",
             "2"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def door_sys(minutes=60):
    lines = [""] * 52
    values = {1: "COM1:", 2: "38400", 3: "8", 4: "2", 5: "38400", 6: "Y", 7: "N", 8: "N", 9: "N",
              10: "John Doe", 11: "Springfield", 12: "555-1212", 13: "555-1313", 14: "SECRET",
              15: "100", 16: "5", 17: "12/20/26", 19: str(minutes), 20: "GR", 21: "23",
              28: "3", 29: "7", 38: "N", 44: "10:00"}
    for number, value in values.items():
        lines[number - 1] = value
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


class ExampleNode:
    """A node: the door's directory with its configuration, and the drop file beside it."""

    def setUp(self):
        self.root = h.scratch_dir(self, "examples_e2e_")
        self.door = os.path.join(self.root, "door")
        os.makedirs(self.door)
        self.env = dict(os.environ, LANG="C.UTF-8", TERM="xterm",
                        KAVRIN_SPY_DIR=os.path.join(self.root, "spy"))
        self.env.pop("KAVRIN_CONSOLE", None)

    def configure(self, drop_name, drop, node=1):
        """Node `node`'s drop file and the door's configuration for it, DOOR<node>.CFG."""
        path = os.path.join(self.root, "node%d" % node, drop_name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(drop)
        config = "DOOR%d.CFG" % node
        with open(os.path.join(self.door, config), "wb") as f:
            f.write(("%s\r\nHarbour BBS\r\nSam\r\nSysop\r\n" % path).encode())
        return config

    def read(self, name, node=1):
        with open(os.path.join(self.root, "node%d" % node, name), "rb") as f:
            return f.read()

    def on_socket(self, program, node=1):
        """The door as a socket door: DOOR32.SYS names the caller's socket, inherited."""
        bbs, sock = t.connection()
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        config = self.configure("DOOR32.SYS", door32_sys(bbs.fileno()), node)
        with open(os.path.join(self.root, "door%d.err" % node), "wb") as stderr:
            door = subprocess.Popen([program, config], cwd=self.door, env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=stderr, pass_fds=(bbs.fileno(),),
                                    start_new_session=True)
        self.addCleanup(self.end, door)
        return door, t.TelnetTerminal(sock)

    def on_pty(self, program, console=False, charset="cp437"):
        """The door in FOSSIL mode on a pseudo-terminal, DOOR.SYS read and written back;
        with console, the sysop's console is another pseudo-terminal (returned too)."""
        config = self.configure("DOOR.SYS", door_sys())
        env = dict(self.env)
        sysop = None
        if console:
            sysop, slave, path = h.open_terminal()
            self.addCleanup(os.close, sysop.fd)
            self.addCleanup(os.close, slave)
            env["KAVRIN_CONSOLE"] = path
        caller = h.PtyProgram([program, config, "/FD"], cwd=self.door, env=env,
                              answer_queries=True, charset=charset)
        self.addCleanup(caller.close)
        return caller, sysop

    def stderr(self, node=1):
        with open(os.path.join(self.root, "door%d.err" % node), "rb") as f:
            return f.read()

    @staticmethod
    def end(door):
        if door.poll() is None:
            door.kill()
        door.wait()

    def wait(self, screens, condition, what, timeout=h.DEFAULT_TIMEOUT):
        """Pumps every screen until condition() holds, so no side's output backs up."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise h.Timeout("timed out waiting for %s\n%s" %
                                (what, "\n".join(s.dump() for s in screens)))
            for screen in screens:
                screen.pump(0.02)

    def wait_text(self, screens, screen, text, row=None):
        rows = [row] if row else range(1, screen.rows + 1)
        self.wait(screens, lambda: any(text in screen.row_text(r) for r in rows), repr(text))


class HelloTest(ExampleNode, unittest.TestCase):
    def test_a_socket_caller_on_utf8_is_greeted_and_sent_back(self):
        door, caller = self.on_socket(HELLO)
        caller.wait_for_text("Hello, John Doe!", row=3)
        caller.wait_for_text("Character set:  UTF-8", row=8)
        self.assertIn("Welcome to Harbour BBS, node 2.", caller.row_text(5))
        self.assertIn("Time left:  ", caller.row_text(7))
        caller.type("x")
        caller.wait_for_text("Thank you for using Hello")
        self.assertEqual(door.wait(timeout=15), 0, self.stderr())
        self.assertEqual(self.read("DOOR32.SYS"), door32_sys(int(self.read("DOOR32.SYS")
                                                                 .split(b"\r\n")[1])))

    def test_on_fd_with_the_sysops_up_and_f8(self):
        caller, sysop = self.on_pty(HELLO, console=True)
        screens = [caller, sysop]
        self.wait_text(screens, caller, "Character set:  code page 437", row=8)
        self.wait_text(screens, sysop, "Hello, John Doe!", row=3)
        sysop.type(UP)  # five minutes more for the caller
        sysop.type(F8)  # the caller goes back to the BBS, with the farewell
        self.wait_text(screens, caller, "Thank you for using Hello")
        self.assertEqual(caller.wait_exit(), 0)
        left = int(self.read("DOOR.SYS").split(b"\r\n")[18])
        self.assertIn(left, (64, 65), "Up's five minutes are in the drop file written back")

    def test_the_sysop_watches_and_steers_it_with_kavrin_spy(self):
        door, caller = self.on_socket(HELLO)
        caller.wait_for_text("Press any key", row=12)
        spy_dir = self.env["KAVRIN_SPY_DIR"]
        deadline = time.monotonic() + h.DEFAULT_TIMEOUT
        listing = ""
        while "John Doe" not in listing and time.monotonic() < deadline:
            listing = subprocess.run([SPY, "--dir", spy_dir], capture_output=True, text=True,
                                     timeout=10).stdout
        self.assertRegex(listing, r"\b2\s+Hello 1\.0\s+John Doe")
        spy = h.PtyProgram([SPY, "--dir", spy_dir, "2"], env=self.env)
        self.addCleanup(spy.close)
        self.wait([caller, spy], lambda: "Hello, John Doe!" in spy.row_text(3), "the spy's screen")
        spy.type(F8)
        self.wait([caller, spy], lambda: "Thank you for using Hello" in "\n".join(caller.text()),
                  "the farewell")
        self.assertEqual(door.wait(timeout=15), 0, self.stderr())

    def test_a_hang_up_writes_the_drop_file_back(self):
        caller, _ = self.on_pty(HELLO)
        caller.wait_for_text("Press any key", row=12)
        before = self.read("DOOR.SYS")
        os.close(caller.fd)  # the caller's line hangs up
        caller.closed = True
        caller.process.wait(timeout=15)
        self.assertEqual(caller.process.returncode, 0)
        after = self.read("DOOR.SYS")
        self.assertNotEqual(after, before, "the drop file was not written back")
        self.assertEqual(after.split(b"\r\n")[9], b"John Doe")


class OnelinersTest(ExampleNode, unittest.TestCase):
    def write_messages(self, count):
        with open(os.path.join(self.door, "ONELINER.DAT"), "wb") as f:
            for n in range(1, count + 1):
                f.write(b"2026-12-%02d\tCaller %d\tMessage number %d\n" % (n, n, n))

    def test_the_wall_and_a_new_message_over_a_utf8_socket(self):
        self.write_messages(16)
        door, caller = self.on_socket(ONELINERS)
        caller.wait_for_text("Message number 16", row=19)
        # Code page 437's box and shade characters, drawn in UTF-8 for this caller.
        self.assertTrue(caller.row_text(1).strip().startswith("╔═"), caller.row_text(1))
        self.assertIn("░▒▓█  O N E L I N E R S  █▓▒░", caller.row_text(2))
        self.assertIn("Message number 2", caller.row_text(5))  # the last 15 of 16
        self.assertIn("Message number 16", caller.row_text(19))
        self.assertFalse([r for r in caller.text() if r.endswith("Message number 1")])
        caller.type("a")
        caller.wait_for_text("Your message", row=22)
        caller.type("Hi\tall <3 \x01ok\r")  # the tab and the control byte are refused
        caller.wait_for_text("Hiall <3 ok", row=19)
        self.assertIn("John Doe", caller.row_text(19))
        caller.type("q")
        caller.wait_for_text("Thank you for using Oneliners")
        self.assertEqual(door.wait(timeout=15), 0, self.stderr())
        with open(os.path.join(self.door, "ONELINER.DAT"), "rb") as f:
            last = f.read().split(b"\n")[-2]
        self.assertTrue(last.endswith(b"\tJohn Doe\tHiall <3 ok"), last)

    def test_two_nodes_at_once_and_one_hanging_up(self):
        doors = [self.on_socket(ONELINERS, node) for node in (1, 2)]
        # Both callers are read while either is waited for: a door asks its terminal questions
        # at the start, and one whose caller is not read meanwhile takes it for no ANSI.
        screens = [caller for _, caller in doors]
        for caller in screens:
            self.wait_text(screens, caller, "be the first", row=6)
        for n, caller in enumerate(screens):
            caller.type("a")
            self.wait_text(screens, caller, "Your message", row=22)
            caller.type("from node %d\r" % n)
        for caller in screens:
            self.wait_text(screens, caller, "from node", row=5)
        # One caller hangs up at the menu, the other quits.
        doors[0][1].sock.close()
        doors[1][1].type("q")
        for door, _ in doors:
            self.assertEqual(door.wait(timeout=15), 0)
        with open(os.path.join(self.door, "ONELINER.DAT"), "rb") as f:
            lines = sorted(line.split(b"\t", 1)[1] for line in f.read().splitlines())
        self.assertEqual(lines, [b"John Doe\tfrom node 0", b"John Doe\tfrom node 1"])

    def test_on_fd_a_cp437_caller_and_the_sysops_f8(self):
        caller, sysop = self.on_pty(ONELINERS, console=True, charset="cp437")
        screens = [caller, sysop]
        self.wait_text(screens, caller, "O N E L I N E R S", row=2)
        # A code page 437 terminal gets the heading's own bytes.
        self.assertIn(b"\xc9\xcd\xcd", bytes(caller.output))
        self.assertIn("░▒▓█  O N E L I N E R S  █▓▒░", caller.row_text(2))
        self.wait_text(screens, sysop, "O N E L I N E R S", row=2)
        sysop.type(F8)
        self.wait_text(screens, caller, "Thank you for using Oneliners")
        self.assertEqual(caller.wait_exit(), 0)
        self.assertNotEqual(self.read("DOOR.SYS"), door_sys(), "not written back")


if __name__ == "__main__":
    unittest.main()
