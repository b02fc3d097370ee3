#include "tools/spy/spy_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "kavrin/spy/spy_place.h"
#include "kavrin/spy/spy_server.h"
#include "platform/console_terminal.h"
#include "platform/cp437.h"
#include "platform/screen_painter.h"
#include "platform/system_calls.h"

namespace kavrin::spy {

namespace {

// How long a door may take to say who it is: it answers at its next pass, well within this
// unless it is running a transfer or the sysop's shell.
constexpr int kInfoWaitMs = 2000;
constexpr uint8_t kNoteAttr = 0x1E;  // yellow on blue: not part of the node's screen

enum class InfoAnswer { kInfo, kClosed, kSilent, kEnded };

struct Answer {
  InfoAnswer kind = InfoAnswer::kSilent;
  SpyInfo info;
  std::string said;  // kEnded: why the door shut the connection (its spies are full)
};

// Waits for the doors' first frames, which say who they are: all of them at once, so a door
// that is busy costs the wait once, not once per door.
std::vector<Answer> ReadInfos(const std::vector<int>& fds, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<Answer> answers(fds.size());
  std::vector<FrameReader> readers(fds.size());
  std::vector<bool> done(fds.size(), false);
  for (;;) {
    std::vector<pollfd> watch;
    std::vector<size_t> which;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (done[i]) continue;
      watch.push_back({fds[i], POLLIN, 0});
      which.push_back(i);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (watch.empty() || left <= 0) return answers;  // what has not answered stays silent
    if (::poll(watch.data(), watch.size(), static_cast<int>(left)) <= 0) continue;  // or a signal
    for (size_t w = 0; w < watch.size(); ++w) {
      if (watch[w].revents == 0) continue;
      const size_t i = which[w];
      char buffer[512];
      ssize_t got = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {  // refused this user, or gone
        done[i] = true;
        answers[i].kind = InfoAnswer::kClosed;
        continue;
      }
      readers[i].Feed(std::string_view(buffer, static_cast<size_t>(got)));
      std::optional<Frame> frame = readers[i].Next();
      if (!frame) continue;  // the rest of it is still to come
      done[i] = true;
      if (frame->type == kEndFrame) {
        answers[i] = Answer{InfoAnswer::kEnded, {}, frame->payload};
        continue;
      }
      std::optional<SpyInfo> info = frame->type == kInfoFrame ? DecodeInfo(frame->payload)
                                                              : std::nullopt;
      answers[i] = info ? Answer{InfoAnswer::kInfo, *info, {}}
                        : Answer{InfoAnswer::kClosed, {}, {}};
    }
  }
}

std::string Glyphs(std::string_view cp437, bool utf8) {
  std::string out;
  for (char c : cp437) platform::ScreenPainter::AppendGlyph(out, static_cast<uint8_t>(c), utf8);
  return out;
}

// Counts bytes, which are columns only while the text has one byte per character, as in code page
// 437. Longer text is cut.
std::string Padded(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  text.resize(width, ' ');
  return text;
}

// Hours are not carried into days: 3725 gives 1:02:05 and 90000 gives 25:00:00.
std::string Duration(long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::string Joined(const std::vector<std::string>& directories) {
  std::string text;
  for (const std::string& directory : directories) text += (text.empty() ? "" : ", ") + directory;
  return text;
}

bool SendFrame(int fd, char type, std::string_view payload) {
  return platform::WriteAll(fd, EncodeFrame(type, payload));
}

// The attached spy's loop: the door's frames drawn, the sysop's keys sent.
class Watch {
 public:
  Watch(int node, int socket, platform::ConsoleTerminal& terminal, std::string note, bool utf8)
      : node_(node), socket_(socket), terminal_(terminal), note_(std::move(note)), utf8_(utf8) {}

  SpyEnd Run() {
    for (;;) {
      pollfd watch[2] = {{terminal_.InputDescriptor(), POLLIN, 0}, {socket_, POLLIN, 0}};
      if (::poll(watch, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Fail(std::string("poll: ") + std::strerror(errno));
      }
      if (watch[0].revents != 0) {
        if (std::optional<SpyEnd> end = Keys()) return *end;
      }
      if (watch[1].revents != 0) {
        if (std::optional<SpyEnd> end = Frames()) return *end;
      }
      // Nothing is drawn before a first screen or update frame has been applied. The view is built
      // afresh from cells_ each time, so clearing the note brings back the row beneath it without
      // asking the door.
      if (haveScreen_) {
        ComposeView(cells_, note_, view_);
        for (; bells_ > 0; --bells_) view_.Beep();
        terminal_.Draw(view_);
      }
    }
  }

 private:
  SpyEnd Fail(const std::string& why) const {
    return {1, "node " + std::to_string(node_) + ": " + why};
  }

  std::optional<SpyEnd> Keys() {
    char buffer[256];
    ssize_t got = platform::ReadSome(terminal_.InputDescriptor(), buffer, sizeof buffer);
    if (got < 0 && errno == EAGAIN) return std::nullopt;
    if (got <= 0) return SpyEnd{1, "the terminal went away"};
    std::string_view keys(buffer, static_cast<size_t>(got));
    // Without the detach key, find returns npos and substr takes the whole input. With it, the
    // keys before it are still sent and the rest is dropped: "ab", Ctrl-], "cd" sends "ab" and
    // detaches.
    size_t detach = keys.find(kDetachKey);
    std::string_view forDoor = keys.substr(0, detach);
    if (!forDoor.empty() && !SendFrame(socket_, kKeysFrame, forDoor)) {
      return Fail("the door went away");
    }
    if (detach != std::string_view::npos) {
      return SpyEnd{0, "detached from node " + std::to_string(node_) + "; the door goes on"};
    }
    note_.clear();  // a note stays up until the sysop's next key
    return std::nullopt;
  }

  std::optional<SpyEnd> Frames() {
    char buffer[8192];
    ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return std::nullopt;
    if (got <= 0) return Fail("the door went away");
    reader_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    while (std::optional<Frame> frame = reader_.Next()) {
      switch (frame->type) {
        case kScreenFrame:
        case kUpdateFrame:
          if (!ApplyScreenFrame(*frame, cells_, bells_)) {
            return Fail("the door sent what this spy cannot read");
          }
          haveScreen_ = true;
          break;
        case kNoteFrame:
          note_ = frame->payload;
          break;
        case kEndFrame:
          return SpyEnd{0, "node " + std::to_string(node_) + ": " + Glyphs(frame->payload, utf8_)};
        default:
          break;  // the info again, or a frame of a later version
      }
    }
    return std::nullopt;
  }

  int node_;
  int socket_;
  platform::ConsoleTerminal& terminal_;
  std::string note_;
  FrameReader reader_;
  ScreenCells cells_;
  bool haveScreen_ = false;
  int bells_ = 0;
  platform::Screen view_;
  bool utf8_;
};

}  // namespace

std::vector<RunningNode> FindRunningNodes(const std::vector<std::string>& directories) {
  std::vector<RunningNode> found;
  std::vector<RunningNode> refused;
  std::vector<platform::UniqueFd> connections;
  for (size_t order = 0; order < directories.size(); ++order) {
    DIR* dir = ::opendir(directories[order].c_str());
    if (dir == nullptr) continue;
    while (dirent* entry = ::readdir(dir)) {
      std::optional<int> node = NodeOfSocketName(entry->d_name);
      if (!node) continue;
      std::string path = directories[order] + "/" + entry->d_name;
      platform::UniqueFd fd = ConnectSpySocket(path);
      if (!fd) continue;  // a socket left by a door that is gone, or another user's
      RunningNode running;
      running.info.node = *node;
      running.path = path;
      running.order = order;
      running.refused = UntrustedDoor(fd.fd(), directories[order], ::geteuid());
      if (!running.refused.empty()) {
        refused.push_back(running);  // nothing of it is read
        continue;
      }
      found.push_back(running);
      connections.push_back(std::move(fd));
    }
    ::closedir(dir);
  }
  std::vector<int> fds;
  fds.reserve(connections.size());
  for (const platform::UniqueFd& fd : connections) fds.push_back(fd.fd());
  std::vector<Answer> answers = ReadInfos(fds, kInfoWaitMs);
  std::vector<RunningNode> answered = refused;
  for (size_t i = 0; i < found.size(); ++i) {
    if (answers[i].kind == InfoAnswer::kClosed) continue;  // refused this user
    if (answers[i].kind == InfoAnswer::kInfo) found[i].info = answers[i].info;
    if (answers[i].kind == InfoAnswer::kEnded) found[i].refused = answers[i].said;
    found[i].busy = answers[i].kind == InfoAnswer::kSilent;
    answered.push_back(found[i]);
  }
  std::sort(answered.begin(), answered.end(), [](const RunningNode& a, const RunningNode& b) {
    return a.order != b.order ? a.order < b.order : a.info.node < b.info.node;
  });
  return answered;
}

std::vector<std::string> ListingLines(const std::vector<RunningNode>& nodes, bool utf8) {
  std::vector<std::string> lines{"Node  Program          Caller                     Left  Running"};
  for (const RunningNode& node : nodes) {
    char number[16], left[16];
    std::snprintf(number, sizeof number, "%4d", node.info.node);
    std::snprintf(left, sizeof left, "%4d", node.info.minutesLeft);
    if (node.busy) {
      lines.push_back(std::string(number) + "  (busy: a transfer or the sysop's shell runs there)");
      continue;
    }
    if (!node.refused.empty()) {
      lines.push_back(std::string(number) + "  (not watched: " + Glyphs(node.refused, utf8) + ")");
      continue;
    }
    lines.push_back(std::string(number) + "  " + Padded(Glyphs(node.info.program, utf8), 16) + " " +
                    Glyphs(Padded(node.info.caller, 25), utf8) + "  " + left + "  " +
                    Duration(node.info.secondsRunning));
  }
  return lines;
}

void ComposeView(const ScreenCells& node, std::string_view note, platform::Screen& view) {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      const platform::Cell cell = node.At(row, col);
      view.Put(row, col, cell.ch, cell.attr);
    }
  }
  if (!note.empty()) {
    // Filled with spaces to the full width, so that a short note hides the entire last row;
    // columns count from 1, the string from 0.
    std::string line = Padded(std::string(note), platform::kScreenCols);
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      view.Put(platform::kScreenRows, col, static_cast<uint8_t>(line[col - 1]), kNoteAttr);
    }
  }
  view.SetCursor(node.cursorRow, node.cursorCol);
  view.SetCursorVisible(node.cursorVisible);
}

