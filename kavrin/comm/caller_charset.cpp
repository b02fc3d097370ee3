/*
 * Sits between a caller's line and the kit's reads and sends. Take pulls the raw bytes through the
 * cursor-report filter, then through the UTF-8 decoder when the set calls for it, and leaves the
 * keys in received_, which ReadByte empties. Filter and decoder keep their state between calls, so
 * an answer or a character may arrive in pieces.
 */
#include "kavrin/comm/caller_charset.h"

#include "platform/settings.h"

namespace kavrin::comm {

std::optional<CallerCharset> ParseCallerCharset(const platform::Environment& env,
                                                std::string& warning) {
  platform::SettingValue setting = platform::ReadSetting(
      env, platform::SettingNamed("KAVRIN_CALLER_CHARSET"));
  warning = setting.warning;
  if (setting.chosen == "cp437") return CallerCharset::kCp437;
  if (setting.chosen == "utf-8") return CallerCharset::kUtf8;
  return std::nullopt;
}

void CallerCharsetLine::Take() {
  received_.Compact();
  std::string& decoded = received_.Incoming();
  // The clock is asked only when there is something to time: a look that found nothing, before
  // every block of a long output, costs no look at it.
  platform::TimeOnFirstUse time([this] { return clock_->Now(); });
  std::string keys;
  for (int byte = line_->ReadByte(); byte >= 0; byte = line_->ReadByte()) {
    ++bytesReceived_;
    reports_.Feed(static_cast<unsigned char>(byte), time(), keys);
  }
  // Runs even when no byte came, so a held start of an answer can be let go as keys once its time
  // is up.
  if (reports_.Holding()) reports_.Settle(time(), keys);
  if (!expectingReport_) reports_.TakeReport();  // nobody asked: the answer is dropped
  for (char c : keys) {
    auto byte = static_cast<unsigned char>(c);
    if (charset_ == CallerCharset::kCp437) {
      decoded += static_cast<char>(byte);
      continue;
    }
    std::optional<char32_t> character = decoder_.Feed(byte);
    if (!character) continue;
    // é (U+00E9) becomes byte 0x82, while € has no byte in the table and adds nothing.
    if (*character < 0x80) {
      decoded += static_cast<char>(*character);
    } else if (std::optional<uint8_t> cp437 = platform::UnicodeToCp437(*character)) {
      decoded += static_cast<char>(*cp437);
    }
  }
}

size_t CallerCharsetLine::Poll() {
  AlsoWatched none;
  return PollWatching(none);
}

size_t CallerCharsetLine::PollWatching(AlsoWatched& also) {
  line_->PollWatching(also);
  Take();
  return received_.Waiting();
}

int CallerCharsetLine::ReadByte() {
  // Keys already decoded go out first; the line is read again only once they are used up.
  if (received_.Waiting() == 0) Take();
  return received_.ReadByte();
}

void CallerCharsetLine::ExpectCursorReport(bool on) {
  expectingReport_ = on;
  if (!on) reports_.TakeReport();
}

std::optional<CursorPosition> CallerCharsetLine::TakeCursorReport() {
  Take();
  return reports_.TakeReport();
}

bool CallerCharsetLine::CursorReportBegun() {
  Take();
  return reports_.Begun();
}

uint64_t CallerCharsetLine::BytesReceived() {
  line_->Poll();
  Take();
  return bytesReceived_;
}

void CallerCharsetLine::FlushInput() {
  line_->FlushInput();
  // All three stages are emptied, or a half character from before the flush could join the next
  // byte; bytesReceived_ keeps its count.
  received_.Clear();
  reports_.Discard();
  decoder_.Reset();
}

bool CallerCharsetLine::Send(std::string_view bytes) {
  if (charset_ == CallerCharset::kCp437) return line_->Send(bytes);
  return line_->Send(platform::Cp437ToUtf8Stream(bytes));
}

void CallerCharsetLine::TakeBack() {
  line_->TakeBack();
  // What the transfer left half-read is not the start of a key.
  reports_.Reset();
  decoder_.Reset();
}

}  // namespace kavrin::comm
