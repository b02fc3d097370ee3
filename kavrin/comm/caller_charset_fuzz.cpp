// Fuzz target for the caller's character set (the first byte picks how the rest is cut into
// reads). Whatever the caller sends, in either set, gives the same keys and the same last
// cursor report in any chunking: the caller's bytes with every cursor-position answer
// (ESC [ row ; column R) taken out, the last answer the report (the model is checked where
// nothing can be a ZMODEM receiver's header or cancel, which the line takes out too). Text the door
// sends a UTF-8 caller comes back as the same code page 437 bytes when the caller's terminal sends
// it back, however it is cut up, save the cursor-position answers in it, which are taken out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kavrin/comm/caller_charset.h"
#include "testing/fake_clock.h"
#include "testing/fake_line.h"

namespace {

using kavrin::comm::CallerCharset;
using kavrin::comm::CallerCharsetLine;

// The length of the cursor-position answer (ESC [ 1-4 digits ; 1-4 digits R) at `at` of
// `text`, or 0 when none starts there.
size_t AnswerAt(std::string_view text, size_t at) {
  if (text.substr(at, 2) != "\x1b[") return 0;
  size_t i = at + 2;
  for (int part = 0; part < 2; ++part) {
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 5) ++i, ++digits;
    if (digits == 0 || digits > 4 || i >= text.size() || text[i] != (part == 0 ? ';' : 'R')) {
      return 0;
    }
    ++i;
  }
  return i - at;
}

// The text with every answer taken out, from the left, and the last of them.
std::string WithoutAnswers(std::string_view text, std::pair<int, int>& last) {
  std::string rest;
  for (size_t i = 0; i < text.size();) {
    const size_t answer = AnswerAt(text, i);
    if (answer == 0) {
      rest += text[i++];
      continue;
    }
    const std::string_view numbers = text.substr(i + 2, answer - 3);
    const size_t semicolon = numbers.find(';');
    last = {std::stoi(std::string(numbers.substr(0, semicolon))),
            std::stoi(std::string(numbers.substr(semicolon + 1)))};
    i += answer;
  }
  return rest;
}

// The code page 437 bytes of UTF-8 text that a caller's line reads whole.
std::string Cp437Of(std::string_view text) {
  platform::Utf8Decoder decoder;
  std::string bytes;
  for (char c : text) {
    std::optional<char32_t> character = decoder.Feed(static_cast<uint8_t>(c));
    if (!character) continue;
    bytes += static_cast<char>(*character < 0x80 ? static_cast<uint8_t>(*character)
                                                 : *platform::UnicodeToCp437(*character));
  }
  return bytes;
}

// True when a UTF-8 caller's line reads every character of the text as a byte: it is UTF-8
// throughout, and code page 437 has each character.
bool ReadWhole(std::string_view text) {
  platform::Utf8Decoder decoder;
  std::string again;
  for (char c : text) {
    std::optional<char32_t> character = decoder.Feed(static_cast<uint8_t>(c));
    if (!character) continue;
    if (*character >= 0x80 && !platform::UnicodeToCp437(*character)) return false;
    platform::AppendUtf8(again, *character);
  }
  return again == text;
}

// The keys, and the last cursor report (the line keeps the last one until it is taken).
struct Reading {
  std::string keys;
  std::pair<int, int> report{-1, -1};
  bool operator==(const Reading&) const = default;
};

// What a line in `charset` reads from the caller's `bytes`, given in reads whose lengths are
// drawn from `draw` (0: all at once). The held start of an answer is given its time at the end.
Reading Read(std::string_view bytes, CallerCharset charset, uint32_t draw) {
  testing_fakes::FakeConnection connection;
  testing_fakes::FakeClock clock;
  platform::Clock* clockPointer = &clock;
  CallerCharsetLine line(std::make_unique<testing_fakes::FakeLine>(connection), charset,
                         clockPointer);
  line.ExpectCursorReport(true);  // as the start-up does while it asks the terminal
  Reading reading;
  auto take = [&] {
    line.Poll();
    for (int byte = line.ReadByte(); byte >= 0; byte = line.ReadByte()) {
      reading.keys += static_cast<char>(byte);
    }
    if (std::optional<kavrin::comm::CursorPosition> report = line.TakeCursorReport()) {
      reading.report = {report->row, report->column};
    }
  };
  for (size_t at = 0; at < bytes.size();) {
    size_t length = bytes.size() - at;
    if (draw != 0) {
      draw = draw * 1103515245u + 12345u;
      length = std::min(length, size_t{1} + ((draw >> 16) % 8));
    }
    connection.Feed(bytes.substr(at, length));
    at += length;
    take();
  }
  clock.Advance(std::chrono::milliseconds(kavrin::comm::NotKeysFilter::kHeldMs));
  take();
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t draw = data[0] | 1u;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const bool model = bytes.find_first_of("*\x18") == std::string_view::npos;
  for (CallerCharset charset : {CallerCharset::kCp437, CallerCharset::kUtf8}) {
    const Reading whole = Read(bytes, charset, 0);
    if (Read(bytes, charset, draw) != whole) __builtin_trap();
    // The keys are the caller's bytes with the answers taken out. The line also takes out a
    // receiver's ZMODEM headers and cancels, so the model holds for bytes with no '*' and no
    // Ctrl-X; a UTF-8 line drops what is not UTF-8 and characters code page 437 lacks, so
    // there the model needs text it reads whole.
    Reading expected;
    const std::string rest = WithoutAnswers(bytes, expected.report);
    expected.keys = whole.keys;
    if (!model) expected.report = whole.report;
    if (model && charset == CallerCharset::kCp437) expected.keys = rest;
    if (model && charset == CallerCharset::kUtf8 && ReadWhole(bytes)) expected.keys = Cp437Of(rest);
    if (whole != expected) __builtin_trap();
  }

  // Out to a UTF-8 caller and back.
  testing_fakes::FakeConnection connection;
  platform::Clock* noClock = nullptr;
  const CallerCharset utf8 = CallerCharset::kUtf8;
  CallerCharsetLine out(std::make_unique<testing_fakes::FakeLine>(connection), utf8, noClock);
  if (!out.Send(bytes)) __builtin_trap();
  const std::string back = Read(connection.sent, utf8, draw).keys;
  std::pair<int, int> last;
  if (model && back != WithoutAnswers(bytes, last)) __builtin_trap();
  return 0;
}
