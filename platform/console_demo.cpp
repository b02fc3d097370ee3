// console_demo: draws a known screen on the sysop's terminal (KAVRIN_CONSOLE or the
// controlling terminal) and shows the PC code of every key pressed, so that the drawing, the
// keyboard and the restoring of the terminal can be checked from outside.
//
//   console_demo normal   q ends it normally
//   console_demo error    q raises an error that unwinds to main
//   console_demo abort    q raises an error nobody catches (the program aborts)
//   console_demo signal   runs until a signal ends it
// In every mode h hands the terminal over (as to the sysop's shell) until a line is typed.
// A second argument "caller-stdin" makes standard input the caller's line, so a controlling
// terminal on it is not used. With CONSOLE_DEMO_DUMP set, every drawing also writes the
// screen's 2000 cells (character, attribute) to that file.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/ansi_console.h"
#include "platform/console_terminal.h"
#include "platform/file.h"
#include "platform/screen.h"
#include "platform/system_calls.h"

namespace {

using enum platform::PcColour;
using platform::AnsiConsole;
using platform::ConsoleTerminal;
using platform::Screen;

// A picture in the console's own language: colours, blink, reverse, code page 437 blocks and
// box lines, then a status line written straight into the cells.
void DrawPicture(Screen& screen, AnsiConsole& console) {
  console.Write("\x1b[2J");
  console.Write("\x1b[1;1H\x1b[0;1;37;44mNESTORA CONSOLE\x1b[0m");
  console.Write("\x1b[3;1H\x1b[0;31mred \x1b[1;32mbright green \x1b[0;5;33;41mblinking\x1b[0m");
  console.Write(
      "\x1b[5;1H\x1b[0;36m\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA\xDB\xB2\xB1\xB0\xBA\r\n"
      "\xC8\xCD\xCD\xCD\xCD\xBC\x1b[0m");
  console.Write("\x1b[9;1H\x1b[7mreverse\x1b[0m \x03\x04\x05\x06 \x18\x19\x1A\x1B");
  for (int col = 1; col <= platform::kScreenCols; ++col) {
    screen.Put(24, col, ' ', platform::Attribute(kBlack, kWhite));
    screen.Put(25, col, ' ', platform::Attribute(kBlack, kWhite));
  }
  const char* status = "STATUS LINE";
  for (int i = 0; status[i]; ++i) {
    screen.Put(24, 1 + i, static_cast<uint8_t>(status[i]), platform::Attribute(kYellow, kRed));
  }
  console.Write("\x1b[11;1H\x1b[0mkeys:");
}

// Shows the screen and, when asked, leaves a copy of its cells for the test to compare.
void Show(ConsoleTerminal& terminal, Screen& screen, const std::string& dump) {
  terminal.Draw(screen);
  if (dump.empty()) return;
  platform::ScreenImage image{};
  screen.Save(image);
  std::string cells;
  for (uint16_t cell : image) {
    cells += static_cast<char>(cell & 0xFF);
    cells += static_cast<char>(cell >> 8);
  }
  std::string work = dump + ".work";
  try {
    platform::File file = platform::File::Open(work, platform::OpenMode::kCreate);
    file.WriteAll(cells);
    file.Close();
    std::rename(work.c_str(), dump.c_str());
  } catch (const platform::RunTimeError&) {
    // no copy this time: the test waiting for one says so
  }
}

// A child's turn at the terminal: cooked mode, a line read, then the door takes it back.
void HandOverUntilLine(ConsoleTerminal& terminal, Screen& screen, AnsiConsole& console) {
  terminal.HandOver();
  const char note[] = "HANDED OVER\r\n";
  if (!platform::WriteAll(terminal.Descriptor(), note)) return;
  char line[256];
  platform::ReadSome(terminal.Descriptor(), line, sizeof line);
  terminal.TakeBack(screen);
  console.Write("\x1b[13;1HTAKEN BACK");
}

int Run(const std::string& mode, int callerLineFd, const platform::Environment& env) {
  auto terminal = ConsoleTerminal::Open(callerLineFd, env);
  const std::string dump = platform::EnvironmentValue(env, "CONSOLE_DEMO_DUMP", "");
  if (!terminal->Present()) {
    std::fprintf(stderr, "console_demo: headless: %s\n", terminal->HeadlessReason().c_str());
    return 2;
  }
  Screen screen;
  AnsiConsole console(screen);
  platform::TerminalKeyboard keyboard(*terminal, &screen);
  DrawPicture(screen, console);
  Show(*terminal, screen, dump);

  for (;;) {
    pollfd p{keyboard.PollDescriptor(), POLLIN, 0};
    int timeout = keyboard.PollTimeoutMs();
    ::poll(&p, 1, timeout < 0 ? 1000 : timeout);
    while (keyboard.KeyReady()) {
      int key = keyboard.ReadKey();
      char text[16];
      std::snprintf(text, sizeof text, " %04X", static_cast<unsigned>(key));
      console.Write(text);
      if (key == 'h') {
        Show(*terminal, screen, dump);
        HandOverUntilLine(*terminal, screen, console);
      } else if (key == 'q' && mode != "signal") {
        Show(*terminal, screen, dump);
        if (mode == "error") throw std::runtime_error("a failure on purpose");
        if (mode == "abort") std::terminate();
        return 0;
      }
    }
    Show(*terminal, screen, dump);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "normal";
  int callerLineFd = argc > 2 && std::strcmp(argv[2], "caller-stdin") == 0 ? 0 : -1;
  try {
    return Run(mode, callerLineFd, platform::ProcessEnvironment());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "console_demo: %s\n", e.what());
    return 1;
  }
}
