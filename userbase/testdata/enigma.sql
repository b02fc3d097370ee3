-- An ENiGMA½ user database as its schema makes it (tables user and user_property), in WAL mode.
PRAGMA journal_mode = WAL;
CREATE TABLE user (
    id          INTEGER PRIMARY KEY,
    user_name   VARCHAR NOT NULL,
    UNIQUE(user_name)
);
CREATE TABLE user_property (
    user_id     INTEGER NOT NULL,
    prop_name   VARCHAR NOT NULL,
    prop_value  VARCHAR,
    UNIQUE(user_id, prop_name),
    FOREIGN KEY(user_id) REFERENCES user(id) ON DELETE CASCADE
);
CREATE INDEX user_property_id_and_name_index0 ON user_property (user_id, prop_name);
INSERT INTO user VALUES
    (1, 'boss'), (2, 'johnd'), (3, 'sleeper'), (4, 'banned'), (5, 'locked'),
    (6, 'jurgen'), (7, 'acdc'), (8, 'pat'), (9, 'patl'), (10, 'Sam'), (11, 'sammy'),
    (12, 'odd'), (13, 'nameless');
INSERT INTO user_property VALUES
    (1, 'real_name', 'Loop Sysop'), (1, 'account_status', 2),
    (2, 'real_name', 'John Doe'), (2, 'account_status', '2.0'),  -- written as REAL text
    (3, 'real_name', 'Sid Sleeper'), (3, 'account_status', 1),
    (4, 'real_name', 'Ban Ned'), (4, 'account_status', 0),
    (5, 'real_name', 'Lock Ed'), (5, 'account_status', 3),
    (6, 'real_name', 'Jürgen Groß'), (6, 'account_status', 2),
    (7, 'real_name', 'AC/DC Fan'), (7, 'account_status', 2),
    (8, 'real_name', 'Pat Lee'), (8, 'account_status', 2),
    (9, 'real_name', 'Pat Lee'), (9, 'account_status', 2.0),
    (11, 'real_name', 'sam'), (11, 'account_status', 2),
    (12, 'real_name', 'Odd Status'), (12, 'account_status', 'two'),
    (13, 'account_status', 2),
    (10, 'real_name', 'Samuel Sam'), (10, 'account_status', 2);
