#include "kavrin/core/door_input.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "kavrin/comm/hangup_signal.h"
#include "kavrin/core/check_time.h"
#include "kavrin/core/session_end.h"
#include "kavrin/display/caller_output.h"
#include "kavrin/display/local_services.h"

namespace kavrin {

namespace {

bool IsText(int code) { return code >= 32 && code <= 127; }

// The answer being typed: the current line and the lines finished by word wrap.
struct Answer {
  std::array<std::string, kMaxWrappedLines> lines;
  int count = 0;
  size_t FinishedLength() const {
    size_t sum = 0;
    for (int i = 0; i < count; ++i) sum += lines[static_cast<size_t>(i)].size();
    return sum;
  }
};

// Milliseconds until the clock's next whole second.
int MsToNextSecond(Kit& kit) { return 1000 - kit.clock.Now().millisecond; }

void Backspace(Kit& kit, Answer& answer, int startColumn) {
  Session& s = kit.session;
  if (!s.LastInput.empty()) {
    if (s.LocalDisplay == -1) LocalBackspace(kit.screen);
    if (s.LocalMode == 0) kit.SendToCaller("\b \b");
    s.LastInput.pop_back();
    if (s.CursorCol > 1) {
      --s.CursorCol;
    } else if (s.CursorRow > 1) {
      --s.CursorRow;
      s.CursorCol = platform::kScreenCols;
    }
    kit.screen.SetCursor(s.CursorRow, s.CursorCol);
  }
  if (s.LastInput.empty() && answer.count > 0) {
    --answer.count;
    s.LastInput = answer.lines[static_cast<size_t>(answer.count)];
    if (s.CursorRow > 1) --s.CursorRow;
    int length = static_cast<int>(s.LastInput.size());
    s.CursorCol = static_cast<int16_t>(answer.count == 0 ? startColumn + length : length + 1);
    PrintAt(kit, "",
            {.foreground = platform::PcColour::kBlack, .row = s.CursorRow, .column = s.CursorCol});
  }
}

// Moves the word being typed to a new line when the echo has reached column 80.
void WordWrap(Kit& kit, Answer& answer, const PrintOptions& echo) {
  Session& s = kit.session;
  if (s.CursorCol < platform::kScreenCols || answer.count >= kMaxWrappedLines) return;
  size_t blank = s.LastInput.rfind(' ');
  if (blank == std::string::npos) return;
  answer.lines[static_cast<size_t>(answer.count++)] = s.LastInput.substr(0, blank + 1);
  std::string word = s.LastInput.substr(blank + 1);
  s.LastInput = word;
  s.CursorCol = static_cast<int16_t>(platform::kScreenCols - static_cast<int>(word.size()));
  if (s.CursorCol < 1) s.CursorCol = 1;
  s.LiteralText = 1;
  PrintAt(kit, std::string(word.size(), ' '), echo);
  NewLines(kit, 1);
  s.LiteralText = 1;
  PrintAt(kit, word, echo);
}

// The status line drawn again once at each half minute of the clock.
void RefreshEveryHalfMinute(Kit& kit, bool& refreshed) {
  if (SecondsOfDay(kit) % 30 != 0) {
    refreshed = false;
    return;
  }
  if (!refreshed) StatusLine(kit);
  refreshed = true;
}

// The caller's next key, 0 when none came; a lost carrier ends the session here.
int ReadCallerKey(Kit& kit) {
  int key = 0;
  if (kit.session.LocalMode == 0) {
    // The read's look at the line stands for the carrier's check that follows it.
    key = kit.comm.CommReadChar();
    if (kit.comm.CommCarrierLost() != 0) CarrierLost(kit);
  } else if (comm::HangupSignalled()) {
    CarrierLost(kit);
  }
  kit.AnswerCarrierEvent();
  return key;
}

// The character a key types, if any. A UTF-8 caller's letters arrive decoded to their code page
// 437 bytes from 128 up: text too, where such a byte from a code page 437 caller is ignored.
std::optional<char> TypedText(Kit& kit, int key, bool local) {
  if (IsText(key) ||
      (!local && key >= 128 && kit.comm.callerCharset() == comm::CallerCharset::kUtf8)) {
    return static_cast<char>(key);
  }
  return std::nullopt;
}

// What a key did to the input.
enum class Step { kGoOn, kFinish, kReturn };

// Adds a typed character to the answer, echoed and word-wrapped; true when the answer is full
// and the input ends there.
bool Type(Kit& kit, Answer& answer, const DoorInputOptions& o, const PrintOptions& echo,
          char typed) {
  Session& s = kit.session;
  s.LastKeyTime = SecondsOfDay(kit);
  if (!o.allowed.empty() && o.allowed.find(typed) == std::string_view::npos) return false;
  const size_t length = s.LastInput.size() + answer.FinishedLength();
  if (o.maxLength > 0 && length >= static_cast<size_t>(o.maxLength)) return false;
  // The echo is written as typed, never read for colour codes; a key read blind writes
  // nothing, so the next text keeps its codes.
  if (o.echo) {
    s.LiteralText = 1;
    PrintAt(kit, std::string_view(&typed, 1), echo);
  }
  s.LastInput += typed;
  WordWrap(kit, answer, echo);
  return o.maxLength > 0 && o.returnWhenFull &&
         s.LastInput.size() + answer.FinishedLength() >= static_cast<size_t>(o.maxLength);
}

// Enter or a full answer: the new line after it, and the lines word wrap finished put back in
// front of the last one.
void FinishAnswer(Kit& kit, const Answer& answer) {
  Session& s = kit.session;
  if (s.SkipInputNewLine == 1) {
    s.SkipInputNewLine = 0;
  } else {
    NewLines(kit, 1);
  }
  if (answer.count > 0) {
    std::string joined;
    for (int i = 0; i < answer.count; ++i) joined += answer.lines[static_cast<size_t>(i)];
    s.LastInput = joined + s.LastInput;
  }
}

}  // namespace

InputEnd DoorInput(Kit& kit, const DoorInputOptions& o) {
  Session& s = kit.session;
  kit.screen.SetCursorVisible(true);
  s.LastInput.clear();
  s.LastKeyTime = SecondsOfDay(kit);
  const int32_t start = s.LastKeyTime;
  const int32_t limit = std::abs(o.timeLimit);
  const int startColumn = s.CursorCol;
  Answer answer;
  bool refreshed = false;
  if (o.placePrompt) {
    PrintAt(kit, o.prompt,
            {.foreground = o.promptColour,
             .background = o.promptBackground,
             .row = o.promptRow,
             .column = o.promptColumn,
             .codes = true});
  }
  const PrintOptions echo{.foreground = o.echoColour, .background = o.echoBackground};

  // One key of each side a pass, the caller's first, each taken whole before the next is read:
  // a key that ends the input leaves the other side's key waiting for what comes next.
  auto take = [&](int key, bool local) {
    if (key == platform::kKeyBackspace) Backspace(kit, answer, startColumn);
    if (key == platform::kKeyEnter) return Step::kFinish;
    std::optional<char> typed = TypedText(kit, key, local);
    if (typed && Type(kit, answer, o, echo, *typed)) return Step::kFinish;
    if (local) {
      s.LastKeyTime = SecondsOfDay(kit);
      if (kit.OnSysopKey && kit.OnSysopKey(key)) return Step::kReturn;
    }
    return Step::kGoOn;
  };
  for (;;) {
    CheckTime(kit, s.LastKeyTime);
    RefreshEveryHalfMinute(kit, refreshed);
    const int remote = ReadCallerKey(kit);
    Step step = remote != 0 ? take(remote, false) : Step::kGoOn;
    int local = 0;
    if (step == Step::kGoOn && kit.LocalKeyReady()) {
      local = kit.ReadLocalKey();
      if (local != 0) step = take(local, true);
    }
    if (step == Step::kFinish) break;
    if (step == Step::kReturn) return InputEnd::kSysopKey;
    if (limit != 0 && platform::SecondsBetween(start, SecondsOfDay(kit)) > limit) {
      s.LastInput = "-1";
      return InputEnd::kTimedOut;
    }
    // Both sides were looked at in this pass: the wait looks at neither again before its poll.
    if (remote == 0 && local == 0) kit.WaitForInput(MsToNextSecond(kit), /*justLooked=*/true);
  }
  FinishAnswer(kit, answer);
  return InputEnd::kAnswered;
}

void DropInputUntilQuiet(Kit& kit, long quietMs, long mostMs) {
  if (kit.session.LocalMode != 0) return;
  const platform::WallTime start = kit.clock.Now();
  platform::WallTime lastByte = start;
  // Bytes that are never keys (a receiver's headers) count too: the line is quiet when nothing
  // at all comes.
  uint64_t received = kit.comm.BytesReceived();
  for (;;) {
    const platform::WallTime now = kit.clock.Now();
    const long quiet = quietMs - platform::MillisecondsBetween(lastByte, now);
    const long most = mostMs - platform::MillisecondsBetween(start, now);
    if (quiet <= 0 || most <= 0) break;
    kit.comm.CommCharReady();  // a carrier lost raises its event here
    kit.AnswerCarrierEvent();
    if (kit.comm.BytesReceived() != received) {
      received = kit.comm.BytesReceived();
      kit.comm.CommFlushInput();
      lastByte = now;
      continue;
    }
    kit.WaitForLine(static_cast<int>(std::min(quiet, most)));
  }
  kit.comm.CommFlushInput();
}

}  // namespace kavrin
