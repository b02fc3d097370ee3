// Telnet as the door speaks it on the caller's socket: at the start it offers what a door
// needs (it echoes and suppresses go-ahead, and asks for binary both ways), it refuses every
// other request, takes negotiations and subnegotiations out of the caller's bytes and doubles
// IAC on the way out. Bytes in, bytes out: the protocol is Debian's libtelnet, the socket is
// socket_line.h's, and what the bytes mean is left to the layers above.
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
  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TakeData(const char* bytes, size_t size);

  telnet_t* telnet_;
  EnterRule rule_;
  bool afterCr_ = false;  // the last data byte was a CR: a NUL (or LF) after it is its end
  std::string* data_ = nullptr;
  std::string* wire_ = nullptr;
};

}  // namespace kavrin::comm
