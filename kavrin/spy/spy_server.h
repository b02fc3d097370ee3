// The door's side of the spy: the node's listening socket, the spies connected to it, the
// screen each of them is sent and the keys they type. Nothing here ever waits: every socket
// is non-blocking, a spy that takes no more output keeps at most one frame pending and gets
// the whole screen once it has caught up, a spy is sent at most one frame each
// kSpyFrameInterval, and a spy that floods keys loses the surplus. The
// frames are spy_protocol.h's; which keys mean what is the kit core's.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "kavrin/spy/spy_protocol.h"
#include "platform/key_decoder.h"
#include "platform/screen.h"
#include "platform/system_calls.h"

namespace kavrin::spy {

// Connections at once (listings and spies); more are closed as they come.
inline constexpr int kMaxSpies = 64;
// The shortest time between two frames to one spy: a door that draws faster (a file shown at
// line speed) sends each spy the screen as it stands then, not every step between, so the
// spies cost the caller little however many watch.
inline constexpr std::chrono::milliseconds kSpyFrameInterval{40};
// What a spy that comes when kMaxSpies are attached is told, in an end frame, before it is shut.
inline constexpr const char* kSpiesFullText = "the node's spies are full";
// Keys waiting to be read; a spy's keys beyond these are dropped.
inline constexpr size_t kMaxQueuedKeys = 256;

// What the spies are told when the door ends.
inline constexpr std::string_view kSessionEnded = "the session ended";

enum class ListenOutcome {
  kListening,
  kNodeTaken,  // another door answers on the socket: this one runs without
  kFailed,     // no socket (a file that is not a socket, no permission, ...)
};

struct ListenResult {
  ListenOutcome outcome = ListenOutcome::kFailed;
  std::string message;  // for the sysop, when not listening
};

// One key from a spy: its PC code and the spy that typed it.
struct SpyKey {
  int code = 0;
  int spy = -1;
};

// A connection to the spy socket at `path`, non-blocking from the start, so a door whose
// queue of connections is full answers EAGAIN rather than holding the caller up. Not open on
// failure, with errno saying why (ECONNREFUSED: nobody listens there any more).
platform::UniqueFd ConnectSpySocket(const std::string& path);

class SpyServer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // What the listing tells of the session; node, program, caller and minutes left.
  using Describe = std::function<SpyInfo()>;
  // A line for the sysop's log (a refused connection).
  using Log = std::function<void(const std::string&)>;

  explicit SpyServer(uid_t owner = ::geteuid(), Clock now = std::chrono::steady_clock::now)
      : owner_(owner), now_(std::move(now)) {}
  ~SpyServer() { Close(kSessionEnded); }
  SpyServer(const SpyServer&) = delete;
  SpyServer& operator=(const SpyServer&) = delete;

  // Listens on `path` (mode 0600). A socket file already there is replaced only when a
  // connect to it is refused (a door that was killed); a file that is not a socket is left
  // alone. From here on the file is removed on every way out, also by a fatal signal.
  ListenResult Listen(const std::string& path, Describe describe, Log log);
  bool Listening() const { return listener_.IsOpen(); }
  const std::string& Path() const { return path_; }

  // The one descriptor to poll() for the spies: readable when a connection, a key or room
  // for pending output has come. -1 when not listening.
  int PollDescriptor() const { return poll_.fd(); }
  // Watches `fd` (the console's keys) in the same descriptor, replacing the one watched
  // before; -1 watches none. Reading it is its owner's business.
  void WatchAlso(int fd);
  // True once the descriptor watched with WatchAlso hung up (it is no longer watched).
  bool AlsoHungUp() const { return alsoHungUp_; }

  // Takes in whatever is ready, without waiting: connections, frames, room to write.
  void Service();
  bool KeyReady();
  // The next key (code 0 when none).
  SpyKey ReadKey();
  // Milliseconds until a spy's lone Esc is settled or a spy's held-back frame is due (the
  // next Draw sends it); -1 when none waits.
  int MsUntilSettled() const;

  // Brings every attached spy's screen up to `screen`, ringing `bells`: at once for a spy just
  // attached, else once its frame interval has passed since its last frame (until then the
  // changes and bells wait for a later Draw).
  void Draw(const platform::Screen& screen, int bells);
  // A note on one spy's screen.
  void Tell(int spy, std::string_view text);
  // Spies attached now (listings do not count).
  int Attached() const;

  // Tells every spy the session ended (`endText`, none when empty), closes them, stops
  // listening and removes the socket file if it is still this door's.
  void Close(std::string_view endText);

 private:
  struct Spy {
    int id = 0;
    platform::UniqueFd fd;
    bool attached = false;
    FrameReader in;
    platform::KeyDecoder decoder;
    std::chrono::steady_clock::time_point lastByte{};
    std::string pending;  // the part of a frame the socket has not taken yet
    bool behind = false;  // an update was left out: the whole screen goes next
    bool watchingOut = false;
    std::optional<ScreenCells> shown;                   // what the spy's screen shows
    std::chrono::steady_clock::time_point nextFrame{};  // no frame to it before this
    bool held = false;  // a Draw came before nextFrame: the next one after it is owed
    int bells = 0;      // bells not yet rung on its screen
  };

  void Accept();
  // Takes in what the spy sent; false when it is gone or speaks no spy's protocol.
  bool Receive(Spy& spy);
  bool TakeFrame(Spy& spy, const Frame& frame);
  // Sends a frame, or keeps what the socket did not take; false when the spy is gone.
  bool Send(Spy& spy, const std::string& frame);
  bool Flush(Spy& spy);
  void WatchOutput(Spy& spy, bool on);
  void Drop(std::list<Spy>::iterator spy);
  std::list<Spy>::iterator Find(int fd);

  uid_t owner_;
  Clock now_;
  Describe describe_;
  Log log_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::chrono::steady_clock::time_point started_{};
  platform::UniqueFd listener_;
  platform::UniqueFd poll_;
  int also_ = -1;
  bool alsoHungUp_ = false;
  int nextId_ = 1;
  std::list<Spy> spies_;
  std::deque<SpyKey> keys_;
};

}  // namespace kavrin::spy
