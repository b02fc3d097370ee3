"""What reaches the door as the caller's keys, end to end: the real zuno with the caller on a
pseudo-terminal (FOSSIL mode) or on a loopback TCP socket that DOOR32.SYS names, the screen
rendered by pyte. Bytes the caller's terminal or receiver sends on its own (a cursor-position
answer that comes late, a receiver's headers after a failed transfer) are never keys, and keys
that are pressed are never lost. Every wait is under a deadline, never a fixed sleep.
"""

import fcntl
import os
import signal
import socket
import struct
import subprocess
import termios
import time
import unittest

import ptyharness as h
import telnet_caller as t
from test_telnet import door32_sys
from test_zuno import PROTOCOLS_SHOWN, ZUNO, Node, box_line


def small_connection(size):
    """A loopback TCP connection whose buffers are `size` bytes from the start (the window is
    agreed at the connect): (the BBS's end, the caller's end)."""
    with socket.socket() as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, size)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.socket()
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, size)
        caller.connect(listener.getsockname())
        bbs, _ = listener.accept()
    return bbs, caller


class Lines(Node):
    """The door for one caller on either kind of line; each start returns the caller's screen."""

    def pty(self, env=None):
        return self.caller(env=env)

    def socket(self, env=None, console=None, buffer=None):
        """The door on a socket; `console` a sysop's terminal for it, `buffer` the socket's
        buffer size on both ends (small: a caller who stops reading soon holds the door)."""
        self.write_config(drop="C:\\NODE1\\DOOR32.SYS")
        bbs, sock = small_connection(buffer) if buffer else t.connection()
        self.bbs = bbs
        self.addCleanup(bbs.close)
        self.addCleanup(sock.close)
        with open(os.path.join(self.node, "DOOR32.SYS"), "wb") as f:
            f.write(door32_sys(bbs.fileno()))
        self.stderr_path = os.path.join(self.root, "door.err")
        full_env = dict(os.environ, **self.env, **(env or {}))
        full_env.pop("KAVRIN_CONSOLE", None)
        if console:
            full_env["KAVRIN_CONSOLE"] = console
        with open(self.stderr_path, "wb") as stderr:
            door = subprocess.Popen([ZUNO, "ZUNO.CFG"], cwd=self.door, env=full_env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=stderr, pass_fds=(bbs.fileno(),),
                                    start_new_session=True)
        self.addCleanup(self.end, door)
        caller = t.TelnetTerminal(sock)
        caller.process = door
        return caller

    @staticmethod
    def end(door):
        if door.poll() is None:
            door.kill()
        door.wait()

    def kinds(self):
        return (("pty", self.pty), ("socket", self.socket))

    def still_at_menu(self, caller):
        """The door runs and takes a key: C shows the protocol screen."""
        self.assertIsNone(caller.process.poll(), "the door has ended")
        caller.type("c")
        caller.wait_for_text(PROTOCOLS_SHOWN)


class LateCursorAnswerTest(Lines, unittest.TestCase):
    def test_an_answer_after_the_wait_is_no_key(self):
        # The terminal answers the first question at once and the character-set question only
        # once the door has stopped waiting for it (the title's Press Enter is up): its "[" would
        # pass that Press Enter and its "R" choose Return at the menu.
        for kind, start in self.kinds():
            with self.subTest(kind):
                caller = start()
                held = []
                answer = caller.screen._reply

                def late(text, held=held, answer=answer):
                    if held or caller.output.count(b"\x1b[6n") > 1:
                        held.append(text)
                    else:
                        answer(text)

                caller.screen._reply = late
                caller.wait_for_text("Press (ENTER) to Continue", row=23, timeout=15)
                self.assertEqual(len(held), 1, "the second question was asked")
                self.assertRegex(held[0], r"^\x1b\[\d+;\d+R$")
                answer(held[0])
                caller.type("\r")
                caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
                self.still_at_menu(caller)
                self.assertEqual(self.read("door", "zuno.dat"), self.box_before)
                self.end(caller.process)


class FailedTransferTest(Lines, unittest.TestCase):
    # A receiver's hex header (its lower-case d would start the download again) and its cancel.
    HEADER = b"**\x18" b"B0900000000d5a6\r\n\x11"
    CANCEL = b"\x18" * 8 + b"\x08" * 8

    def test_what_the_receiver_sends_after_a_failed_transfer_is_no_key(self):
        # The file is gone, so dsz fails at once and the door is back at the download screen
        # while the caller's receiver still sends; it sends once more at the menu.
        self.write_box(box_line("K", "John Doe", "C:\\FILES", "GONE.ZIP", "not there"))
        for kind, start in self.kinds():
            with self.subTest(kind):
                caller = start()
                self.to_download_screen(caller)
                caller.type("d")
                caller.wait_until(lambda: caller.output.count(b"Ready to send your file!") == 2,
                                  what="the download screen again")
                # Whatever comes now is dropped, a plain d too; the menu's keys are offered
                # once the line has been quiet for a second.
                for _ in range(4):
                    caller.type(self.HEADER + self.CANCEL + b"d")
                    caller.pump(0.2)
                self.assertNotIn("Press (R)", caller.row_text(19), "offered before the quiet")
                caller.wait_for_text("Press (R) to Retrun to BBS", row=19)
                caller.type(self.HEADER + self.CANCEL)
                caller.type("c")
                caller.wait_for_text(PROTOCOLS_SHOWN)
                self.assertEqual(caller.output.count(b"Ready to Send VIA"), 1, "one transfer")
                self.end(caller.process)


