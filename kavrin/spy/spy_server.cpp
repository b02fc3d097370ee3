#include "kavrin/spy/spy_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/signals.h"

namespace kavrin::spy {

namespace {

using std::chrono::steady_clock;

constexpr size_t kReadChunk = 4096;
// What one spy may send in one go before the door turns to its other work.
constexpr size_t kReadPerService = 16 * kReadChunk;

// --- The socket file removed from a signal handler: the path and its identity are written
// before the flag publishes them, and the flag is taken by one exchange, so a handler sees
// either nothing or a complete entry and removes the file at most once.
char gRemovePath[sizeof(sockaddr_un::sun_path)];
dev_t gRemoveDevice = 0;
ino_t gRemoveInode = 0;
pid_t gRemoveOwner = 0;  // a child between fork and exec shares the handlers, not the socket
std::atomic<bool> gRemoveArmed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Removes the file only while it is still the one this door made (another door may have
// replaced it since), and only in the door's own process. getpid, lstat and unlink are
// async-signal-safe.
void RemoveSocketNow() noexcept {
  if (::getpid() != gRemoveOwner || !gRemoveArmed.exchange(false)) return;
  struct stat st {};
  if (::lstat(gRemovePath, &st) == 0 && st.st_dev == gRemoveDevice && st.st_ino == gRemoveInode) {
    ::unlink(gRemovePath);
  }
}

void ArmRemoval(const std::string& path, dev_t device, ino_t inode) {
  gRemoveArmed.store(false);
  std::memcpy(gRemovePath, path.c_str(), std::min(path.size() + 1, sizeof gRemovePath));
  gRemovePath[sizeof gRemovePath - 1] = '\0';
  gRemoveDevice = device;
  gRemoveInode = inode;
  gRemoveOwner = ::getpid();
  gRemoveArmed.store(true);
  platform::AddEndHook(RemoveSocketNow);
}

std::string Failure(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

bool SetNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The listening socket, created with mode 0600 (the umask is the only way to give a socket
// file its mode as bind creates it).
platform::UniqueFd ListenPrivately(const std::string& path) {
  mode_t saved = ::umask(0177);
  platform::UniqueFd fd = platform::ListenUnixSocket(path, kMaxSpies);
  int error = errno;
  ::umask(saved);
  errno = error;
  return fd;
}

bool AllowedPeer(int fd, uid_t owner, ucred& peer) {
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == owner || peer.uid == 0;
}

}  // namespace

platform::UniqueFd ConnectSpySocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return {};
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  platform::UniqueFd fd = platform::MakeSocket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK);
  if (!fd) return fd;
  // A Unix socket connects at once or not at all: it is never "in progress".
  if (::connect(fd.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    fd.Reset();
    errno = error;
  }
  return fd;
}

ListenResult SpyServer::Listen(const std::string& path, Describe describe, Log log) {
  Close("");
  platform::UniqueFd listener = ListenPrivately(path);
  if (!listener && errno == EADDRINUSE) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      return {ListenOutcome::kFailed, path + ": not a socket; left as it is"};
    }
    platform::UniqueFd probe = ConnectSpySocket(path);
    int error = errno;
    if (probe || error == EAGAIN) {
      return {ListenOutcome::kNodeTaken, path + ": another door of this node is listening there"};
    }
    if (error != ECONNREFUSED && error != ENOENT) {
      return {ListenOutcome::kNodeTaken, Failure(path, error)};
    }
    // A socket nobody answers on: left behind by a door that was killed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return {ListenOutcome::kFailed, Failure(path, errno)};
    }
    listener = ListenPrivately(path);
  }
  if (!listener) return {ListenOutcome::kFailed, Failure(path, errno)};

  struct stat st {};
  platform::UniqueFd poll(::epoll_create1(EPOLL_CLOEXEC));
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.fd = listener.fd();
  if (::lstat(path.c_str(), &st) != 0 || !SetNonBlocking(listener.fd()) || !poll ||
      ::epoll_ctl(poll.fd(), EPOLL_CTL_ADD, listener.fd(), &watch) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return {ListenOutcome::kFailed, Failure(path, error)};
  }
  path_ = path;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  ArmRemoval(path_, device_, inode_);
  listener_ = std::move(listener);
  poll_ = std::move(poll);
  describe_ = std::move(describe);
  log_ = std::move(log);
  started_ = now_();
  int also = also_;
  also_ = -1;
  WatchAlso(also);
  return {ListenOutcome::kListening, ""};
}

