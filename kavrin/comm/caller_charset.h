// The caller's character set: code page 437 bytes as they are, or UTF-8 for a caller whose
// terminal speaks it. CallerCharsetLine sits on any line and translates the text both ways
// through the console's code page 437 table; a program handed the line (a transfer) gets the
// line's own descriptors and bypasses it. It also takes the terminal's cursor-position answers
// out of the caller's keys. Finding out the caller's set is the kit core's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kavrin/comm/line.h"
#include "kavrin/comm/not_keys.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/environment.h"

namespace kavrin::comm {

enum class CallerCharset { kCp437, kUtf8 };

// KAVRIN_CALLER_CHARSET of env: "cp437" or "utf-8" fix the set, "auto" (the default, also
// unset or empty) gives nothing, so the terminal is asked. Any other value gives nothing too
// and says why in `warning`.
std::optional<CallerCharset> ParseCallerCharset(const platform::Environment& env,
                                                std::string& warning);

// A line whose text is translated for a UTF-8 caller while `charset` says so: bytes sent from
// 128 up become their glyphs in UTF-8, control bytes and escape sequences pass as they are.
// What the caller sends is decoded: a character that code page 437 has is read as its byte,
// any other is dropped, never a part of a sequence. With code page 437 both ways are plain.
// A cursor-position answer is never read as keys, in either set (see NotKeysFilter).
class CallerCharsetLine : public Line {
 public:
  // `charset` is the kit's setting, read at every call, and `clock` the clock the held start of
  // an answer is timed on; both must outlive the line.
  CallerCharsetLine(std::unique_ptr<Line> line, const CallerCharset& charset,
                    platform::Clock* const& clock)
      : line_(std::move(line)), charset_(charset), clock_(clock) {}

  // While on, the last cursor-position answer the caller's terminal sent is kept for
  // TakeCursorReport; while off (and from then on) answers are dropped as they come.
  void ExpectCursorReport(bool on);
  // The last cursor-position answer kept, once; CursorReportWaiting says whether there is one.
  std::optional<CursorPosition> TakeCursorReport();
  bool CursorReportWaiting() const { return reports_.HasReport(); }
  // True while what came last is the start of such an answer (ESC [ and on).
  bool CursorReportBegun();
  // How many bytes the caller has sent since the line was opened, keys or not.
  uint64_t BytesReceived();

  size_t Poll() override;
  size_t PollWatching(AlsoWatched& also) override;
  int ReadByte() override;
  void FlushInput() override;
  bool Send(std::string_view bytes) override;
  size_t SendUnsent() override { return line_->SendUnsent(); }
  size_t Unsent() const override { return line_->Unsent(); }
  void DropUnsent() override { line_->DropUnsent(); }
  int SendDescriptor() const override { return line_->SendDescriptor(); }
  bool ReadingHeld() const override { return line_->ReadingHeld(); }
  bool CarrierLost() override { return line_->CarrierLost(); }
  int WaitDescriptor() const override { return line_->WaitDescriptor(); }
  LineDescriptors HandOver() override { return line_->HandOver(); }
  void TakeBack() override;
  void Close() override { line_->Close(); }

 private:
  // Moves what the line has received into `received_`, decoded when the caller has UTF-8.
  void Take();

  std::unique_ptr<Line> line_;
  const CallerCharset& charset_;
  platform::Clock* const& clock_;
  NotKeysFilter reports_;
  uint64_t bytesReceived_ = 0;
  bool expectingReport_ = false;
  platform::Utf8Decoder decoder_;
  ReceiveBuffer received_;
};

}  // namespace kavrin::comm
