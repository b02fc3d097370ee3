"""The caller's side of a telnet connection, for end-to-end tests and the throughput bench.

A small telnet codec (we write it here so that the door's libtelnet is checked against a second
reading of the protocol): it takes the door's bytes apart into data and commands, answers the
door's requests as a caller's program does (binary both ways, the door echoes, no go-ahead;
everything else refused), and encodes what the caller sends with every 0xFF doubled.

TelnetTerminal is the caller's screen (pyte, as ptyharness renders a pty); run_receiver puts a
real lrzsz receiver behind the caller's telnet.
"""

import os
import select
import socket
import subprocess
import time

import ptyharness as h

IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
BINARY, ECHO, SGA = 0, 1, 3

# What the caller's program agrees to: the options it turns on at its side when asked (DO) and
# the ones it lets the door turn on (WILL).
CALLER_WILL = {BINARY, SGA}
CALLER_LETS = {BINARY, ECHO, SGA}

DATA, COMMAND, OPTION, SUB, SUB_IAC = range(5)


def connection():
    """A loopback TCP connection: (the BBS's end, the caller's end)."""
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        bbs, _ = listener.accept()
    return bbs, caller


def encode(data):
    """What the caller's program sends for data: every 0xFF as IAC IAC."""
    return bytes(data).replace(b"\xff", b"\xff\xff")


class TelnetCodec:
    """Decodes the door's stream (any split) and keeps what it saw.

    negotiations: every (command, option) the door sent, in order; subnegotiations: their
    payloads; replies: bytes the caller owes the door (taken with take_replies()).
    """

    def __init__(self, agree=True):
        self.agree = agree
        self.negotiations = []
        self.subnegotiations = []
        self.commands = []  # other commands (NOP, GA, ...)
        self._replies = bytearray()
        self._state = DATA
        self._command = 0
        self._sub = bytearray()
        self._door = {}    # options the door has on (its WILL we answered DO)
        self._caller = {}  # options the caller has on (the door's DO we answered WILL)

    def take_replies(self):
        replies, self._replies = bytes(self._replies), bytearray()
        return replies

    def decode(self, data):
        if self._state == DATA and b"\xff" not in data.replace(b"\xff\xff", b""):
            return data.replace(b"\xff\xff", b"\xff")  # only doubled 0xFF: the common case
        out = bytearray()
        i, n = 0, len(data)
        while i < n:
            if self._state == DATA:
                j = data.find(b"\xff", i)
                if j < 0:
                    out += data[i:]
                    break
                out += data[i:j]
                self._state = COMMAND
                i = j + 1
                continue
            byte = data[i]
            i += 1
            if self._state == COMMAND:
                if byte == IAC:
                    out.append(IAC)
                    self._state = DATA
                elif byte in (WILL, WONT, DO, DONT):
                    self._command, self._state = byte, OPTION
                elif byte == SB:
                    self._sub, self._state = bytearray(), SUB
                else:
                    self.commands.append(byte)
                    self._state = DATA
            elif self._state == OPTION:
                self.negotiations.append((self._command, byte))
                self._answer(self._command, byte)
                self._state = DATA
            elif self._state == SUB:
                if byte == IAC:
                    self._state = SUB_IAC
                else:
                    self._sub.append(byte)
            elif self._state == SUB_IAC:
                if byte == SE:
                    self.subnegotiations.append(bytes(self._sub))
                    self._state = DATA
                else:
                    self._sub.append(byte)
                    self._state = SUB
        return bytes(out)

    def _answer(self, command, option):
        """Answers as RFC 1143 asks: a request is answered once, a refusal always."""
        if command in (WILL, WONT):
            states, agreed, yes, no = self._door, CALLER_LETS, DO, DONT
        else:
            states, agreed, yes, no = self._caller, CALLER_WILL, WILL, WONT
        asked_on = command in (WILL, DO)
        if asked_on and self.agree and option in agreed:
            if not states.get(option):
                self._replies += bytes([IAC, yes, option])
            states[option] = True
        elif asked_on or states.get(option):
            self._replies += bytes([IAC, no, option])
            states[option] = False


