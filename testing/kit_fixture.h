// A kit wired to fakes for unit tests: a fake clock, an in-memory local screen with its ANSI
// console, a fake sysop's terminal and keyboard, a fake caller's line (open, with carrier)
// and a fake process runner. Tests set the session's fields and read what the caller
// received from `line.connection.sent`.
#pragma once

#include <string>

#include "kavrin/base/kit.h"
#include "kavrin/comm/child_exit.h"
#include "kavrin/comm/comm.h"
#include "platform/ansi_console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "testing/fake_clock.h"
#include "testing/fake_keyboard.h"
#include "testing/fake_line.h"
#include "testing/fake_process_runner.h"
#include "testing/fake_terminal.h"

namespace testing_fakes {

struct KitFixture {
  KitFixture()
      : console(screen),
        comm(line),
        child(runner),
        kit({.clock = clock,
             .screen = screen,
             .console = console,
             .terminal = terminal,
             .keyboard = keyboard,
             .comm = comm,
             .child = child}) {
    clock.Set(10, 0, 0);
    comm.CommOpen(1);
    kit.session.CursorRow = 1;
    kit.session.CursorCol = 1;
    kit.session.AnsiEnabled = -1;
    kit.session.ColorEnabled = -1;
    kit.session.LocalDisplay = -1;
  }

  // The fixture's services with the sysop's keys from `keys` instead, for a second kit.
  kavrin::KitServices ServicesWith(platform::Keyboard& keys) {
    return {.clock = clock,
            .screen = screen,
            .console = console,
            .terminal = terminal,
            .keyboard = keys,
            .comm = comm,
            .child = child};
  }

  // What the caller received since the last call.
  std::string TakeSent() {
    std::string sent = line.connection.sent;
    line.connection.sent.clear();
    return sent;
  }

  // Row `row` of the local screen as text.
  std::string LocalRow(int row) const {
    std::string text;
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      text += static_cast<char>(screen.At(row, col).ch);
    }
    return text;
  }

  FakeClock clock;
  platform::Screen screen;
  platform::AnsiConsole console;
  FakeTerminal terminal;
  FakeKeyboard keyboard;
  FakeLineProvider line;
  kavrin::comm::Comm comm;
  FakeProcessRunner runner;
  kavrin::comm::ChildExit child;
  kavrin::Kit kit;
};

}  // namespace testing_fakes
