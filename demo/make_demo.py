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
import sys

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


PIECES = [make_spitfire, make_door_directory, make_files_to_leave]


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
