#!/usr/bin/env python3
"""Writes the binary user-base fixtures of userbase_test from the layouts, one small base per
kind, into the directory of this script. Names are code page 437 bytes. Run it again after a
change here; the files it writes are checked in beside it."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def cp(text):
    return text.encode("cp437")


def put(path, data):
    full = os.path.join(HERE, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


# (alias, real name, state) shared by the kinds where they fit: state is "", "deleted" or
# "inactive". Users 6 and 7 have aliases that Synchronet's rule cannot tell apart; users 1 and
# 8 share a real name.
USERS = [
    ("Sysop", "Sam Sysop", ""),
    ("J.Doe", "John Doe", ""),
    ("OldTimer", "Old Timer", "deleted"),
    ("Sleeper", "Sid Sleeper", "inactive"),
    ("Jürgen", "Jürgen Groß", ""),
    ("Pat.Lee", "Patricia Lee", ""),
    ("PatLee", "Patrick Lee", ""),
    ("Helper", "Sam Sysop", ""),
]

# ---- Synchronet 3.20+: user.tab, 1000-byte TAB-separated lines; name.dat ----


def synchronet_tab(number, alias, name, misc):
    fields = [str(number), alias, name] + [b""] * 13 + [b"%x" % misc]
    fields = [f if isinstance(f, bytes) else cp(f) for f in fields]
    line = b"\t".join(fields)
    return line + b"\t" * (999 - len(line)) + b"\n"


def synchronet_dat(alias, name, misc):
    rec = bytearray(b"\x03" * 834)
    rec[0:len(cp(alias))] = cp(alias)
    rec[25:25 + len(cp(name))] = cp(name)
    rec[538:546] = b"%08X" % misc
    return bytes(rec)


def name_slot(alias):
    return cp(alias).ljust(25, b"\x03") + b"\r\n"


MISC = {"": 0x2000, "deleted": 0x01, "inactive": 0x40}
tab = b""
dat = b""
names = b""
for n, (alias, name, state) in enumerate(USERS, 1):
    tab += synchronet_tab(n, alias, name, MISC[state])
    dat += synchronet_dat(alias, name, MISC[state])
    names += name_slot("" if state == "deleted" else alias)
tab += b"\t" * 999 + b"\n"  # a slot never used
put("synchronet/ctrl/main.ini", b"[dir]\r\n  exec = ../exec/\r\n  data = ../data/\r\n")
put("synchronet/data/user/user.tab", tab)
put("synchronet/data/user/name.dat", names)
put("synchronet-3.19/data/user/user.dat", dat)
put("synchronet-3.19/data/user/name.dat", names)

# ---- Spitfire: SFUSERS.DAT, 315-byte records, length-prefixed name ----
sf = b""
for alias, name, state in USERS[:3]:
    sf += (bytes([len(cp(name))]) + cp(name).ljust(30)).ljust(315, b"x")
put("spitfire/SFUSERS.DAT", sf)

# ---- WWIV 5: config.json, data/user.lst (1024-byte records, record 0 unused), names.lst ----


def cstr(text, width):
    return cp(text).ljust(width, b"\0")[:width]


def wwiv_record(handle, real, inact):
    rec = bytearray(1024)
    rec[0:31] = cstr(handle, 31)
    rec[31:52] = cstr(real, 21)
    rec[576] = inact
    return bytes(rec)


WWIV_USERS = [(a.upper().replace("Ü", "ü"), r, s) for a, r, s in USERS] + [("NOREAL", "", "")]
INACT = {"": 0, "deleted": 0x01, "inactive": 0x02}
lst = bytes(1024)
entries = []
for n, (handle, real, state) in enumerate(WWIV_USERS, 1):
    lst += wwiv_record(handle, real, INACT[state])
    if not state:
        entries.append((cp(handle), n))
names_lst = b"".join(h.ljust(31, b"\0") + struct.pack("<H", n) for h, n in sorted(entries))
config = {"config": {"systemname": "Test BBS", "datadir": "data/", "userreclen": 1024}}
put("wwiv/config.json", json.dumps(config, indent=2).encode())
put("wwiv/data/user.lst", lst)
put("wwiv/data/names.lst", names_lst)

# ---- Mystic 1.10: mystic.dat's DataPath, data/users.dat (1536-byte Pascal records) ----


def pstr(text, size):
    raw = cp(text)
    return (bytes([len(raw)]) + raw).ljust(size + 1, b"\0")


def mystic_dat(data_path):
    head = bytearray(1024)
    head[0:9] = pstr("1.10 A38", 8)
    head[17:17 + 81] = pstr("/mystic/", 80)
    head[98:98 + 81] = pstr(data_path, 80)
    return bytes(head)


def mystic_record(n, handle, real, flags, one_byte_flags):
    rec = bytearray(1536)
    rec[0:4] = struct.pack("<I", n)
    if one_byte_flags:
        rec[4] = flags
        at = 5
    else:
        rec[4:8] = struct.pack("<I", flags)
        at = 8
    rec[at:at + 31] = pstr(handle, 30)
    rec[at + 31:at + 62] = pstr(real, 30)
    # Bytes after a string's length are not always zero: leave some of an older, longer name.
    rec[at + 1 + len(cp(handle)):at + 4 + len(cp(handle))] = b"xyz"[: max(0, 30 - len(cp(handle)))]
    return bytes(rec)


FLAGS = {"": 0x08, "deleted": 0x04, "inactive": 0x01}  # Mystic's lever here is LockedOut
for root, one_byte in (("mystic", False), ("mystic-early-1.10", True)):
    users = b"".join(mystic_record(n, a, r, FLAGS[s], one_byte) for n, (a, r, s) in enumerate(USERS, 1))
    put(root + "/mystic.dat", mystic_dat("data/"))
    put(root + "/data/users.dat", users + bytes(1536))  # and an empty record at the end

# ---- Maximus 3: user.bbs (460-byte records, struct_len 23), user.idx ----


def max_hash(name):
    h = 0
    for ch in cp(name):
        c = ch + 32 if 65 <= ch <= 90 else ch
        if c >= 128:
            c -= 256  # signed char
        h = (h << 4) + c
        h &= 0xFFFFFFFF
        top = h & 0xF0000000
        if top:
            h |= top >> 24
    return h & 0x7FFFFFFF


max_users = b""
max_index = b""
for name, alias, state in [(r, a, s) for a, r, s in USERS] + [("Nia Noalias", "", "")]:
    rec = bytearray(460)
    rec[0:36] = cstr(name, 36)
    rec[72:93] = cstr(alias, 21)
    rec[161] = 23
    rec[164:166] = struct.pack("<H", 0x01 if state == "deleted" else 0)
    max_users += bytes(rec)
    max_index += struct.pack("<II", max_hash(name), max_hash(alias))
put("maximus/user.bbs", max_users)
put("maximus/user.idx", max_index)
