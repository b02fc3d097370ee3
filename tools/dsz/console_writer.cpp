#include "tools/dsz/console_writer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "tools/dsz/progress_watch.h"

namespace dsz {

namespace {

// What may wait for a console that is behind; more is dropped. The front's own lines and the
// sender's few messages are far less than this.
constexpr size_t kBacklog = size_t{64} * 1024;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

}  // namespace

ConsoleWriter::ConsoleWriter(int fd, std::string prefix) : fd_(fd), prefix_(std::move(prefix)) {
  terminal_ = ::isatty(fd) != 0;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    gone_ = true;
    return;
  }
  if (S_ISREG(info.st_mode)) return;  // kFile
  if (S_ISSOCK(info.st_mode)) {
    kind_ = Kind::kSocket;
    return;
  }
  // The same file opened anew gets a file description of its own, whose O_NONBLOCK the door's
  // never sees. O_NOCTTY: a terminal opened so never becomes our controlling terminal.
  platform::UniqueFd again = platform::OpenFd("/proc/self/fd/" + std::to_string(fd),
                                              O_WRONLY | O_NONBLOCK | O_NOCTTY);
  struct stat reopened {};
  if (again && ::fstat(again.fd(), &reopened) == 0 && SameFile(info, reopened)) {
    own_ = std::move(again);
    kind_ = Kind::kOwnDescriptor;
    return;
  }
  // No /proc, or the file may not be opened again: the shared descriptor goes non-blocking for
  // our time and gets its flags back at the end.
  savedFlags_ = ::fcntl(fd, F_GETFL);
  if (savedFlags_ >= 0 && ::fcntl(fd, F_SETFL, savedFlags_ | O_NONBLOCK) == 0) {
    kind_ = Kind::kSharedNonBlocking;
  }
}

ConsoleWriter::~ConsoleWriter() {
  if (kind_ == Kind::kSharedNonBlocking) ::fcntl(fd_, F_SETFL, savedFlags_);
}

void ConsoleWriter::Line(std::string_view text) {
  std::string line;
  if (column_ != Column::kLineStart) line += LineEnd();
  line += prefix_;
  line.append(text);
  line += LineEnd();
  Queue(line);
  column_ = Column::kLineStart;
}

void ConsoleWriter::Text(std::string_view bytes) {
  if (bytes.empty()) return;
  std::string text = ConsoleText(bytes, terminal_, lastByte_);
  // A figure on the line stays there when the text begins by ending the line itself.
  size_t first = text.find_first_not_of('\r');
  bool endsTheLine = first != std::string::npos && text[first] == '\n';
  if (column_ == Column::kProgress && !endsTheLine) text.insert(0, LineEnd());
  Queue(text);
  column_ = text.back() == '\n' ? Column::kLineStart : Column::kText;
}

void ConsoleWriter::Progress(std::string_view figure) {
  if (gone_ || done_ < waiting_.size()) return;  // the console is behind: this one is left out
  std::string text;
  if (!terminal_) {
    if (column_ == Column::kText) text += LineEnd();
    text += prefix_;
    text.append(figure);
    text += LineEnd();
    Queue(text);
    column_ = Column::kLineStart;
    return;
  }
  if (column_ == Column::kText) text += LineEnd();
  text += '\r';
  text += prefix_;
  text.append(figure);
  if (figure.size() < figureLength_ && column_ == Column::kProgress) {
    text.append(figureLength_ - figure.size(), ' ');
  }
  figureLength_ = figure.size();
  Queue(text);
  column_ = Column::kProgress;
}

void ConsoleWriter::Queue(std::string_view bytes) {
  if (gone_ || waiting_.size() - done_ + bytes.size() > kBacklog) return;
  if (done_ == waiting_.size()) {
    waiting_.clear();
    done_ = 0;
  }
  waiting_.append(bytes);
  Flush();
}

ssize_t ConsoleWriter::WriteNow(const char* data, size_t size) {
  return platform::RetryEintr([&] {
    if (kind_ == Kind::kSocket) return ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(WriteFd(), data, size);
  });
}

void ConsoleWriter::Flush() {
  while (!gone_ && done_ < waiting_.size()) {
    ssize_t put = WriteNow(waiting_.data() + done_, waiting_.size() - done_);
    if (put > 0) {
      done_ += static_cast<size_t>(put);
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      gone_ = true;  // a console that is gone is no reason to stop: the transfer goes on
    }
  }
  if (gone_ || done_ == waiting_.size()) {
    waiting_.clear();
    done_ = 0;
  } else if (done_ > kBacklog) {
    waiting_.erase(0, done_);
    done_ = 0;
  }
}

pollfd ConsoleWriter::Watch() const {
  bool waiting = !gone_ && done_ < waiting_.size();
  return {waiting ? WriteFd() : -1, POLLOUT, 0};
}

void ConsoleWriter::Finish(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd watch = Watch();
    if (watch.fd < 0) return;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    if (::poll(&watch, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    Flush();
  }
  waiting_.clear();
  done_ = 0;
}

}  // namespace dsz
