-- A Maximus NG user database (table users, name and alias NOCASE with an index each), in WAL mode.
PRAGMA journal_mode = WAL;
PRAGMA user_version = 2;
CREATE TABLE users (
    id        INTEGER PRIMARY KEY,
    name      TEXT NOT NULL COLLATE NOCASE,
    alias     TEXT COLLATE NOCASE,
    city      TEXT,
    delflag   INTEGER NOT NULL DEFAULT 0,
    priv      INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX idx_users_name ON users(name);
CREATE INDEX idx_users_alias ON users(alias);
INSERT INTO users (id, name, alias, delflag, priv) VALUES
    (1, 'Sam Sysop', 'Sysop', 0, 100),
    (2, 'John Doe', 'jdoe', 2, 30),          -- UFLAG_PERM only: still a user
    (3, 'Old Timer', 'OldTimer', 1, 30),
    (4, 'Jürgen Groß', 'Jürgen', 0, 30),
    (5, 'Pat Lee', 'Pat', 0, 30),
    (6, 'Pat Leeds', 'pat', 0, 30),
    (7, 'Nia Noalias', NULL, 0, 30);
