// Helpers shared by the kit core's unit tests: a kit on fakes with a caller on line, time
// left and the door started at 10:00.
#pragma once

#include <string>

#include "kavrin/base/kit.h"
#include "testing/kit_fixture.h"

namespace kavrin::core_test {

struct CoreFixture : testing_fakes::KitFixture {
  CoreFixture() {
    Session& s = kit.session;
    s.DoorName = "Nestora";
    s.BbsName = "Test BBS";
    s.NodeNumber = 1;
    s.BaudRate = "19200";
    s.EntryTimeLeft = 60;
    s.TimeLeft = 60;
    s.DoorStartMinute = 600;
    s.LogonMinute = 590;
    s.DropFileType = kChainTxt;  // a kind that writes nothing back
    clock.Set(10, 0, 0);
    kit.comm.carrierEvent().On();
    kit.OnCarrierLost = [this] {
      carrierLosses++;
      throw ProgramEnd{99};
    };
  }

  // Runs `body`; the exit code when it ended the program, -1 when it returned.
  template <typename Body>
  int Ends(Body body) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      return end.exitCode;
    }
    return -1;
  }

  bool Sent(const std::string& text) const {
    return line.connection.sent.find(text) != std::string::npos;
  }

  // True when `text` stands on one of the local screen's rows.
  bool LocalScreenHas(const std::string& text) const {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      if (LocalRow(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  int carrierLosses = 0;
};

}  // namespace kavrin::core_test
