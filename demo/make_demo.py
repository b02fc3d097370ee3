#!/usr/bin/env python3
"""Makes a ready demo directory for Nestora's programs.

    make_demo.py DIRECTORY

The directory gets the door's directory (door/, where the box file lives) and a Spitfire BBS
directory (sf/) with a user file of a few users. Each piece is one function in PIECES; add a
function there for anything a later demo needs (a door configuration, a drop file, screens,
a file to pick up). Existing box files are kept, so records left in one demo run stay for the
next.
"""

import os
import shutil
import sys

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "samples")

SPITFIRE_RECORD = 315
SPITFIRE_NAME = 30

# The demo BBS's users, as Spitfire stores their names.
DEMO_USERS = ["SysOp", "John Doe", "Jane Smith", "Karl Kavrin", "Mary Jones"]


def spitfire_record(name):
    """One SFUSERS.DAT record: the name's length, its 30-byte slot, the rest of the record."""
    raw = name.encode("cp437")[:SPITFIRE_NAME]
    return (bytes([len(raw)]) + raw.ljust(SPITFIRE_NAME, b" ")).ljust(SPITFIRE_RECORD, b"\0")


def make_spitfire(root):
    sf = os.path.join(root, "sf")
    os.makedirs(sf, exist_ok=True)
    with open(os.path.join(sf, "SFUSERS.DAT"), "wb") as f:
        for name in DEMO_USERS:
            f.write(spitfire_record(name))


def make_door_directory(root):
    os.makedirs(os.path.join(root, "door"), exist_ok=True)


def make_files_to_leave(root):
    files = os.path.join(root, "files")
    os.makedirs(files, exist_ok=True)
    with open(os.path.join(files, "report.zip"), "wb") as f:
        f.write(b"Monthly figures for the demo.\r\n")


def make_door_setup(root):
    """The door's configuration and its two screens, from the samples, unless the sysop of
    the demo has changed them."""
    door = os.path.join(root, "door")
    for name in ("ZUNO.CFG", "NESTO1.DAT", "PRO.DAT"):
        target = os.path.join(door, name)
        if not os.path.exists(target):
            shutil.copyfile(os.path.join(SAMPLES, name), target)


def box_record(flag, user, directory, file_name, description):
    """One box-file line as the sysop's utility writes it."""
    return (flag + user.upper()[:19].ljust(19) + directory.upper()[:20].ljust(20) +
            file_name.upper()[:13].ljust(13) + description.upper() + "\r\n").encode("cp437")


def make_waiting_file(root):
    """A record for the local user SysOp, unless one is waiting already."""
    box = os.path.join(root, "door", "zuno.dat")
    lines = []
    if os.path.exists(box):
        with open(box, "rb") as f:
            lines = f.read().split(b"\r\n")
    if any(line[1:20].rstrip().upper() == b"SYSOP" for line in lines):
        return
    with open(box, "ab") as f:
        f.write(box_record("K", "SysOp", "C:\\FILES", "REPORT.ZIP", "Monthly figures"))


PIECES = [make_spitfire, make_door_directory, make_files_to_leave, make_door_setup,
          make_waiting_file]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_demo.py DIRECTORY\n")
        return 2
    root = os.path.abspath(argv[1])
    os.makedirs(root, exist_ok=True)
    for piece in PIECES:
        piece(root)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
