// What the front reads in the lrzsz sender's standard error on its way to the sysop's console:
// the texts that turn an exit status 0 into a failure ("sz: skipped: ...", "Transfer
// incomplete"), and the line ends made readable on a console in raw mode. Pure: bytes in,
// findings and console text out; the pipes and the process are left to transfer.h.
#pragma once

#include <string>
#include <string_view>

namespace dsz {

class ProgressWatch {
 public:
  // programName is the sender's argv[0] ("sz", "lsz"): lrzsz starts its skip line with it.
  explicit ProgressWatch(std::string programName);

  // Takes the next piece of the sender's standard error (any split).
  void Feed(std::string_view bytes);

  // True once the text said that the receiver skipped a file.
  bool Skipped() const { return skipped_; }
  // True once the text said "Transfer incomplete".
  bool Incomplete() const { return incomplete_; }

 private:
  std::string skipText_;
  std::string tail_;  // the last bytes seen, so that a text split between pieces is found
  size_t keep_;
  bool skipped_ = false;
  bool incomplete_ = false;
};

// The sender's text as it goes to the console: on a terminal a lone "\n" becomes "\r\n", so
// that lines stay readable when the console's output processing is off; elsewhere unchanged.
// lastByte carries the last byte of the previous piece across calls.
std::string ConsoleText(std::string_view bytes, bool terminal, char& lastByte);

}  // namespace dsz
