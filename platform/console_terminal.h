// The sysop's monitor and keyboard: the terminal on which the Screen is drawn and from which
// the local keys come. It is the device named by KAVRIN_CONSOLE, else the controlling
// terminal unless that is the caller's line; otherwise the door runs headless (nothing drawn,
// no keys). It owns the terminal's modes and gives them back on every way out
// (terminal_restore.h covers signals). What the cells mean is the Screen's business.
#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/screen_painter.h"
#include "platform/system_calls.h"

namespace platform {

// The sysop's monitor as the kit uses it.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // False when headless: nothing is drawn and there are no local keys.
  virtual bool Present() const = 0;
  // Shows the screen's changed cells, cursor and bells; does nothing while handed over.
  virtual void Draw(Screen& screen) = 0;
  // Gives the terminal to a child program (the sysop's shell, the transfer program): normal
  // modes as the sysop had them, colours reset, cursor shown, cleared.
  virtual void HandOver() = 0;
  // Takes it back after the child: raw mode again and the whole screen drawn anew.
  virtual void TakeBack(Screen& screen) = 0;
  // The terminal's descriptor, for a child's standard input and output while handed over;
  // -1 when headless.
  virtual int Descriptor() const = 0;
};

class ConsoleTerminal : public Terminal {
 public:
  // Finds the sysop's terminal as the header says, KAVRIN_CONSOLE and the locale taken from
  // env. `callerLineFd` is the descriptor of the caller's line (-1 in a local session); a
  // terminal that is that line is never used.
  static std::unique_ptr<ConsoleTerminal> Open(int callerLineFd, const Environment& env);
  // Uses `fd` (already open, a terminal) as the sysop's terminal.
  ConsoleTerminal(UniqueFd fd, bool utf8);
  // A headless console; `reason` says why there is no terminal.
  explicit ConsoleTerminal(std::string reason);
  ~ConsoleTerminal() override;
  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  bool Present() const override { return fd_.IsOpen() && !broken_; }
  void Draw(Screen& screen) override;
  void HandOver() override;
  void TakeBack(Screen& screen) override;
  int Descriptor() const override { return fd_.fd(); }

  // Why the console is headless ("" when it is not).
  const std::string& HeadlessReason() const { return reason_; }
  // The descriptor keys are read from now: -1 when headless, broken or handed over.
  int InputDescriptor() const { return Present() && !handedOver_ ? fd_.fd() : -1; }
  bool Utf8() const { return utf8_; }
  // Gives the terminal back as it was found (also done by the destructor); idempotent.
  void Restore();
  // A caller's line opened after the console (one a drop file names): when it is this
  // terminal, the terminal is given back and the door goes on headless. True when it did.
  bool LeaveIfCallersLine(int callerLineFd);

 private:
  void EnterRaw();
  void Send(std::string_view bytes);

  UniqueFd fd_;
  bool utf8_ = false;
  bool broken_ = false;
  bool handedOver_ = false;
  bool restored_ = false;
  termios saved_{};
  ScreenPainter painter_{false};
  std::string reason_;
};

// The console terminal's keyboard: raw bytes decoded to PC key codes, a lone Esc settled by
// the time since its last byte. Given the screen, it draws it on the terminal each time it
// is asked for a key, so whatever the kit wrote shows before it waits for the sysop.
class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(ConsoleTerminal& terminal, Screen* drawFirst = nullptr)
      : terminal_(terminal), screen_(drawFirst), decoder_(terminal.Utf8()) {}

  bool KeyReady() override;
  bool KeyReadyPolled(bool readable) override;
  int ReadKey() override;
  int PollDescriptor() const override { return terminal_.InputDescriptor(); }
  int PollTimeoutMs() const override { return decoder_.MsUntilSettled(); }

 private:
  // `read`: the terminal may have bytes (false: a poll just found none).
  void Take(bool read = true);

  ConsoleTerminal& terminal_;
  Screen* screen_;
  KeyDecoder decoder_;
  std::chrono::steady_clock::time_point lastByte_{};
};

// A clock that draws the screen on the terminal before every wait, so a text written before a
// pause (WaitSeconds) is seen during the pause. Time itself comes from the wrapped clock.
class DrawingClock : public Clock {
 public:
  DrawingClock(Clock& clock, Terminal& terminal, Screen& screen)
      : clock_(clock), terminal_(terminal), screen_(screen) {}
  WallTime Now() override { return clock_.Now(); }
  void Sleep(std::chrono::milliseconds duration) override {
    terminal_.Draw(screen_);
    clock_.Sleep(duration);
  }

 private:
  Clock& clock_;
  Terminal& terminal_;
  Screen& screen_;
};

}  // namespace platform
