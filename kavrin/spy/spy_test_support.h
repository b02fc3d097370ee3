// Helpers shared by the spy's unit tests: a scratch directory under TMPDIR, a spy that talks
// to a real socket, and a keyboard with a real descriptor for the console.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kavrin/spy/spy_protocol.h"
#include "kavrin/spy/spy_server.h"
#include "platform/keyboard.h"
#include "platform/system_calls.h"

namespace kavrin::spy::test {

class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "nestora-spy-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// kavrin-spy's end of a connection, driven by the test.
class TestSpy {
 public:
  explicit TestSpy(const std::string& path) : fd_(ConnectSpySocket(path)) {}

  bool Connected() const { return fd_.IsOpen(); }
  int fd() const { return fd_.fd(); }
  void Send(char type, std::string_view payload) {
    ASSERT_TRUE(platform::WriteAll(fd_.fd(), EncodeFrame(type, payload)));
  }
  void Attach(std::string_view keys = kUtf8Keys) { Send(kAttachFrame, keys); }
  // The frames that have come; with `wait`, waits up to a second for the first byte.
  std::vector<Frame> Take(bool wait = true) {
    pollfd watch{fd_.fd(), POLLIN, 0};
    if (::poll(&watch, 1, wait ? 1000 : 0) > 0) {
      char buffer[65536];
      ssize_t got;
      while ((got = ::recv(fd_.fd(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        reader_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
      }
      closed_ = got == 0;
    }
    std::vector<Frame> frames;
    while (std::optional<Frame> frame = reader_.Next()) frames.push_back(*frame);
    return frames;
  }
  // True once the door closed the connection (seen by Take).
  bool Closed() const { return closed_; }
  void Close() { fd_.Reset(); }

 private:
  platform::UniqueFd fd_;
  FrameReader reader_;
  bool closed_ = false;
};

// A console keyboard whose descriptor is the read end of a pipe the test writes to.
class PipeKeyboard : public platform::Keyboard {
 public:
  PipeKeyboard() {
    std::optional<platform::PipePair> pair = platform::MakePipe();
    EXPECT_TRUE(pair);
    if (pair) pipe_ = std::move(*pair);
  }
  bool KeyReady() override { return !keys.empty(); }
  int ReadKey() override {
    if (keys.empty()) return 0;
    int key = keys.front();
    keys.erase(keys.begin());
    return key;
  }
  int PollDescriptor() const override { return pipe_.read.fd(); }
  int PollTimeoutMs() const override { return -1; }

  // The console's terminal hangs up: its descriptor reports a hang-up from now on.
  void HangUp() { pipe_.write.Reset(); }

  std::vector<int> keys;

 private:
  platform::PipePair pipe_;
};

}  // namespace kavrin::spy::test
