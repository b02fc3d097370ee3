// The carrier-loss event: the line raises it when it finds the carrier gone while checking
// for received bytes or sending; the kit core takes it at its next safe step and runs
// CarrierLost. Answering it is the core's business; this is only the flag and its switch.
#pragma once

namespace kavrin::comm {

class CarrierEvent {
 public:
  // Switches the event on (DoorStart after CommOpen, CheckTime after a reopen with carrier).
  void On() { on_ = true; }
  // Switches it off and forgets a raise not yet taken (CheckTime before it closes the port).
  void Off() {
    on_ = false;
    raised_ = false;
  }
  bool IsOn() const { return on_; }

  // Notes a loss of carrier; nothing happens while the event is off.
  void Raise() {
    if (on_) raised_ = true;
  }
  // True once for each raise: the core then runs CarrierLost.
  bool Take() {
    bool was = raised_;
    raised_ = false;
    return was;
  }
  bool Raised() const { return raised_; }

 private:
  bool on_ = false;
  bool raised_ = false;
};

}  // namespace kavrin::comm