void SpyServer::WatchAlso(int fd) {
  if (fd == also_) return;
  if (also_ >= 0 && poll_ && !alsoHungUp_) ::epoll_ctl(poll_.fd(), EPOLL_CTL_DEL, also_, nullptr);
  also_ = fd;
  alsoHungUp_ = false;
  if (also_ < 0 || !poll_) return;
  epoll_event watch{};
  watch.events = EPOLLIN;
  watch.data.fd = also_;
  ::epoll_ctl(poll_.fd(), EPOLL_CTL_ADD, also_, &watch);
}

std::list<SpyServer::Spy>::iterator SpyServer::Find(int fd) {
  return std::find_if(spies_.begin(), spies_.end(),
                      [fd](const Spy& spy) { return spy.fd.fd() == fd; });
}

void SpyServer::Service() {
  if (!poll_) return;
  epoll_event events[kMaxSpies + 2];
  int ready = ::epoll_wait(poll_.fd(), events, kMaxSpies + 2, 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listener_.fd()) {
      Accept();
    } else if (fd == also_) {
      if (events[i].events & (EPOLLHUP | EPOLLERR)) {
        // A console that hung up stays readable for ever: it is watched no more.
        ::epoll_ctl(poll_.fd(), EPOLL_CTL_DEL, also_, nullptr);
        alsoHungUp_ = true;
      }
    } else if (auto spy = Find(fd); spy != spies_.end()) {
      if (events[i].events & EPOLLOUT) Flush(*spy);
      if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !Receive(*spy)) Drop(spy);
    }
  }
}

