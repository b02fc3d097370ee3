#include "kavrin/comm/telnet.h"

#include <cstddef>
#include <cstring>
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
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at < end) {
    if (in_ == In::kData) {
      // The caller's own bytes in runs, up to the next IAC.
      const void* iac = std::memchr(at, TELNET_IAC, static_cast<size_t>(end - at));
      const char* stop = iac != nullptr ? static_cast<const char*>(iac) : end;
      TakeData(at, static_cast<size_t>(stop - at));
      at = stop;
      if (at == end) break;
      in_ = In::kCommand;
      ++at;
      continue;
    }
    const auto byte = static_cast<unsigned char>(*at++);
    switch (in_) {
      case In::kCommand:
        TakeCommand(byte);
        break;
      case In::kOption: {
        // A whole negotiation, the only input libtelnet sees: it answers through its table.
        const char negotiation[] = {static_cast<char>(TELNET_IAC), static_cast<char>(verb_),
                                    static_cast<char>(byte)};
        telnet_recv(telnet_, negotiation, sizeof negotiation);
        in_ = In::kData;
        break;
      }
      case In::kSub:
        if (byte == TELNET_IAC) in_ = In::kSubCommand;
        break;
      case In::kSubCommand:
        if (byte == TELNET_SE) {
          in_ = In::kData;
        } else if (byte == TELNET_IAC) {
          in_ = In::kSub;  // a 0xFF of the subnegotiation's own
        } else {
          TakeCommand(byte);  // a command cuts the subnegotiation short and is a command
        }
        break;
      case In::kData:
        break;
    }
  }
  data_ = nullptr;
  wire_ = nullptr;
}

void TelnetCodec::TakeCommand(unsigned char byte) {
  switch (byte) {
    case TELNET_IAC: {
      const char iac = static_cast<char>(TELNET_IAC);
      TakeData(&iac, 1);
      in_ = In::kData;
      break;
    }
    case TELNET_WILL:
    case TELNET_WONT:
    case TELNET_DO:
    case TELNET_DONT:
      verb_ = byte;
      in_ = In::kOption;
      break;
    case TELNET_SB:
      in_ = In::kSub;
      break;
    default:
      // NOP, GA, AYT and the rest, and bytes that name no command: nothing for the door.
      in_ = In::kData;
      break;
  }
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
    case TELNET_EV_SEND:
      if (codec->wire_ != nullptr) codec->wire_->append(event->data.buffer, event->data.size);
      break;
    default:
      // Negotiations are answered by libtelnet through its option table (SEND above); it is
      // given nothing else of the caller's.
      break;
  }
}

}  // namespace kavrin::comm
