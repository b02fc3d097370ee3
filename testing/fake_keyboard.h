// A keyboard for unit tests: the test queues PC key codes, the kit reads them one by one
// without waiting. It counts how often it was asked, so a test can see that a loop polled.
#pragma once

#include <deque>
#include <initializer_list>

#include "platform/keyboard.h"

namespace testing_fakes {

class FakeKeyboard : public platform::Keyboard {
 public:
  // Queues keys (text bytes, 27, or extended codes such as platform::kKeyF10).
  void Press(int key) { keys.push_back(key); }
  void Press(std::initializer_list<int> codes) {
    for (int key : codes) keys.push_back(key);
  }

  bool KeyReady() override {
    ++readyChecks;
    return !keys.empty();
  }
  // The queued keys count as still in the terminal: a poll that found nothing shows none.
  bool KeyReadyPolled(bool readable) override {
    ++polledChecks;
    return readable && !keys.empty();
  }
  int ReadKey() override {
    if (keys.empty()) return 0;
    int key = keys.front();
    keys.pop_front();
    return key;
  }
  int PollDescriptor() const override { return descriptor; }
  int PollTimeoutMs() const override { return -1; }

  std::deque<int> keys;
  int descriptor = -1;  // what PollDescriptor gives
  int readyChecks = 0;
  int polledChecks = 0;  // KeyReadyPolled's
};

}  // namespace testing_fakes