void SpyServer::Accept() {
  for (;;) {
    platform::UniqueFd fd = platform::AcceptConnection(listener_.fd(), SOCK_NONBLOCK);
    if (!fd) return;  // EAGAIN: nobody else waits (or a connection that went at once)
    ucred peer{};
    if (!AllowedPeer(fd.fd(), owner_, peer)) {
      if (log_) {
        log_("spy connection from uid " + std::to_string(peer.uid) + " (process " +
             std::to_string(peer.pid) + ") on " + path_ + " refused: only uid " +
             std::to_string(owner_) + " or root may watch this node");
      }
      continue;
    }
    if (static_cast<int>(spies_.size()) >= kMaxSpies) {
      // Told, so that the spy says why rather than taking the node for gone or refusing.
      const std::string full = EncodeFrame(kEndFrame, kSpiesFullText);
      (void)::send(fd.fd(), full.data(), full.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      continue;
    }
    Spy& spy = spies_.emplace_back();
    spy.id = nextId_++;
    spy.fd = std::move(fd);
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.fd = spy.fd.fd();
    ::epoll_ctl(poll_.fd(), EPOLL_CTL_ADD, spy.fd.fd(), &watch);
    SpyInfo info = describe_ ? describe_() : SpyInfo{};
    info.secondsRunning =
        std::chrono::duration_cast<std::chrono::seconds>(now_() - started_).count();
    info.pid = ::getpid();
    if (!Send(spy, EncodeFrame(kInfoFrame, EncodeInfo(info)))) Drop(std::prev(spies_.end()));
  }
}

bool SpyServer::Receive(Spy& spy) {
  char buffer[kReadChunk];
  size_t taken = 0;
  while (taken < kReadPerService) {
    ssize_t n = ::recv(spy.fd.fd(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;  // the spy went (detached, or killed)
    taken += static_cast<size_t>(n);
    spy.in.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    while (std::optional<Frame> frame = spy.in.Next()) {
      if (!TakeFrame(spy, *frame)) return false;
    }
  }
  return true;
}

// False for a frame no spy sends: the connection is not a spy of this protocol.
bool SpyServer::TakeFrame(Spy& spy, const Frame& frame) {
  if (frame.type == kAttachFrame) {
    if (!spy.attached) spy.decoder = platform::KeyDecoder(frame.payload == kUtf8Keys);
    spy.attached = true;
    spy.shown.reset();  // the whole screen at the next drawing
    return true;
  }
  if (frame.type != kKeysFrame) return false;
  if (!spy.attached) return true;
  spy.lastByte = now_();
  for (char byte : frame.payload) spy.decoder.Feed(static_cast<uint8_t>(byte));
  while (spy.decoder.KeyReady()) {
    int code = spy.decoder.NextKey();
    if (keys_.size() < kMaxQueuedKeys) keys_.push_back({code, spy.id});
  }
  return true;
}

bool SpyServer::KeyReady() {
  platform::TimeOnFirstUse time([this] { return now_(); });  // asked only for a key to settle
  for (Spy& spy : spies_) {
    if (!spy.decoder.Pending()) continue;
    const steady_clock::time_point now = time();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - spy.lastByte).count();
    if (ms <= 0) continue;
    spy.decoder.Elapsed(static_cast<int>(ms));
    spy.lastByte = now;
    while (spy.decoder.KeyReady()) {
      int code = spy.decoder.NextKey();
      if (keys_.size() < kMaxQueuedKeys) keys_.push_back({code, spy.id});
    }
  }
  return !keys_.empty();
}

SpyKey SpyServer::ReadKey() {
  if (!KeyReady()) return {};
  SpyKey key = keys_.front();
  keys_.pop_front();
  return key;
}

int SpyServer::MsUntilSettled() const {
  int soonest = -1;
  const auto consider = [&soonest](long ms) {
    const int clamped = static_cast<int>(std::clamp(ms, 0L, 60'000L));
    if (soonest < 0 || clamped < soonest) soonest = clamped;
  };
  steady_clock::time_point now{};
  bool haveNow = false;
  for (const Spy& spy : spies_) {
    if (int ms = spy.decoder.MsUntilSettled(); ms >= 0) consider(ms);
    if (!spy.held) continue;
    if (!haveNow) now = now_(), haveNow = true;
    consider(static_cast<long>(
        std::chrono::ceil<std::chrono::milliseconds>(spy.nextFrame - now).count()));
  }
  return soonest;
}

bool SpyServer::Send(Spy& spy, const std::string& frame) {
  spy.pending += frame;
  return Flush(spy);
}

bool SpyServer::Flush(Spy& spy) {
  while (!spy.pending.empty()) {
    ssize_t n = ::send(spy.fd.fd(), spy.pending.data(), spy.pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
      spy.pending.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;  // the spy is gone; its hang-up comes through Receive
  }
  WatchOutput(spy, !spy.pending.empty());
  return true;
}

void SpyServer::WatchOutput(Spy& spy, bool on) {
  if (spy.watchingOut == on) return;
  epoll_event watch{};
  watch.events = EPOLLIN | (on ? EPOLLOUT : 0u);
  watch.data.fd = spy.fd.fd();
  ::epoll_ctl(poll_.fd(), EPOLL_CTL_MOD, spy.fd.fd(), &watch);
  spy.watchingOut = on;
}

void SpyServer::Draw(const platform::Screen& screen, int bells) {
  // Asked before every block of a long output: with nobody attached it costs nothing, not even
  // the room for a snapshot of the screen.
  if (spies_.empty()) return;
  std::optional<ScreenCells> now;
  platform::TimeOnFirstUse clock([this] { return now_(); });
  for (Spy& spy : spies_) {
    if (!spy.attached) continue;
    spy.bells = std::min(spy.bells + bells, 255);
    const steady_clock::time_point time = clock();
    if (spy.shown && time < spy.nextFrame) {
      spy.held = spy.pending.empty();  // a stuck spy is woken for by its room to write
      continue;
    }
    spy.held = false;
    if (!spy.pending.empty()) {
      Flush(spy);
      if (!spy.pending.empty()) {
        spy.behind = true;  // stuck: it gets nothing more until it has taken what it has
        spy.nextFrame = time + kSpyFrameInterval;
        continue;
      }
    }
    if (!now) now = Snapshot(screen);
    const ScreenCells* before = spy.behind || !spy.shown ? nullptr : &*spy.shown;
    std::optional<Frame> frame = ScreenFrame(before, *now, spy.bells);
    if (!frame) continue;
    spy.shown = *now;
    spy.behind = false;
    spy.bells = 0;
    spy.nextFrame = time + kSpyFrameInterval;
    Send(spy, EncodeFrame(frame->type, frame->payload));
    if (!spy.pending.empty()) spy.behind = true;
  }
}

void SpyServer::Tell(int spy, std::string_view text) {
  for (Spy& each : spies_) {
    if (each.id == spy && each.attached) Send(each, EncodeFrame(kNoteFrame, text));
  }
}

int SpyServer::Attached() const {
  return static_cast<int>(
      std::count_if(spies_.begin(), spies_.end(), [](const Spy& spy) { return spy.attached; }));
}

void SpyServer::Drop(std::list<Spy>::iterator spy) {
  if (poll_) ::epoll_ctl(poll_.fd(), EPOLL_CTL_DEL, spy->fd.fd(), nullptr);
  spies_.erase(spy);
}

void SpyServer::Close(std::string_view endText) {
  for (Spy& spy : spies_) {
    if (!endText.empty()) Send(spy, EncodeFrame(kEndFrame, endText));
  }
  spies_.clear();
  keys_.clear();
  describe_ = nullptr;
  log_ = nullptr;
  if (listener_) {
    listener_.Reset();
    RemoveSocketNow();
  }
  poll_.Reset();
}

}  // namespace kavrin::spy
