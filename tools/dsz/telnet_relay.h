// The transfer's telnet filter. lrzsz speaks plain bytes and knows no telnet, so on a caller's
// socket that speaks telnet the sender runs on one end of a socket pair and the front relays
// between the other end and the caller: every 0xFF the sender writes goes out as IAC IAC, and
// the caller's negotiations are taken out (and answered) before its bytes reach the sender.
// The relay never waits on its own: it moves what poll() found, so it adds no delay per block.
// Starting, watching and ending the sender is transfer.h's.
#pragma once

#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>

#include "kavrin/comm/telnet.h"

namespace dsz {

// Appends bytes to wire as telnet sends data: every 0xFF doubled (IAC IAC). The same bytes as
// the codec's Send, made a run at a time: memchr finds each IAC, and a run of them goes out as
// one block of twice its length, so a file of 0xFF costs a fill, not two appends per byte.
void AppendDoubled(std::string_view bytes, std::string& wire);

// The same relay carries a terminal line's plain bytes (Line::kTerminal): lrzsz drains and
// flushes its line's terminal as it ends (tcdrain, then TCIOFLUSH), and on a pseudo-terminal
// tcdrain does not wait for the BBS to read, so on the line itself the flush dropped what the
// sender had just written (Zmodem's last "OO", which the caller's receiver then waits out its
// timeout for). Behind the relay the sender's terminal calls reach no terminal.
class TelnetRelay {
 public:
  enum class Line {
    kTelnetSocket,  // read with recv and written with send, its blocking mode left as it is
    kTerminal,      // plain bytes, read and written without waiting: the line's file is made
                    // non-blocking for the relay's time and given back as it was
  };
  // line: the caller's line; sender: our end of the sender's socket pair, made non-blocking.
  TelnetRelay(int line, int sender, Line kind = Line::kTelnetSocket);
  ~TelnetRelay();
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;

  // What to poll for now: the watches get their descriptor (-1 when there is nothing to wait
  // for on it) and events.
  void Prepare(pollfd& socketWatch, pollfd& senderWatch) const;
  // Moves what can move now, in both directions, without waiting: reads where poll() found
  // something to read (the revents of the two watches), writes wherever bytes wait.
  void Pump(short socketEvents, short senderEvents);
  // After the sender has ended: delivers what it wrote before its end to the caller, waiting
  // for room in poll() until everything is out, the caller is gone or the deadline passes.
  void Finish(std::chrono::steady_clock::time_point deadline);
  // Drops whatever is held for either side and relays nothing more (a stalled transfer: its
  // stuck output goes).
  void Stop();

  // True once the caller has gone: end of stream or a reset on the socket.
  bool CallerGone() const { return callerGone_; }

 private:
  void FromCaller();
  void FromSender();
  void ToCaller();
  void ToSender();

  int socket_;
  int sender_;
  bool telnetLine_;
  int terminalFlags_ = -1;  // a terminal's file status flags before the relay, to give back
  kavrin::comm::TelnetCodec telnet_{kavrin::comm::EnterRule::kNvtData};
  std::string toCaller_;
  size_t toCallerDone_ = 0;
  std::string toSender_;
  size_t toSenderDone_ = 0;
  bool callerGone_ = false;
  bool senderClosed_ = false;  // the sender has closed its end (it has ended)
  bool stopped_ = false;
};

}  // namespace dsz
