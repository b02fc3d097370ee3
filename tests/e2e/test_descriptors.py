"""What the door hands on, end to end: the real zuno on a loopback TCP socket that DOOR32.SYS
names, the real dsz, and a stand-in for lrzsz's sender that writes down which descriptors it
and dsz hold. Every wait is under a deadline, never a fixed sleep.
"""

import os
import unittest

from test_keys import Lines

# Lists the descriptors of the sender and of dsz, its parent, as "pid-kind number target".
SENDER = """#!/bin/sh
for who in sender:$$ dsz:$PPID; do
  for fd in /proc/${who#*:}/fd/*; do
    echo "${who%%:*} ${fd##*/} $(readlink "$fd")"
  done
done > "%s"
exit 1
"""


class InheritedDescriptorsTest(Lines, unittest.TestCase):
    def test_only_the_line_a_program_needs_reaches_it(self):
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        listing = os.path.join(self.root, "descriptors.txt")
        sender = os.path.join(bin_dir, "sz")
        with open(sender, "w") as f:
            f.write(SENDER % listing)
        os.chmod(sender, 0o755)
        self.env["PATH"] = bin_dir + os.pathsep + self.env["PATH"]
        caller = self.socket()
        self.to_download_screen(caller)
        caller.type("d")
        caller.wait_until(lambda: caller.output.count(b"Ready to send your file!") == 2,
                          what="the download screen after the failed send")
        socket = "socket:[%d]" % os.fstat(self.bbs.fileno()).st_ino
        with open(listing) as f:
            held = [line.split(" ", 2) for line in f.read().splitlines()]
        self.assertTrue(held)
        self.assertEqual(sorted(fd for who, fd, target in held if who == "dsz" and
                                target == socket), ["0", "1"],
                         "dsz has the caller's socket as its standard input and output alone")
        self.assertEqual([fd for who, fd, target in held if who == "sender" and target == socket],
                         [], "the sender has only its socket pair")
        self.end(caller.process)


if __name__ == "__main__":
    unittest.main()
