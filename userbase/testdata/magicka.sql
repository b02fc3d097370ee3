-- A Magicka user database (table users, loginname NOCASE), with SQLite's default journal.
CREATE TABLE users (
    Id          INTEGER PRIMARY KEY,
    loginname   TEXT COLLATE NOCASE,
    password    TEXT,
    salt        TEXT,
    firstname   TEXT,
    lastname    TEXT,
    email       TEXT,
    location    TEXT,
    sec_level   INTEGER,
    last_on     INTEGER,
    time_left   INTEGER,
    cur_mail_conf INTEGER,
    cur_mail_area INTEGER,
    cur_file_dir INTEGER,
    cur_file_sub INTEGER,
    times_on    INTEGER,
    bwavepktno  INTEGER,
    archiver    INTEGER,
    protocol    INTEGER,
    nodemsgs    INTEGER,
    codepage    INTEGER,
    exteditor   INTEGER,
    bwavestyle  INTEGER,
    signature   TEXT,
    autosig     INTEGER
);
INSERT INTO users (Id, loginname, password, salt, firstname, lastname, sec_level) VALUES
    (1, 'sysop', 'x', 'y', 'Sam', 'Sysop', 99),
    (2, 'jdoe', 'x', 'y', 'John', 'Doe', 10),
    (3, 'jurgen', 'x', 'y', 'Jürgen', 'Groß', 10),
    (4, 'pat1', 'x', 'y', 'Pat', 'Lee', 10),
    (5, 'pat2', 'x', 'y', 'Pat', 'Lee', 10);
