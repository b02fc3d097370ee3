// oneliners: the last 15 one-line messages callers left, with name and date, and a new one
// from this caller. The messages are kept in ONELINER.DAT in the door's directory, one a line
// ("date<TAB>name<TAB>text"), appended and read under a lock, so every node of the BBS can run
// the door at once. Started as every door is: `oneliners ONELINER.CFG [/FD] [LOCAL]`.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <kavrin/door.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <string>
#include <string_view>

namespace {

using kavrin::Colour;
using namespace std::chrono_literals;

constexpr const char* kMessageFile = "ONELINER.DAT";
constexpr size_t kShown = 15;
constexpr int kLongest = 60;

// The heading, drawn in code page 437's box and shade characters: the kit sends it as these
// bytes to a DOS terminal and as the same characters in UTF-8 to a UTF-8 caller.
constexpr std::string_view kTitle = " \xB0\xB1\xB2\xDB  O N E L I N E R S  \xDB\xB2\xB1\xB0 ";

std::string Heading(int row) {
  const std::string rule(kTitle.size(), '\xCD');
  if (row == 0) return "\xC9" + rule + "\xBB";
  if (row == 1) return "\xBA" + std::string(kTitle) + "\xBA";
  return "\xC8" + rule + "\xBC";
}

// What a caller may type into a message: the printable ASCII characters.
std::string Printable() {
  std::string allowed;
  for (char c = ' '; c <= '~'; ++c) allowed += c;
  return allowed;
}

// A name or text as stored: tabs and line ends, which separate the file's fields, become blanks.
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  return field;
}

struct Message {
  std::string date, name, text;
};

// The message file, opened and locked for as long as it lives (shared to read, exclusive to
// add); flock's lock is the file's, so every door on every node waits for the others.
class LockedFile {
 public:
  LockedFile(int flags, int lock) : fd_(::open(kMessageFile, flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) return;
    while (::flock(fd_, lock) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The last kShown messages, oldest first; none when there is no file yet.
std::deque<Message> LastMessages() {
  std::deque<Message> last;
  LockedFile file(O_RDONLY, LOCK_SH);
  if (file.fd() < 0) return last;
  std::string line;
  char buffer[4096];
  ssize_t n;
  auto take = [&] {
    size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    if (tab1 != std::string::npos && tab2 != std::string::npos) {
      last.push_back(
          {line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
      if (last.size() > kShown) last.pop_front();
    }
    line.clear();
  };
  while ((n = ::read(file.fd(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        take();
      } else if (buffer[i] != '\r') {
        line += buffer[i];
      }
    }
  }
  return last;
}

// Appends one message whole; false (with the reason in `why`) when it could not be written.
bool AddMessage(const Message& message, std::string& why) {
  LockedFile file(O_WRONLY | O_APPEND | O_CREAT, LOCK_EX);
  const std::string line = message.date + "\t" + message.name + "\t" + message.text + "\n";
  size_t written = 0;
  while (file.fd() >= 0 && written < line.size()) {
    ssize_t n = ::write(file.fd(), line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  if (written == line.size()) return true;
  why = std::string(kMessageFile) + ": " + std::strerror(errno);
  return false;
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

void ShowWall(kavrin::Door& door) {
  (void)door.Clear();
  for (int i = 0; i < 3; ++i) {
    (void)door.PrintAt(1 + i, 1, Heading(i),
                       {.foreground = Colour::kLightCyan, .centre = true, .codes = false});
  }
  const std::deque<Message> messages = LastMessages();
  if (messages.empty()) {
    (void)door.PrintAt(6, 1, "Nobody has left a message yet: be the first!", {.centre = true});
  }
  int row = 5;
  for (const Message& m : messages) {
    (void)door.PrintAt(row, 2, m.date, {.foreground = Colour::kDarkGrey, .codes = false});
    (void)door.PrintAt(row, 13, m.name.substr(0, 20),
                       {.foreground = Colour::kYellow, .codes = false});
    (void)door.PrintAt(row, 34, m.text.substr(0, 46),
                       {.foreground = Colour::kBrightWhite, .codes = false});
    ++row;
  }
}

// The wall and the menu under it until the caller quits or the session ends.
void RunWall(kavrin::Door& door) {
  const std::string allowed = Printable();
  while (!door.ended()) {
    ShowWall(door);
    (void)door.PrintAt(21, 3, "@A@dd a message or @Q@uit to the BBS: ");
    kavrin::Result<char> choice = door.Menu("", "AQ", 120s);
    if (!choice || *choice == 'Q') return;
    (void)door.PrintAt(22, 1,
                       "Your message (Enter alone: none):", {.foreground = Colour::kLightGreen});
    kavrin::Result<std::string> text = door.ReadLine(
        {.maxLength = kLongest, .allowed = allowed, .timeout = 90s, .row = 23, .column = 1});
    if (!text || text->find_first_not_of(' ') == std::string::npos) continue;
    std::string why;
    if (!AddMessage({Today(), Field(door.caller().userName), Field(*text)}, why)) {
      (void)door.PrintAt(23, 1, "Your message could not be kept: " + why,
                         {.foreground = Colour::kLightRed, .codes = false});
      (void)door.PressEnter();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kavrin::Door door = kavrin::Door::Start(argc, argv, {.name = "Oneliners", .version = "1.0"});
  try {
    RunWall(door);
  } catch (const std::exception& e) {
    // The door's own failure (out of memory): said on standard error, and the session still
    // ends below, the drop file handed back.
    std::fprintf(stderr, "oneliners: %s\n", e.what());
  }
  door.End(kavrin::Farewell::kSay);
  return door.exitCode();
}