def waiting(descriptor):
    """True when bytes wait to be read on the descriptor (a socket or a terminal's slave)."""
    fd = descriptor if isinstance(descriptor, int) else descriptor.fileno()
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0] > 0


F8 = b"\x1b[19~"
F10 = b"\x1b[21~"


class SysopKeysTest(Lines, unittest.TestCase):
    """The caller on a socket, the sysop at a console of its own."""

    def setUp(self):
        super().setUp()
        self.console, self.console_slave, self.console_path = h.open_terminal()
        self.addCleanup(os.close, self.console_slave)
        self.addCleanup(os.close, self.console.fd)

    def wait(self, caller, condition, what):
        """Reads both screens until the condition holds; `caller` None: the caller reads
        nothing (its program has stopped)."""
        deadline = time.monotonic() + h.DEFAULT_TIMEOUT
        while not condition():
            if time.monotonic() > deadline:
                raise h.Timeout("timed out waiting for %s\nconsole:\n%s" %
                                (what, self.console.dump()))
            if caller:
                caller.pump(0.02)
            self.console.pump(0.02)

    def on_console(self, text):
        return any(text in self.console.row_text(r) for r in range(1, 26))

    @staticmethod
    def in_poll(pid):
        with open("/proc/%d/wchan" % pid) as f:
            return "poll" in f.read()

    def test_the_callers_enter_and_the_sysops_key_in_one_pass_both_count(self):
        caller = self.socket(console=self.console_path)
        caller.wait_for_text("Press (ENTER) to Continue", row=23, timeout=15)
        door = caller.process
        self.wait(caller, lambda: self.in_poll(door.pid), "the door waiting for a key")
        # Stopped, the door finds both keys there in its next pass.
        os.kill(door.pid, signal.SIGSTOP)
        try:
            caller.type("\r")
            os.write(self.console.fd, b"c")
            self.wait(None, lambda: waiting(self.bbs) and waiting(self.console_slave),
                      "both keys on the door's descriptors")
        finally:
            os.kill(door.pid, signal.SIGCONT)
        self.wait(caller, lambda: PROTOCOLS_SHOWN in "\n".join(caller.text()) and
                  self.on_console(PROTOCOLS_SHOWN), "the protocol screen the sysop's C chose")

    def stalled_at_title(self):
        """A caller whose program stops reading while a long title goes out."""
        with open(os.path.join(self.door, "NESTO1.DAT"), "wb") as f:
            f.write(b"A long title line to hold up the caller's program\r\n" * 40000)
        caller = self.socket(console=self.console_path, buffer=4096)
        self.wait(caller, lambda: b"A long title line" in caller.output, "the title's start")
        self.wait(None, lambda: self.on_console("A long title line"), "the title on the console")
        self.wait(None, lambda: self.in_poll(caller.process.pid), "the door waiting to send")
        return caller

    def test_f8_throws_out_a_caller_who_takes_nothing(self):
        caller = self.stalled_at_title()
        os.write(self.console.fd, F8)
        self.wait(None, lambda: self.on_console("Thank you for using"), "the farewell locally")
        caller.wait_until(lambda: caller.process.poll() is not None, what="the door's end")
        self.assertEqual(caller.process.returncode, 0)
        # The farewell is still on its way once the door has ended: the caller's reads open the
        # small window, and the rest of the title and the farewell come after. The BBS keeps
        # the connection, so no end of stream says that everything is in: read until it is.
        caller.wait_for_output(b"Thank you for using")

    def test_a_chat_starts_while_a_send_waits_for_the_caller(self):
        caller = self.stalled_at_title()
        os.write(self.console.fd, F10)
        self.wait(None, lambda: self.on_console("Sysop CHAT active at"), "the chat locally")
        self.wait(caller, lambda: "Sysop CHAT active at" in caller.row_text(1), "the caller's chat")
        os.write(self.console.fd, b"Hello\r")
        self.wait(caller, lambda: "Hello" in caller.row_text(3), "the sysop's line")


if __name__ == "__main__":
    unittest.main()
