// Telnet as the door speaks it on the caller's socket: at the start it offers what a door
// needs (it echoes and suppresses go-ahead, and asks for binary both ways), it refuses every
// other request, takes negotiations and subnegotiations out of the caller's bytes and doubles
// IAC on the way out. Bytes in, bytes out: the socket is socket_line.h's, and what the bytes
// mean is left to the layers above.
//
// Option negotiation and the IAC doubling are Debian's libtelnet. The caller's stream is taken
// apart here first, and libtelnet is only ever handed whole negotiations (IAC WILL, WONT, DO or
// DONT and the option), which it handles soundly: its parser of the rest has faults a caller
// can reach (libtelnet 0.21 feeds the rest of a read again after a subnegotiation cut by a
// command, lets a long subnegotiation overflow into data, and switches inflating on at
// IAC SB COMPRESS2 whether or not it was agreed). The door uses no subnegotiation, so every
// one is dropped whole, however long, and a command inside one ends it and counts as that
// command.
#pragma once

#include <string>
#include <string_view>

extern "C" {
struct telnet_t;
union telnet_event_t;
}

namespace kavrin::comm {

// How the ends of lines the caller's program sends are taken.
enum class EnterRule {
  kOneKey,   // CR NUL and CR LF each give one CR: the caller's Enter, for the door's input
  kNvtData,  // CR NUL gives CR, everything else as sent: the receiver's answers in a transfer
};

class TelnetCodec {
 public:
  explicit TelnetCodec(EnterRule rule);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The door's opening requests, appended to wire: WILL ECHO, WILL SGA, WILL BINARY and
  // DO BINARY. Nothing waits for their answers.
  void Offer(std::string& wire);
  // Takes bytes from the caller (any split): the caller's own bytes are appended to data, the
  // answers owed to the caller's requests to wire.
  void Receive(std::string_view bytes, std::string& data, std::string& wire);
  // Bytes for the caller appended to wire, every 0xFF sent as IAC IAC.
  void Send(std::string_view bytes, std::string& wire);

 private:
  // Where the caller's stream stands between two of its bytes.
  enum class In {
    kData,
    kCommand,     // after IAC
    kOption,      // after IAC and WILL, WONT, DO or DONT
    kSub,         // in a subnegotiation
    kSubCommand,  // after IAC in a subnegotiation
  };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TakeCommand(unsigned char byte);
  void TakeData(const char* bytes, size_t size);

  telnet_t* telnet_;
  EnterRule rule_;
  In in_ = In::kData;
  unsigned char verb_ = 0;  // WILL, WONT, DO or DONT in kOption
  bool afterCr_ = false;    // the last data byte was a CR: a NUL (or LF) after it is its end
  std::string* data_ = nullptr;
  std::string* wire_ = nullptr;
};

}  // namespace kavrin::comm
