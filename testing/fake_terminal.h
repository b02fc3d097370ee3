// A sysop's terminal for unit tests: nothing is drawn; it records what the kit asked of it
// (draws, hand-overs to a child and take-backs) and keeps a copy of the screen as last drawn.
#pragma once

#include "platform/console_terminal.h"
#include "platform/screen.h"

namespace testing_fakes {

class FakeTerminal : public platform::Terminal {
 public:
  bool Present() const override { return present; }
  void Draw(platform::Screen& screen) override {
    if (handedOver) return;
    ++draws;
    beeps += screen.TakeBeeps();
    screen.Save(drawn);
    screen.ClearChanges();
  }
  void HandOver() override {
    ++handOvers;
    handedOver = true;
  }
  void TakeBack(platform::Screen& screen) override {
    ++takeBacks;
    handedOver = false;
    screen.MarkAllChanged();
    Draw(screen);
  }
  int Descriptor() const override { return present ? descriptor : -1; }

  bool present = true;
  int descriptor = 2;  // what a child would get as its terminal
  bool handedOver = false;
  int draws = 0, handOvers = 0, takeBacks = 0, beeps = 0;
  platform::ScreenImage drawn{};
};

}  // namespace testing_fakes
