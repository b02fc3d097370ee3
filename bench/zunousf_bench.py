#!/usr/bin/python3
"""zunousf add run by a BBS's event or a script in a loop, against plain appends of the lines.

    bench/zunousf_bench.py [BUILD_DIR] [RUNS] [KIND ...]

For each kind of user base (the binary ones and the SQLite ones of 100,000 users, Spitfire's
SFUSERS.DAT of its 32,767) the script makes the base, then times RUNS (default 1,000) separate
`zunousf add --user NAME --bbs KIND DIR FILE` runs, each for another user near the end of the
base (the longest search), once typed by login name and once by real name, beside RUNS separate
processes that append the same lines with the shell's `printf >>`, the three run in turn for each
user so that the machine's load falls on all alike. Prints the summed wall times side by side
and the slower add's ratio to the appends; the goal is under 10 s for the runs of each kind.
Figures, not a test.
"""

import os
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
args = sys.argv[1:]
BUILD = os.path.abspath(args.pop(0)) if args and not args[0].isdigit() else os.path.join(SOURCE, "build", "release")
RUNS = int(args.pop(0)) if args and args[0].isdigit() else 1000
ZUNOUSF = os.path.join(BUILD, "zunousf", "zunousf")
USERS = 100_000


def real_name(n):
    return "Bench User %06d" % n


def alias(n):
    return "BU%06d" % n


def pascal(text, size):
    raw = text.encode("cp437")
    return bytes([len(raw)]) + raw.ljust(size, b"\0")


def c_string(text, size):
    return text.encode("cp437").ljust(size, b"\0")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def synchronet_tab(root, count):
    lines = []
    for n in range(1, count + 1):
        fields = [str(n), alias(n), real_name(n)] + [""] * 13 + ["0"]
        lines.append("\t".join(fields).encode("cp437").ljust(999, b"\t") + b"\n")
    write(os.path.join(root, "data", "user", "user.tab"), b"".join(lines))
    synchronet_common(root, count)


def synchronet_dat(root, count):
    records = []
    for n in range(1, count + 1):
        r = bytearray(b"\x03" * 834)
        a, name = alias(n).encode(), real_name(n).encode()
        r[0:len(a)] = a
        r[25:25 + len(name)] = name
        r[538:546] = b"00000000"
        records.append(bytes(r))
    write(os.path.join(root, "data", "user", "user.dat"), b"".join(records))
    synchronet_common(root, count)


def synchronet_common(root, count):
    """The ctrl directory and the alias index name.dat that every Synchronet keeps."""
    write(os.path.join(root, "ctrl", "main.ini"), b"[dir]\ndata = ../data/\n")
    write(os.path.join(root, "data", "user", "name.dat"),
          b"".join(alias(n).encode().ljust(25, b"\x03") + b"\r\n" for n in range(1, count + 1)))


def mystic(root, count):
    data = os.path.join(root, "data") + "/"
    head = bytearray(1024)
    head[0:9] = pascal("1.10 A38", 8)
    head[17:98] = pascal(root + "/", 80)
    head[98:179] = pascal(data, 80)
    write(os.path.join(root, "mystic.dat"), bytes(head))
    records = []
    for n in range(1, count + 1):
        r = bytearray(1536)
        r[0:8] = struct.pack("<ii", n, 0)
        r[8:39] = pascal(alias(n), 30)
        r[39:70] = pascal(real_name(n), 30)
        records.append(bytes(r))
    write(os.path.join(data, "users.dat"), b"".join(records))


def wwiv(root, count):
    write(os.path.join(root, "config.json"),
          b'{"config": {"datadir": "data", "userreclen": 1024}}\n')
    records = [bytes(1024)]
    for n in range(1, count + 1):
        r = bytearray(1024)
        r[0:31] = c_string(alias(n).upper(), 31)
        r[31:52] = c_string(real_name(n)[:20], 21)
        records.append(bytes(r))
    write(os.path.join(root, "data", "user.lst"), b"".join(records))


def maximus_hash(text):
    """user.idx's hash: 4 bits a character (signed, lower-cased), the top nibble folded in."""
    value = 0
    for byte in text.lower().encode("cp437"):
        value = ((value << 4) + (byte - 256 if byte >= 128 else byte)) & 0xFFFFFFFF
        value |= (value & 0xF0000000) >> 24
    return value & 0x7FFFFFFF


def maximus(root, count):
    records, index = [], []
    for n in range(1, count + 1):
        r = bytearray(460)
        r[0:36] = c_string(real_name(n), 36)
        r[72:93] = c_string(alias(n), 21)
        r[161] = 23
        records.append(bytes(r))
        index.append(struct.pack("<II", maximus_hash(real_name(n)), maximus_hash(alias(n))))
    write(os.path.join(root, "user.bbs"), b"".join(records))
    write(os.path.join(root, "user.idx"), b"".join(index))


def sqlite_base(path, schema, rows_sql, rows):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    db = sqlite3.connect(path)
    db.executescript(schema)
    db.executemany(rows_sql, rows)
    db.commit()
    db.close()