SpyEnd Attach(int node, const std::vector<std::string>& directories, bool utf8) {
  const std::string name = "node " + std::to_string(node);
  platform::UniqueFd socket;
  std::string denied;
  std::string directory;
  for (const std::string& place : directories) {
    std::string path = SocketPath(place, node);
    socket = ConnectSpySocket(path);
    directory = place;
    if (socket) break;
    if (errno == EACCES || errno == EPERM) denied = path;
  }
  if (!socket && !denied.empty()) {
    return {1, name + ": " + denied + ": permission denied (only the door's own user or root " +
                   "may watch it)"};
  }
  if (!socket)
    return {1, "no running session on " + name + " (looked in " + Joined(directories) + ")"};
  if (std::string untrusted = UntrustedDoor(socket.fd(), directory, ::geteuid());
      !untrusted.empty()) {
    return {1, name + ": " + SocketPath(directory, node) + ": " + untrusted + "; not watched"};
  }

  const Answer answer = ReadInfos({socket.fd()}, kInfoWaitMs)[0];
  if (answer.kind == InfoAnswer::kEnded) return {1, name + ": " + Glyphs(answer.said, utf8)};
  if (answer.kind == InfoAnswer::kClosed) {
    return {1, name + " refused the connection: only the door's own user or root may watch it"};
  }
  if (answer.kind == InfoAnswer::kSilent) {
    return {1, name + " does not answer (a transfer or the sysop's shell may be running there)"};
  }
  // Keys are sent waiting: a sysop cannot type faster than the socket takes them.
  int flags = ::fcntl(socket.fd(), F_GETFL);
  ::fcntl(socket.fd(), F_SETFL, flags & ~O_NONBLOCK);

  platform::UniqueFd tty = platform::OpenFd("/dev/tty", O_RDWR | O_NOCTTY);
  if (!tty)
    return {1, std::string("no terminal to show the node on: /dev/tty: ") + std::strerror(errno)};
  if (!SendFrame(socket.fd(), kAttachFrame, utf8 ? kUtf8Keys : kCp437Keys)) {
    return {1, name + ": the door went away"};
  }
  platform::ConsoleTerminal terminal(std::move(tty), utf8);
  if (!terminal.Present())
    return {1, "no terminal to show the node on: " + terminal.HeadlessReason()};
  std::string hint = "kavrin-spy: " + name + ", " + answer.info.caller + " - Ctrl-] detaches";
  return Watch(node, socket.fd(), terminal, hint, utf8).Run();
}

}  // namespace kavrin::spy
