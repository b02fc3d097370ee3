// The user bases held in SQLite: ENiGMA½ (db/user.sqlite3), Maximus NG (data/users/user.db) and
// Magicka (users.sq3). Each is opened read-only with a busy handler that waits through
// LookupOptions' retry, and read in one transaction, so that what it gives is one snapshot.
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "userbase/names.h"
#include "userbase/readers.h"

namespace userbase::detail {

namespace {

// A login name's leading bytes are tried in every mix of case, so that a case-blind match can
// use a case-sensitive index: "jo" gives the ranges jo.., jO.., Jo.. and JO... Up to this many
// bytes, and at most kMaxCaseMixes ranges.
constexpr size_t kCasePrefix = 8;
constexpr size_t kMaxCaseMixes = 64;
// The blanks of a typed Magicka name at which it is tried as first and last name.
constexpr size_t kMaxNameParts = 16;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

std::string Text(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(s, column)))
              : std::string();
}

// One read-only connection and its one read transaction.
class Database {
 public:
  static platform::Result<Database, LookupError> Open(const std::string& path,
                                                      const LookupOptions& options,
                                                      const char* what) {
    Database d(path, options, what);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    d.db_.reset(raw);
    if (rc != SQLITE_OK) return d.Failure(rc);
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_handler(raw, &Database::OnBusy, d.options_.get());
    if (rc = sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      return d.Failure(rc);
    }
    return d;
  }

  // The rows of `sql` with `bind` applied, each handed to `row`.
  platform::Result<std::monostate, LookupError> Query(
      const char* sql, const std::vector<std::string>& bind,
      const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK) return Failure(rc);
    for (size_t i = 0; i < bind.size(); ++i) {
      sqlite3_bind_text(raw, static_cast<int>(i + 1), bind[i].data(),
                        static_cast<int>(bind[i].size()), SQLITE_TRANSIENT);
    }
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) row(raw);
    if (rc != SQLITE_DONE) return Failure(rc);
    return {};
  }

 private:
  Database(std::string path, const LookupOptions& options, const char* what)
      : path_(std::move(path)), options_(std::make_unique<LookupOptions>(options)), what_(what) {}

  static int OnBusy(void* context, int count) {
    return (*static_cast<const LookupOptions*>(context)).retry(count + 1) ? 1 : 0;
  }

  LookupError Failure(int rc) const {
    std::string message = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(rc);
    switch (rc & 0xFF) {
      case SQLITE_BUSY:
      case SQLITE_LOCKED:
        return {LookupFailure::kBusy,
                path_ + ": the database stays locked by the BBS; nothing was read, try again"};
      case SQLITE_NOTADB:
        return Damaged(path_, std::string("is not ") + what_ + " (not an SQLite database)");
      case SQLITE_CORRUPT:
        return Damaged(path_, "is damaged: " + message);
      case SQLITE_ERROR:
        return Damaged(path_, std::string("is not ") + what_ + ": " + message);
      case SQLITE_CANTOPEN:
      case SQLITE_READONLY:
        if (::access(path_.c_str(), R_OK) != 0) return OsError(path_, "open", errno);
        if (rc == SQLITE_READONLY_CANTINIT || rc == SQLITE_CANTOPEN ||
            rc == SQLITE_READONLY_DIRECTORY) {
          return CannotRead(path_,
                            "cannot be opened for reading (" + message +
                                "); a database in WAL mode needs its -shm file, which this "
                                "user may not create in that directory: run as the BBS's user");
        }
        break;
      default:
        break;
    }
    return CannotRead(path_, message);
  }

  std::unique_ptr<sqlite3, DbCloser> db_;
  std::string path_;
  std::unique_ptr<LookupOptions> options_;  // where the busy handler finds it, moved or not
  const char* what_;
};

// `typed` for LIKE ... ESCAPE '\': a typed % or _ is a plain character.
std::string LikeEscaped(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The prefixes of `typed` in every mix of case of its first ASCII letters.
std::vector<std::string> CasePrefixes(std::string_view typed) {
  std::vector<std::string> prefixes{""};
  for (char c : typed.substr(0, kCasePrefix)) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper != lower && prefixes.size() * 2 > kMaxCaseMixes) break;
    std::vector<std::string> next;
    for (const std::string& p : prefixes) {
      next.push_back(p + lower);
      if (upper != lower) next.push_back(p + upper);
    }
    prefixes = std::move(next);
  }
  return prefixes;
}

// The first string after every string that starts with `prefix`; "" when there is none.
std::string PrefixEnd(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (!prefix.empty()) prefix.back() = static_cast<char>(prefix.back() + 1);
  return prefix;
}

std::optional<double> Number(sqlite3_stmt* s, int column) {
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return sqlite3_column_double(s, column);
    case SQLITE_TEXT: {
      std::string text = Text(s, column);
      char* end = nullptr;
      double value = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0') return std::nullopt;
      return value;
    }
    default:
      return std::nullopt;
  }
}