def enigma(root, count):
    path = os.path.join(root, "db", "user.sqlite3")
    sqlite_base(path, "PRAGMA journal_mode=WAL;"
                "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL, "
                "UNIQUE(user_name));"
                "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
                " prop_value VARCHAR, UNIQUE(user_id, prop_name), FOREIGN KEY(user_id) "
                "REFERENCES user(id) ON DELETE CASCADE);",
                "INSERT INTO user VALUES (?, ?)", [(n, alias(n)) for n in range(1, count + 1)])
    db = sqlite3.connect(path)
    db.executemany("INSERT INTO user_property VALUES (?, ?, ?)",
                   [row for n in range(1, count + 1)
                    for row in ((n, "real_name", real_name(n)), (n, "account_status", "2"))])
    db.commit()
    db.close()


def maximus_ng(root, count):
    sqlite_base(os.path.join(root, "data", "users", "user.db"),
                "PRAGMA journal_mode=WAL; PRAGMA user_version=2;"
                "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE, "
                "alias TEXT COLLATE NOCASE, delflag INTEGER DEFAULT 0, priv INTEGER DEFAULT 0);"
                "CREATE UNIQUE INDEX users_name ON users(name);"
                "CREATE INDEX users_alias ON users(alias);",
                "INSERT INTO users (id, name, alias) VALUES (?, ?, ?)",
                [(n, real_name(n), alias(n)) for n in range(1, count + 1)])


def magicka(root, count):
    sqlite_base(os.path.join(root, "users.sq3"),
                "CREATE TABLE users (Id INTEGER PRIMARY KEY, loginname TEXT COLLATE NOCASE, "
                "password TEXT, salt TEXT, firstname TEXT, lastname TEXT, email TEXT, "
                "location TEXT, sec_level INTEGER, last_on INTEGER, time_left INTEGER);",
                "INSERT INTO users (Id, loginname, firstname, lastname, sec_level) "
                "VALUES (?, ?, ?, ?, 10)",
                [(n, alias(n), "Bench", "User %06d" % n) for n in range(1, count + 1)])


def spitfire(root, count):
    records = []
    for n in range(1, count + 1):
        records.append(pascal(real_name(n), 30).ljust(315, b"\0"))
    write(os.path.join(root, "SFUSERS.DAT"), b"".join(records))


# kind, the base's maker, its size, the drop file and options that tell the name to store
DOOR32 = ["--drop-file", "DOOR32.SYS"]
KINDS = [
    ("synchronet", synchronet_tab, USERS, DOOR32),
    ("synchronet", synchronet_dat, USERS, DOOR32),
    ("enigma", enigma, USERS, DOOR32),
    ("mystic", mystic, USERS, DOOR32),
    ("wwiv", wwiv, USERS, DOOR32),
    ("maximus", maximus, USERS, ["--drop-file", "DOOR.SYS"]),  # Maximus 3 writes no DOOR32.SYS
    ("maximus-ng", maximus_ng, USERS, DOOR32 + ["--name", "real"]),
    ("magicka", magicka, USERS, DOOR32),
    ("spitfire", spitfire, 32_767, DOOR32),
]


def run(argv, cwd):
    """Seconds the command took; its message instead when it failed."""
    start = time.monotonic()
    result = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if result.returncode != 0:
        return "exit %d: %s" % (result.returncode, result.stderr.decode(errors="replace").strip())
    return time.monotonic() - start


def measure(kind, root, extra, users, payload, door):
    """The seconds of the adds by login name, by real name, and of the plain appends, run in
    turn for each user so that the machine's load falls on all three alike."""
    box = os.path.join(door, "zuno.dat")
    login = real_name if kind == "spitfire" else alias  # Spitfire keeps one name per user
    totals = {"login": 0.0, "real": 0.0, "printf": 0.0}
    for n in users:
        for column, typed in (("login", login), ("real", real_name)):
            before = os.path.getsize(box) if os.path.exists(box) else 0
            took = run([ZUNOUSF, "add", "--user", typed(n), "--description", "figures",
                        "--bbs", kind, root] + extra + [payload], door)
            if isinstance(took, str):
                return took
            totals[column] += took
        with open(box, "rb") as f:
            f.seek(before)
            line = f.read().rstrip(b"\r\n")
        totals["printf"] += run(["/bin/sh", "-c", 'printf "%s\\r\\n" "$1" >> plain.dat', "sh",
                                 os.fsdecode(line)], door)
    with open(box, "rb") as f:
        if f.read().count(b"\r\n") != 2 * len(users):
            return "not every add wrote its line"
    return totals


def main():
    wanted = set(args)
    print("%-28s %7s %12s %12s %12s %7s" % ("user base", "users", "add (login)", "add (real)",
                                             "printf >>", "ratio"))
    with tempfile.TemporaryDirectory(prefix="zunousf_bench_") as work:
        payload = os.path.join(work, "report.zip")
        write(payload, b"figures\r\n")
        for kind, make, count, extra in KINDS:
            if wanted and kind not in wanted:
                continue
            root = os.path.join(work, make.__name__)
            make(root, count)
            door = os.path.join(root, "door")
            os.makedirs(door)
            label = "%s (%s)" % (kind, make.__name__)
            t = measure(kind, root, extra, [count - i for i in range(RUNS)], payload, door)
            if isinstance(t, str):
                print("%-28s %7d %s" % (label, count, t))
            else:
                print("%-28s %7d %10.2f s %10.2f s %10.2f s %6.2fx" % (
                    label, count, t["login"], t["real"], t["printf"],
                    max(t["login"], t["real"]) / t["printf"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
