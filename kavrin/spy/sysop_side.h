// The sysop's side of a session as the kit sees it: the console and the spies together, as
// one terminal (the screen drawn on the console and sent to every spy) and one keyboard (the
// console's keys and every spy's, in the order they come). It remembers which of them typed
// the last key, so the kit can answer a key that needs the console on the spy that sent it.
// What the keys do is the kit core's; the console's own modes stay the console's.
#pragma once

#include <string_view>

#include "kavrin/spy/spy_server.h"
#include "platform/console_terminal.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace kavrin::spy {

class SysopSide : public platform::Terminal, public platform::Keyboard {
 public:
  // `drawFirst`: the screen drawn each time a key is asked for, as the console keyboard does.
  SysopSide(platform::Terminal& console, platform::Keyboard& consoleKeys, SpyServer& spies,
            platform::Screen* drawFirst = nullptr)
      : console_(console), consoleKeys_(consoleKeys), spies_(spies), screen_(drawFirst) {}

  // The terminal: the console's, with the spies drawn beside it.
  bool Present() const override { return console_.Present(); }
  void Draw(platform::Screen& screen) override;
  void HandOver() override { console_.HandOver(); }
  void TakeBack(platform::Screen& screen) override;
  int Descriptor() const override { return console_.Descriptor(); }

  // The keyboard: the console's keys first, then the spies'.
  bool KeyReady() override;
  // Not readable: neither the spies' sockets nor the console's descriptor (which the spies'
  // descriptor also watches) are looked at.
  bool KeyReadyPolled(bool readable) override;
  int ReadKey() override;
  // The console's descriptor while no spy socket listens; else the spies' one descriptor,
  // which also watches the console's.
  int PollDescriptor() const override;
  int PollTimeoutMs() const override;

  SpyServer& spies() { return spies_; }
  // True when the last key read came from a spy.
  bool LastKeyFromSpy() const { return lastSpy_ >= 0; }
  // A note on the screen of the spy that typed the last key.
  void TellLastSpy(std::string_view text);
  // While on and no key source is left (no console, or it hung up, and no spy attached),
  // Esc is read, so a chat does not wait for a sysop who is no longer there.
  void EndWhenAlone(bool on);

 private:
  // True when an Esc is to be read for a sysop who is gone.
  bool EndKey() const;
  // Takes in what the spies sent and follows the console's descriptor.
  void Service();

  platform::Terminal& console_;
  platform::Keyboard& consoleKeys_;
  SpyServer& spies_;
  platform::Screen* screen_;
  int lastSpy_ = -1;
  bool endWhenAlone_ = false;
};

}  // namespace kavrin::spy
