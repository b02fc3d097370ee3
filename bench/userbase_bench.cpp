// User-base lookups on large bases: 100,000 users of each kind (Spitfire: its 32,767), one
// lookup per fresh open as each `zunousf add` makes it, beside the yardstick of one plain read
// of the whole user file, measured in the same run. Prints figures; not a test.
// Usage: userbase_bench [directory]          (default: a new directory under $TMPDIR or /tmp)
//        userbase_bench --make DIR [USERS]   makes the bases in DIR/<kind>/ and stops, for
//                                            zunousf's own benchmark
// The user found is the last one: its login name is userNNNNNN, its real name Real Name NNNNNN.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_dir.h"
#include "platform/system_calls.h"
#include "userbase/readers.h"
#include "userbase/user_base.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using userbase::BbsKind;

// Pads the number to six digits, so 42 gives user000042 and byte order is number order up to
// 999999. The buffer holds 15 characters, room for an 11-digit number.
std::string Login(long n) {
  char text[16];
  std::snprintf(text, sizeof text, "user%06ld", n);
  return text;
}
// MakeMagicka cuts this text by position: its digits start at the 11th character, so a change of
// the words before them must be matched there.
std::string Real(long n) {
  char text[24];
  std::snprintf(text, sizeof text, "Real Name %06ld", n);
  return text;
}

// An existing file is truncated, so making the bases again in a kept directory replaces them.
void Put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Makes a new database and runs `fill` inside one transaction, so the rows aren't committed one by
// one. `fill` must leave that transaction open for the COMMIT here.
void Sql(const fs::path& file, const std::function<void(sqlite3*)>& fill) {
  fs::create_directories(file.parent_path());
  // A database left by an earlier run would make CREATE TABLE fail and the inserts collide on
  // their keys; removing a file that isn't there is no error.
  fs::remove(file);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr,
               nullptr);
  fill(db);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_close(db);
}