LocateResult LocateSqlite(const std::string& where, const std::vector<std::string>& relative,
                          const char* what) {
  if (IsRegularFile(where)) return Located{where, "", 0};
  if (!IsDirectory(where)) return CannotRead(where, "not found");
  for (const std::string& r : relative) {
    std::string file = JoinPath(where, r);
    if (IsRegularFile(file)) return Located{file, "", 0};
  }
  return CannotRead(where,
                    std::string("holds no ") + what + " (looked for " + relative.back() + ")");
}

// A simple `key = "value"` line of a TOML or HJSON file: the value without its quotes.
std::optional<std::string> SimpleSetting(const std::string& path, std::string_view key,
                                         char separator) {
  auto file = OpenForReading(path);
  if (!file.ok()) return std::nullopt;
  auto text = ReadAt(file.value().fd.fd(), path, 0, size_t{1} << 20);
  if (!text.ok()) return std::nullopt;
  std::string_view rest = text.value();
  while (!rest.empty()) {
    std::string_view line = UpTo(rest, "\r\n");
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    line = Trim(line);
    size_t sep = line.find(separator);
    if (sep == std::string_view::npos || Trim(line.substr(0, sep)) != key) continue;
    std::string_view value = Trim(line.substr(sep + 1));
    if (value.ends_with(',')) value = Trim(value.substr(0, value.size() - 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    if (value.empty() || value.find_first_of("\"'\\#") != std::string_view::npos)
      return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

constexpr const char* kEnigmaWhat = "an ENiGMA\xC2\xBD user database";
constexpr const char* kMaximusNgWhat = "a Maximus NG user database";
constexpr const char* kMagickaWhat = "a Magicka user database";

}  // namespace

LocateResult LocateEnigma(const std::string& where) {
  std::vector<std::string> places;
  // paths.db of config/config.hjson, when it is given as a plain `db: /path/` line.
  if (IsDirectory(where)) {
    if (auto db = SimpleSetting(JoinPath(where, "config/config.hjson"), "db", ':')) {
      places.push_back(JoinPath(*db, "user.sqlite3"));
    }
  }
  places.push_back("db/user.sqlite3");
  return LocateSqlite(where, places, kEnigmaWhat);
}

namespace {

using Done = platform::Result<std::monostate, LookupError>;

void AddOnce(std::vector<Candidate>& found, long id, std::string alias, NameField field) {
  for (const Candidate& c : found) {
    if (c.number == id) return;
  }
  found.push_back({id, std::move(alias), "", Status::kActive, field});
}

// Login names: the unique index on user_name, entered once per mix of case of the first
// letters; a name whose prefix cannot be bounded is looked for in the whole table.
Done EnigmaLogins(Database& db, std::string_view typed, const std::string& like,
                  std::vector<Candidate>& found) {
  auto add = [&](sqlite3_stmt* s) {
    AddOnce(found, sqlite3_column_int64(s, 0), Text(s, 1), NameField::kAlias);
  };
  for (const std::string& prefix : CasePrefixes(typed)) {
    std::string end = PrefixEnd(prefix);
    auto rows = end.empty()
                    ? db.Query("SELECT id, user_name FROM user WHERE user_name LIKE ?1 ESCAPE '\\'",
                               {like}, add)
                    : db.Query(
                          "SELECT id, user_name FROM user WHERE user_name >= ?2 AND user_name < ?3 "
                          "AND user_name LIKE ?1 ESCAPE '\\'",
                          {like, prefix, end}, add);
    if (!rows.ok()) return rows.error();
    if (end.empty()) break;
  }
  return {};
}

// The real name and the account status (0 disabled, 1 inactive, 2 active, 3 locked, read as a
// number: "2.0" is 2; none counts as active).
Done EnigmaDetails(Database& db, const std::string& path, Candidate& c) {
  std::optional<LookupError> bad;
  auto rows = db.Query(
      "SELECT prop_name, prop_value FROM user_property WHERE user_id = ?1 AND prop_name IN "
      "('real_name', 'account_status')",
      {std::to_string(c.number)}, [&](sqlite3_stmt* s) {
        if (Text(s, 0) == "real_name") {
          c.realName = Text(s, 1);
          return;
        }
        std::optional<double> status = Number(s, 1);
        if (!status) {
          bad = Damaged(path, "user " + std::to_string(c.number) + "'s account_status \"" +
                                  Text(s, 1) + "\" is no number");
          return;
        }
        c.status = *status == 2   ? Status::kActive
                   : *status == 1 ? Status::kInactive
                   : *status == 0 ? Status::kDisabled
                   : *status == 3 ? Status::kLocked
                                  : Status::kUnknown;
      });
  if (!rows.ok()) return rows.error();
  if (bad) return *bad;
  return {};
}

}  // namespace

ScanResult ScanEnigma(const Located& at, std::string_view typed, const LookupOptions& options) {
  auto db = Database::Open(at.path, options, kEnigmaWhat);
  if (!db.ok()) return db.error();
  const std::string like = LikeEscaped(typed);
  std::vector<Candidate> found;
  if (auto logins = EnigmaLogins(db.value(), typed, like, found); !logins.ok()) {
    return logins.error();
  }
  bool activeLogin = false;
  for (Candidate& c : found) {
    if (auto filled = EnigmaDetails(db.value(), at.path, c); !filled.ok()) return filled.error();
    activeLogin = activeLogin || c.status == Status::kActive;
  }
  if (activeLogin) return found;
  // Real names: a property with no index of its own. Each user's real_name row is found
  // through the index on (user_id, prop_name), which passes over a user's other properties
  // (CROSS JOIN keeps that order); a scan of the property table would visit them all.
  const size_t logins = found.size();
  auto rows = db.value().Query(
      "SELECT u.id, u.user_name FROM user u CROSS JOIN user_property p "
      "ON p.user_id = u.id AND p.prop_name = 'real_name' "
      "WHERE p.prop_value LIKE ?1 ESCAPE '\\'",
      {like}, [&](sqlite3_stmt* s) {
        AddOnce(found, sqlite3_column_int64(s, 0), Text(s, 1), NameField::kRealName);
      });
  if (!rows.ok()) return rows.error();
  for (size_t i = logins; i < found.size(); ++i) {
    if (auto filled = EnigmaDetails(db.value(), at.path, found[i]); !filled.ok()) {
      return filled.error();
    }
  }
  return found;
}

LocateResult LocateMaximusNg(const std::string& where) {
  std::vector<std::string> places;
  if (IsDirectory(where)) {
    if (auto file = SimpleSetting(JoinPath(where, "config/maximus.toml"), "file_password", '=')) {
      places.push_back(*file + ".db");
    }
  }
  places.push_back("data/users/user.db");
  return LocateSqlite(where, places, kMaximusNgWhat);
}

ScanResult ScanMaximusNg(const Located& at, std::string_view typed, const LookupOptions& options) {
  auto db = Database::Open(at.path, options, kMaximusNgWhat);
  if (!db.ok()) return db.error();
  std::vector<Candidate> found;
  // Both columns are NOCASE with an index each.
  auto rows = db.value().Query(
      "SELECT id, name, alias, delflag FROM users WHERE alias = ?1 OR name = ?1",
      {std::string(typed)}, [&](sqlite3_stmt* s) {
        Candidate c{sqlite3_column_int64(s, 0), Text(s, 2), Text(s, 1), Status::kActive,
                    NameField::kAlias};
        if (!CaseBlindEquals(c.alias, typed)) c.matched = NameField::kRealName;
        if (sqlite3_column_int64(s, 3) & 0x01) c.status = Status::kDeleted;
        found.push_back(std::move(c));
      });
  if (!rows.ok()) return rows.error();
  return found;
}

LocateResult LocateMagicka(const std::string& where) {
  std::vector<std::string> places;
  if (IsDirectory(where)) {
    if (auto path = IniValue(JoinPath(where, "config/bbs.ini"), "paths", "BBS Path")) {
      places.push_back(JoinPath(*path, "users.sq3"));
    }
  }
  places.push_back("users.sq3");
  return LocateSqlite(where, places, kMagickaWhat);
}

ScanResult ScanMagicka(const Located& at, std::string_view typed, const LookupOptions& options) {
  auto db = Database::Open(at.path, options, kMagickaWhat);
  if (!db.ok()) return db.error();
  // No index on any name: one scan compares the login name and the joined first and last name
  // (as its parts at each blank of the typed name, so that no row's text is joined). Login
  // names win: the real names count only when no login name matched.
  std::string sql =
      "SELECT Id, loginname, firstname, lastname, loginname = ?1 FROM users WHERE loginname = ?1";
  std::vector<std::string> bind{std::string(typed)};
  for (size_t blank = typed.find(' '); blank != std::string_view::npos;
       blank = typed.find(' ', blank + 1)) {
    sql += " OR (firstname = ?" + std::to_string(bind.size() + 1) +
           " COLLATE NOCASE AND lastname = ?" + std::to_string(bind.size() + 2) +
           " COLLATE NOCASE)";
    bind.emplace_back(typed.substr(0, blank));
    bind.emplace_back(typed.substr(blank + 1));
    if (bind.size() > 2 * kMaxNameParts) break;
  }
  std::vector<Candidate> logins, realNames;
  auto rows = db.value().Query(sql.c_str(), bind, [&](sqlite3_stmt* s) {
    Candidate c{sqlite3_column_int64(s, 0), Text(s, 1),
                std::string(Trim(Text(s, 2) + " " + Text(s, 3))), Status::kActive,
                NameField::kAlias};
    if (!CaseBlindEquals(c.alias, typed)) c.matched = NameField::kRealName;
    (sqlite3_column_int64(s, 4) != 0 ? logins : realNames).push_back(std::move(c));
  });
  if (!rows.ok()) return rows.error();
  return logins.empty() ? realNames : logins;
}

}  // namespace userbase::detail
