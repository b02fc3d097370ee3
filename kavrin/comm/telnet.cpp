#include "kavrin/comm/telnet.h"

#include <cstddef>
#include <new>

extern "C" {
#include <libtelnet.h>
}

namespace kavrin::comm {

namespace {

// What the door agrees to: it echoes (and never lets the caller's program echo as well),
// go-ahead is suppressed both ways, and the stream is binary both ways so that every byte
// value passes. Any option not named here is refused by libtelnet.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec(EnterRule rule)
    : telnet_(telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this)), rule_(rule) {
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() { telnet_free(telnet_); }

void TelnetCodec::Offer(std::string& wire) {
  wire_ = &wire;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  wire_ = nullptr;
}

void TelnetCodec::Receive(std::string_view bytes, std::string& data, std::string& wire) {
  data_ = &data;
  wire_ = &wire;
  telnet_recv(telnet_, bytes.data(), bytes.size());
  data_ = nullptr;
  wire_ = nullptr;
}

void TelnetCodec::Send(std::string_view bytes, std::string& wire) {
  wire_ = &wire;
  telnet_send(telnet_, bytes.data(), bytes.size());
  wire_ = nullptr;
}

void TelnetCodec::TakeData(const char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char byte = bytes[i];
    bool endOfCr = afterCr_ && (byte == '\0' || (byte == '\n' && rule_ == EnterRule::kOneKey));
    afterCr_ = byte == '\r';
    if (!endOfCr) data_->push_back(byte);
  }
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* codec = static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (codec->data_ != nullptr) codec->TakeData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (codec->wire_ != nullptr) codec->wire_->append(event->data.buffer, event->data.size);
      break;
    default:
      // Negotiations are answered by libtelnet through its option table (SEND above);
      // subnegotiations, commands such as NOP, and protocol errors in the caller's stream
      // carry nothing for the door.
      break;
  }
}

}  // namespace kavrin::comm
