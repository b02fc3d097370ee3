// A caller's line for unit tests: it records every byte sent, lets a test feed bytes as the
// caller would type them, stop reading, and drop the carrier (at once or part way through a
// send), and counts opens, closes and hand-overs. All lines of one FakeLineProvider share one
// connection, so a port that is closed and opened again still reaches the same caller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/comm/line.h"

namespace testing_fakes {

// The connection behind the fake lines.
struct FakeConnection {
  std::string sent;      // every byte that reached the caller, in order
  std::string incoming;  // bytes the caller sent that no line has polled yet
  bool carrier = true;
  long dropAfter = -1;  // the carrier drops after this many more bytes sent (-1: never)
  long room = -1;       // bytes the caller takes before it stops reading (-1: no limit);
                        // what it does not take waits on the line
  // Set: a look at the line also watches the descriptor asked for (the sysop's keys) and finds
  // it readable or not; unset: the line cannot, as a line whose look is no poll().
  std::optional<bool> alsoReadable;
  int closes = 0;
  int handOvers = 0;
  int takeBacks = 0;
  kavrin::comm::LineDescriptors descriptors{40, 41};  // what HandOver gives
  // Runs after every send: a test's caller answering what it was sent.
  std::function<void(FakeConnection&, std::string_view sentNow)> onSend;

  void Feed(std::string_view bytes) { incoming.append(bytes); }
  void DropCarrier() { carrier = false; }
};

class FakeLine : public kavrin::comm::Line {
 public:
  explicit FakeLine(FakeConnection& connection) : connection_(connection) {}
  ~FakeLine() override { Close(); }

  size_t Poll() override {
    received_.Incoming().append(connection_.incoming);
    connection_.incoming.clear();
    return received_.Waiting();
  }
  size_t PollWatching(kavrin::comm::AlsoWatched& also) override {
    also.seen = also.fd >= 0 && connection_.alsoReadable.has_value();
    if (also.seen) also.readable = *connection_.alsoReadable;
    return Poll();
  }
  int ReadByte() override { return received_.ReadByte(); }
  void FlushInput() override {
    Poll();
    received_.Clear();
  }
  bool Send(std::string_view bytes) override {
    if (!connection_.carrier) return false;
    unsent_.append(bytes);
    SendUnsent();
    if (connection_.onSend) connection_.onSend(connection_, bytes);
    return connection_.carrier;
  }
  size_t SendUnsent() override {
    size_t taken = 0;
    while (taken < unsent_.size() && connection_.carrier && connection_.room != 0) {
      if (connection_.dropAfter == 0) {
        connection_.carrier = false;
        break;
      }
      connection_.sent.push_back(unsent_[taken++]);
      if (connection_.dropAfter > 0) --connection_.dropAfter;
      if (connection_.room > 0) --connection_.room;
    }
    unsent_.erase(0, taken);
    return taken;
  }
  size_t Unsent() const override { return unsent_.size(); }
  void DropUnsent() override { unsent_.clear(); }
  int SendDescriptor() const override { return -1; }
  bool CarrierLost() override { return !connection_.carrier; }
  int WaitDescriptor() const override { return -1; }
  kavrin::comm::LineDescriptors HandOver() override {
    ++connection_.handOvers;
    return connection_.descriptors;
  }
  void TakeBack() override { ++connection_.takeBacks; }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    ++connection_.closes;
  }

 private:
  FakeConnection& connection_;
  kavrin::comm::ReceiveBuffer received_;
  std::string unsent_;
  bool closed_ = false;
};

// Opens fake lines on one connection and records how each open was asked for.
class FakeLineProvider : public kavrin::comm::LineProvider {
 public:
  struct Open {
    bool fossil;
    kavrin::comm::LineSettings settings;
    int inheritedFd = -1;  // the descriptor an inherited open named
    kavrin::comm::SocketSpeaks speaks = kavrin::comm::SocketSpeaks::kTelnet;
  };

  FakeConnection connection;
  bool directUsable = true;     // false: the device cannot be opened
  bool fossilUsable = true;     // false: standard input and output are not usable
  bool inheritedUsable = true;  // false: the descriptor the BBS named is not open
  std::vector<Open> opens;

  std::unique_ptr<kavrin::comm::Line> OpenDirect(const kavrin::comm::LineSettings& settings,
                                                 std::string& error) override {
    opens.push_back({false, settings});
    if (!directUsable) {
      error = "open /dev/ttyS0: No such file or directory";
      return nullptr;
    }
    return std::make_unique<FakeLine>(connection);
  }
  std::unique_ptr<kavrin::comm::Line> OpenFossil(const kavrin::comm::LineSettings& settings,
                                                 std::string& error) override {
    opens.push_back({true, settings});
    if (!fossilUsable) {
      error = "standard input is not open";
      return nullptr;
    }
    return std::make_unique<FakeLine>(connection);
  }
  std::unique_ptr<kavrin::comm::Line> OpenInherited(int fd, kavrin::comm::SocketSpeaks speaks,
                                                    const kavrin::comm::LineSettings& settings,
                                                    std::string& error) override {
    opens.push_back({false, settings, fd, speaks});
    if (!inheritedUsable) {
      error = "descriptor " + std::to_string(fd) + " is not open";
      return nullptr;
    }
    return std::make_unique<FakeLine>(connection);
  }
};

}  // namespace testing_fakes
