// The sysop's keyboard as the kit reads it: PC key codes (key_decoder.h), read without
// waiting, and the descriptor to wait on in poll(). The real keyboard is the console
// terminal's (console_terminal.h); a headless door has none; tests use a fake.
#pragma once

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key can be read now (takes in what the terminal has sent, never waits).
  virtual bool KeyReady() = 0;
  // KeyReady, told what a poll() of PollDescriptor() found just now: when it found nothing to
  // read, the keyboard reads nothing (a key it holds, or one settled by time, still counts).
  virtual bool KeyReadyPolled(bool readable) {
    (void)readable;
    return KeyReady();
  }
  // The next key's PC code, 0 when none is waiting. Never waits.
  virtual int ReadKey() = 0;
  // The descriptor to wait on with poll() for keys; -1 when there is no local keyboard.
  virtual int PollDescriptor() const = 0;
  // The longest poll() wait before KeyReady() should be asked again, because a key is
  // settled by time alone (a lone Esc); -1 when nothing waits on time.
  virtual int PollTimeoutMs() const = 0;
};

// A door without a local keyboard (headless): never a key.
class NoKeyboard : public Keyboard {
 public:
  bool KeyReady() override { return false; }
  int ReadKey() override { return 0; }
  int PollDescriptor() const override { return -1; }
  int PollTimeoutMs() const override { return -1; }
};

}  // namespace platform
