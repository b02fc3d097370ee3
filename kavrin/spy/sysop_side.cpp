#include "kavrin/spy/sysop_side.h"

#include "platform/key_decoder.h"

namespace kavrin::spy {

void SysopSide::Draw(platform::Screen& screen) {
  // The console takes the bells it sounds from the screen; the spies ring the same ones.
  const int bells = screen.TakeBeeps();
  if (spies_.Listening()) spies_.Draw(screen, bells);
  // TakeBeeps above emptied the count, so it is put back for the console to ring.
  for (int i = 0; i < bells; ++i) screen.Beep();
  console_.Draw(screen);
}

void SysopSide::TakeBack(platform::Screen& screen) {
  console_.TakeBack(screen);
  Service();  // what the spies sent meanwhile, and the console's descriptor watched again
}

void SysopSide::Service() {
  if (!spies_.Listening()) return;
  spies_.WatchAlso(consoleKeys_.PollDescriptor());
  spies_.Service();
}

bool SysopSide::EndKey() const {
  if (!endWhenAlone_) return false;
  const bool console = console_.Present() && !spies_.AlsoHungUp();
  return !console && spies_.Attached() == 0;
}

bool SysopSide::KeyReady() { return KeyReadyPolled(true); }

bool SysopSide::KeyReadyPolled(bool readable) {
  if (screen_) Draw(*screen_);
  if (readable) {
    Service();
  } else if (spies_.Listening()) {
    // Nothing waits in the spies' descriptor; that it watches the console's is kept up all the
    // same (no system call while the console's stays the same).
    spies_.WatchAlso(consoleKeys_.PollDescriptor());
  }
  return EndKey() || consoleKeys_.KeyReadyPolled(readable) || spies_.KeyReady();
}

int SysopSide::ReadKey() {
  Service();
  if (EndKey()) {
    lastSpy_ = -1;
    return platform::kKeyEsc;
  }
  if (consoleKeys_.KeyReady()) {
    lastSpy_ = -1;
    return consoleKeys_.ReadKey();
  }
  const SpyKey key = spies_.ReadKey();
  // A code of 0 is no key, so it leaves the source of the last real key as it was.
  if (key.code != 0) lastSpy_ = key.spy;
  return key.code;
}

int SysopSide::PollDescriptor() const {
  return spies_.Listening() ? spies_.PollDescriptor() : consoleKeys_.PollDescriptor();
}

int SysopSide::PollTimeoutMs() const {
  const int console = consoleKeys_.PollTimeoutMs();
  const int spies = spies_.MsUntilSettled();
  // A negative timeout sets no limit, so a plain minimum would be wrong: -1 and 40 must give 40.
  if (console < 0) return spies;
  if (spies < 0) return console;
  return console < spies ? console : spies;
}

void SysopSide::TellLastSpy(std::string_view text) {
  if (lastSpy_ >= 0) spies_.Tell(lastSpy_, text);
}

void SysopSide::EndWhenAlone(bool on) { endWhenAlone_ = on; }

}  // namespace kavrin::spy