// Runs `sql` once per user with ?1 = number, ?2 = login name, ?3 = real name.
void Rows(sqlite3* db, const char* sql, long users) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::abort();
  }
  for (long n = 1; n <= users; ++n) {
    std::string login = Login(n), real = Real(n);
    sqlite3_bind_int64(s, 1, n);
    sqlite3_bind_text(s, 2, login.c_str(), -1, SQLITE_TRANSIENT);
    // A statement may leave out ?3, as MakeEnigma's first does: this bind then returns
    // SQLITE_RANGE, which is ignored, and the step still runs.
    sqlite3_bind_text(s, 3, real.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    // A stepped statement takes no new bindings until it is reset.
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

// Cuts as well as pads: text longer than `width` loses its end, so fields and records keep their
// fixed length.
std::string Padded(const std::string& text, size_t width, char pad) {
  std::string out = text;
  out.resize(width, pad);
  return out;
}

// Both files have fixed-length records: 1000 bytes in user.tab (999 and a newline) and 27 in
// name.dat (25 and CR LF), so user n starts at (n - 1) * 1000 and (n - 1) * 27. The 14 tabs after
// the real name, field 2 counting from 0, put the "0" in field 16; the padding tabs only add empty
// fields after it.
void MakeSynchronet(const fs::path& dir, long users) {
  std::string bytes;
  std::string names;
  for (long n = 1; n <= users; ++n) {
    std::string line = std::to_string(n) + "\t" + Login(n) + "\t" + Real(n) +
                       std::string(13, '\t') + "\t0";
    bytes += Padded(line, 999, '\t') + "\n";
    names += Padded(Login(n), 25, '\x03') + "\r\n";
  }
  Put(dir / "data/user/user.tab", bytes);
  Put(dir / "data/user/name.dat", names);
}

void MakeWwiv(const fs::path& dir, long users) {
  std::string bytes;
  // A blank record 0 comes first, so user n's record starts at n * 1024.
  bytes.assign(1024, '\0');
  std::vector<std::string> names;
  for (long n = 1; n <= users; ++n) {
    std::string upper = Login(n);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string record = Padded(upper, 31, '\0') + Padded(Real(n), 21, '\0');
    bytes += Padded(record, 1024, '\0');
    // A names.lst entry is 33 bytes: the upper-cased name in 31, then the low 16 bits of the user
    // number, low byte first. User 300 ends in 0x2C 0x01.
    names.push_back(Padded(upper, 31, '\0') + static_cast<char>(n & 0xFF) +
                    static_cast<char>((n >> 8) & 0xFF));
  }
  // The login names come in order only up to 999999; USER1000000 sorts before USER999999.
  std::sort(names.begin(), names.end());
  std::string lst;
  for (const std::string& entry : names) lst += entry;
  // userreclen must equal the length each record is padded to above, and datadir the directory
  // both files go to.
  Put(dir / "config.json", "{\"config\": {\"datadir\": \"data\", \"userreclen\": 1024}}");
  Put(dir / "data/user.lst", bytes);
  Put(dir / "data/names.lst", lst);
}

// Strings are a length byte and 30 bytes of text: the login name's length is at offset 8 of the
// record, the real name's at 39.
void MakeMystic(const fs::path& dir, long users) {
  std::string bytes;
  for (long n = 1; n <= users; ++n) {
    std::string record(8, '\0');
    record += static_cast<char>(Login(n).size()) + Padded(Login(n), 30, '\0');
    record += static_cast<char>(Real(n).size()) + Padded(Real(n), 30, '\0');
    bytes += Padded(record, 1536, '\0');
  }
  // The 5 is the length of "data/". The two literals stay apart because in "\x05data/" the hex
  // escape would take in the d and a as digits too.
  Put(dir / "mystic.dat", std::string(98, '\0') + "\x05" + "data/" + std::string(500, '\0'));
  Put(dir / "data/users.dat", bytes);
}

void MakeMaximus(const fs::path& dir, long users) {
  std::string bytes;
  std::string index;
  for (long n = 1; n <= users; ++n) {
    std::string record = Padded(Real(n), 72, '\0') + Padded(Login(n), 89, '\0') + "\x17";
    bytes += Padded(record, 460, '\0');
    // Two hashes a user, real name then login name as in the record, each four bytes with the low
    // byte first; user n's pair starts at (n - 1) * 8.
    for (uint32_t hash : {userbase::detail::MaximusIndexHash(Real(n)),
                          userbase::detail::MaximusIndexHash(Login(n))}) {
      for (int i = 0; i < 4; ++i) index += static_cast<char>((hash >> (8 * i)) & 0xFF);
    }
  }
  Put(dir / "user.bbs", bytes);
  Put(dir / "user.idx", index);
}

// Only the real name is stored, so main looks this kind up by real name in both columns. The cap
// of 32767 is repeated in main, where it gives the last user's number.
void MakeSpitfire(const fs::path& dir, long users) {
  std::string bytes;
  for (long n = 1; n <= std::min(users, 32767L); ++n) {
    bytes += Padded(static_cast<char>(Real(n).size()) + Padded(Real(n), 30, ' '), 315, ' ');
  }
  Put(dir / "SFUSERS.DAT", bytes);
}

void MakeEnigma(const fs::path& dir, long users) {
  // 28 properties a user, as an ENiGMA½ of today keeps.
  Sql(dir / "db/user.sqlite3", [&](sqlite3* db) {
    // The result isn't looked at here: if a table is missing, preparing the insert in Rows fails,
    // prints SQLite's message and aborts.
    sqlite3_exec(db,
                 "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL, "
                 "UNIQUE(user_name));"
                 "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT "
                 "NULL, prop_value VARCHAR, UNIQUE(user_id, prop_name));",
                 nullptr, nullptr, nullptr);
    Rows(db, "INSERT INTO user VALUES (?1, ?2)", users);
    // A user's properties are written together, at sign-up, so they lie side by side.
    std::string sql =
        "INSERT INTO user_property VALUES (?1, 'real_name', ?3), "
        "(?1, 'account_status', '2')";
    // With the two properties above, one statement inserts 28 rows; 100,000 users make 2,800,000.
    for (int p = 0; p < 26; ++p) {
      sql += ", (?1, 'prop" + std::to_string(p) + "', 'value of ' || ?2)";
    }
    Rows(db, sql.c_str(), users);
  });
}

void MakeMaximusNg(const fs::path& dir, long users) {
  Sql(dir / "data/users/user.db", [&](sqlite3* db) {
    sqlite3_exec(db,
                 "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE "
                 "NOCASE, alias TEXT COLLATE NOCASE, city TEXT, delflag INTEGER, priv "
                 "INTEGER);"
                 "CREATE UNIQUE INDEX users_name ON users(name);"
                 "CREATE INDEX users_alias ON users(alias);",
                 nullptr, nullptr, nullptr);
    // The values follow the column order, so the real name (?3) goes to `name` and the login name
    // (?2) to `alias`.
    Rows(db, "INSERT INTO users VALUES (?1, ?3, ?2, 'Somewhere', 0, 30)", users);
  });
}

void MakeMagicka(const fs::path& dir, long users) {
  Sql(dir / "users.sq3", [&](sqlite3* db) {
    sqlite3_exec(db,
                 "CREATE TABLE users (Id INTEGER PRIMARY KEY, loginname TEXT COLLATE NOCASE, "
                 "password TEXT, salt TEXT, firstname TEXT, lastname TEXT, email TEXT, "
                 "location TEXT, sec_level INTEGER, last_on INTEGER, signature TEXT);",
                 nullptr, nullptr, nullptr);
    // The real name is split over two columns: for user 42, substr from character 11 gives 000042,
    // so firstname is "Real" and lastname "Name 000042". No index is made on loginname, unlike the
    // name columns of the two bases above.
    Rows(db,
         "INSERT INTO users VALUES (?1, ?2, 'hash of a password', 'salt', 'Real', "
         "'Name ' || substr(?3, 11), ?2 || '@example.org', 'Somewhere', 10, 0, '')",
         users);
  });
}

struct Maker {
  BbsKind kind;
  void (*make)(const fs::path& dir, long users);
};
constexpr Maker kMakers[] = {
    {BbsKind::kSynchronet, MakeSynchronet}, {BbsKind::kWwiv, MakeWwiv},
    {BbsKind::kMystic, MakeMystic},         {BbsKind::kMaximus, MakeMaximus},
    {BbsKind::kSpitfire, MakeSpitfire},     {BbsKind::kEnigma, MakeEnigma},
    {BbsKind::kMaximusNg, MakeMaximusNg},   {BbsKind::kMagicka, MakeMagicka},
};

// A kind without a row in kMakers makes nothing and reports nothing, so a new kind needs its row
// there.
void Make(BbsKind kind, const fs::path& dir, long users) {
  for (const Maker& m : kMakers) {
    if (m.kind == kind) m.make(dir, users);
  }
}

// Asks the opened base for its path, so that the size and plain read printed are those of the file
// the reader itself names.
std::string UserFile(BbsKind kind, const fs::path& dir) {
  auto base = userbase::UserBase::Open(kind, dir.string());
  if (!base.ok()) {
    std::fprintf(stderr, "%s\n", base.error().message.c_str());
    std::exit(1);
  }
  return base.value().path();
}

// `runs` must be at least 1. With 21, index 10 has ten times on either side.
double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void PlainRead(const std::string& path) {
  platform::UniqueFd fd = platform::OpenFd(path, O_RDONLY);
  static char buffer[1 << 16];
  while (::read(fd.fd(), buffer, sizeof buffer) > 0) {
  }
}

// The open is part of the timed work. Checking the number keeps a quick but wrong match from being
// reported as a time.
void Lookup(BbsKind kind, const fs::path& dir, const std::string& name, long expect) {
  auto base = userbase::UserBase::Open(kind, dir.string());
  if (!base.ok()) std::abort();
  userbase::LookupResult user = base.value().Find(name);
  if (!user.ok() || user.value().number != expect) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(),
                 user.ok() ? "wrong user" : user.error().message.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool makeOnly = argc > 1 && std::strcmp(argv[1], "--make") == 0;
  // A word such as --help is no directory to fill with 600 MB of user bases.
  if ((makeOnly && argc < 3) || (!makeOnly && argc > 1 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: userbase_bench [DIR]\n       userbase_bench --make DIR [USERS]\n");
    return 2;
  }
  const long users = makeOnly && argc > 3 ? std::atol(argv[3]) : 100000;
  // With --make the check above ensures argv[2] is there, and a named directory is kept, so the
  // bases outlive the program.
  bench::BenchDir work(makeOnly ? argv[2] : (argc > 1 ? argv[1] : nullptr), "userbase_bench_");
  std::printf("%-11s %8s %9s  %12s %12s  %10s\n", "kind", "users", "file MB", "login ms",
              "real name ms", "plain read");
  for (const userbase::BbsKindInfo& row : userbase::BbsKinds()) {
    const fs::path dir = fs::path(work.path()) / row.word;
    Make(row.kind, dir, users);
    if (makeOnly) continue;
    // Looks for the last user made, who lies at the end of the user file.
    const long last = row.kind == BbsKind::kSpitfire ? std::min(users, 32767L) : users;
    const std::string file = UserFile(row.kind, dir);
    const int runs = 21;
    double login = MedianMs(runs, [&] {
      Lookup(row.kind, dir, row.kind == BbsKind::kSpitfire ? Real(last) : Login(last), last);
    });
    double real = MedianMs(runs, [&] { Lookup(row.kind, dir, Real(last), last); });
    double plain = MedianMs(runs, [&] { PlainRead(file); });
    std::printf("%-11s %8ld %9.1f  %12.2f %12.2f  %8.2f ms\n", row.word, last,
                static_cast<double>(fs::file_size(file)) / 1e6, login, real, plain);
    // Output to a pipe or file is buffered in full; flushing shows each row as soon as its kind is
    // measured.
    std::fflush(stdout);
  }
  return 0;
}