class TelnetTerminal(h.Terminal):
    """The caller's screen at the far end of a TCP socket: the door's bytes are decoded, its
    requests answered, and keys typed are encoded. output keeps the decoded bytes; wire keeps
    every byte as it came over the socket."""

    def __init__(self, sock, agree=True, answer_queries=True, telnet=True, charset="utf-8"):
        self.sock = sock
        self.codec = TelnetCodec(agree) if telnet else None
        self.wire = bytearray()
        super().__init__(sock.fileno(), answer_queries=answer_queries, charset=charset)

    def _reply(self, text):
        self.send(text.encode("utf-8"))

    def send(self, data):
        self.sock.sendall(encode(data) if self.codec else data)

    def type(self, keys):
        """Types keys as the caller's program sends them (bytes go as they are: b"\\r\\0")."""
        if isinstance(keys, str):
            keys = keys.encode("utf-8")
        self.sock.sendall(keys)

    def settle(self):
        """Reads everything that has arrived, for a program that has ended: the BBS keeps the
        connection open, so no end of stream comes."""
        while not self.closed and select.select([self.sock], [], [], 0)[0]:
            self.pump(0.0)

    def pump(self, timeout=0.0):
        if self.closed:
            return False
        ready, _, _ = select.select([self.sock], [], [], max(0.0, timeout))
        if not ready:
            return True
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.wire += data
        if self.codec:
            data = self.codec.decode(data)
            replies = self.codec.take_replies()
            if replies:
                self.sock.sendall(replies)
        self.output += data
        self.stream.feed(data)
        return True


class _PtyEnd:
    """A pty master as run_receiver reads and writes a socket: a read of a hung-up pty is an
    end of stream."""

    def __init__(self, fd):
        self.fd = fd

    def fileno(self):
        return self.fd

    def recv(self, size):
        try:
            return os.read(self.fd, size)
        except OSError:  # EIO: every slave descriptor is closed
            return b""

    def sendall(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]


# sz's request for a receiver: the hex header ZRQINIT, flags and check zero, XON after it.
ZRQINIT = b"**\x18B00000000000000\r\x8a\x11"


def run_receiver(caller, argv, cwd, slip=b"", every=4096, timeout=120.0, log=None,
                 stop_after=None):
    """Runs a real lrzsz receiver (argv) behind the caller's telnet until it ends.

    The receiver is started once the sender has asked for one (ZRQINIT), as a caller's terminal
    starts its own, and the request is not passed on: rz opens with a ZRINIT of its own and
    answers every ZRQINIT it reads with another, and sz -e, waiting for the answer to its
    ZSINIT, takes the second ZRINIT for a new start and sends the file's header again, which rz
    skips. What the door sends is decoded (requests answered) and given to the receiver; what
    the receiver answers is encoded, with `slip` (telnet commands such as IAC NOP) put into the
    caller's stream before each piece and every `every` bytes within it. Returns the receiver's
    exit code; raises h.Timeout past the deadline. With stop_after, the caller stops relaying
    (and reading the socket) once that many bytes have come, kills the receiver and returns
    None: the test then hangs up or leaves the line stalled. The caller may be on a pty too
    (a ptyharness Terminal): the receiver then gets the bytes of the pty's master as they are.
    """
    sock = caller.sock if isinstance(caller, TelnetTerminal) else _PtyEnd(caller.fd)
    codec = caller.codec if isinstance(caller, TelnetTerminal) else None
    ours = proc = None
    to_receiver = bytearray()
    received = 0
    deadline = time.monotonic() + timeout
    try:
        receiver_open = True
        while receiver_open:
            if time.monotonic() > deadline:
                raise h.Timeout("the receiver did not end within %s s" % timeout if proc else
                                "no request for a receiver (ZRQINIT) within %s s" % timeout)
            reads = ([ours] if ours else []) + \
                ([sock] if len(to_receiver) < (1 << 20) and not caller.closed else [])
            writes = [ours] if ours and to_receiver else []
            readable, writable, _ = select.select(reads, writes, [], 0.5)
            if sock in readable:
                data = sock.recv(262144)
                if not data:
                    caller.closed = True
                else:
                    received += len(data)
                    if stop_after is not None and received >= stop_after:
                        return None
                    to_receiver += codec.decode(data) if codec else data
                    if codec:
                        replies = codec.take_replies()
                        if replies:
                            sock.sendall(replies)
            if proc is None:
                if ZRQINIT not in to_receiver:
                    continue
                del to_receiver[:to_receiver.index(ZRQINIT) + len(ZRQINIT)]
                ours, theirs = socket.socketpair()
                proc = subprocess.Popen(argv, stdin=theirs, stdout=theirs,
                                        stderr=log or subprocess.DEVNULL, cwd=cwd)
                theirs.close()
                continue
            if ours in writable:
                try:
                    to_receiver = to_receiver[ours.send(to_receiver):]
                except OSError:
                    to_receiver = bytearray()
            if ours in readable:
                data = ours.recv(65536)
                if not data:
                    receiver_open = False
                else:
                    pieces = [data[k:k + every] for k in range(0, len(data), every)]
                    if codec:
                        pieces = [encode(piece) for piece in pieces]
                    sock.sendall(slip + slip.join(pieces))
        return proc.wait(timeout=max(1.0, deadline - time.monotonic()))
    finally:
        if ours:
            ours.close()
        if proc and proc.poll() is None:
            proc.kill()
            proc.wait()
