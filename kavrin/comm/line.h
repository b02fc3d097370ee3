// The caller's line as the kit sees it: bytes in, bytes out, carrier. Real lines are a serial
// device (direct mode), the connection the BBS hands over on standard input and output
// (FOSSIL mode) or a descriptor it names in DOOR32.SYS, see device_line.h and socket_line.h;
// tests use a fake. A line gives the caller's own bytes (telnet is taken out below this
// interface); interpreting them is the kit's business, not the line's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kavrin::comm {

// What the BBS's socket carries.
enum class SocketSpeaks { kTelnet, kRaw };

// What CommOpen asks of the line. Word length, parity and speed 0 mean "leave the line as the
// BBS set it"; flow control 0 leaves the flow settings too.
struct LineSettings {
  int16_t port = 0;         // 1..15, or a COM base address (3F8h, 2F8h, 3E8h, 2E8h)
  int16_t wordLength = 0;   // 5..8
  int16_t parity = 0;       // 'N', 'E' or 'O' (small letters too)
  int32_t speed = 0;        // bits per second
  int16_t flowControl = 0;  // 1 XON/XOFF, 2 RTS/CTS, 3 both
};

// Bytes a line has received and the kit has not read yet: a line's Poll appends to it, the
// kit reads it a byte at a time. Every line keeps its received bytes in one.
class ReceiveBuffer {
 public:
  // Bytes waiting to be read.
  size_t Waiting() const { return bytes_.size() - readPos_; }
  // Where received bytes are appended.
  std::string& Incoming() { return bytes_; }
  // Forgets the bytes read once all of them have been, so the buffer stays small while the kit
  // keeps up; called before appending.
  void Compact() {
    if (readPos_ > 0 && readPos_ == bytes_.size()) Clear();
  }
  // The next byte (0-255), or -1 when none waits.
  int ReadByte() {
    if (readPos_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[readPos_++]);
  }
  // Discards every byte not yet read.
  void Clear() {
    bytes_.clear();
    readPos_ = 0;
  }

 private:
  std::string bytes_;
  size_t readPos_ = 0;
};

// The descriptors a program started on the line gets as its standard input and output.
struct LineDescriptors {
  int input = -1;
  int output = -1;
  bool telnet = false;  // they speak telnet: the program must relay through a telnet filter
};

// A descriptor that a look at the line also watches, so that one poll() tells of the line and
// of it (the sysop's keys, looked at before every block of a long output).
struct AlsoWatched {
  int fd = -1;            // -1: nothing else to watch
  bool seen = false;      // the look watched fd; when false, fd must be looked at on its own
  bool readable = false;  // what the look found: fd has something to read (or an end, an error)
};

class Line {
 public:
  virtual ~Line() = default;

  // Moves whatever the other side has sent into the line's buffer without waiting; notices
  // a hang-up. Returns the number of bytes waiting in the buffer.
  virtual size_t Poll() = 0;
  // Poll, watching also.fd in the same look when the line's look is a poll() of its own
  // descriptors; a line whose look is not leaves also.seen false.
  virtual size_t PollWatching(AlsoWatched& also) {
    also.seen = false;
    return Poll();
  }
  // Next buffered byte (0-255), or -1 when none waits. Never waits.
  virtual int ReadByte() = 0;
  // Discards every byte received and not yet read.
  virtual void FlushInput() = 0;
  // Takes the bytes to be sent after those still unsent and sends as many as the other side
  // takes now, never waiting (waiting for room is the Comm's). False when the carrier is gone,
  // so that nothing more can be sent.
  virtual bool Send(std::string_view bytes) = 0;
  // Sends more of the unsent bytes, as many as the other side takes now, never waiting;
  // returns how many went.
  virtual size_t SendUnsent() = 0;
  // Bytes taken by Send that the other side has not taken yet.
  virtual size_t Unsent() const = 0;
  // Forgets the unsent bytes: the caller they were for is given up.
  virtual void DropUnsent() = 0;
  // The descriptor to wait on with poll() for room to send; -1 when there is none.
  virtual int SendDescriptor() const = 0;
  // True while the line reads nothing more because too much of what it must send waits (see
  // unsent_bytes.h): a wait for input is then a wait for room to send.
  virtual bool ReadingHeld() const { return false; }
  // True when the carrier is gone: DCD low, or the other side hung up.
  virtual bool CarrierLost() = 0;
  // The descriptor to wait on with poll() for received bytes; -1 when there is none.
  virtual int WaitDescriptor() const = 0;
  // Lends the line to a program the door starts on it (the transfer program): the
  // descriptors, made plain blocking ones until TakeBack.
  virtual LineDescriptors HandOver() = 0;
  virtual void TakeBack() = 0;
  // Gives the device back as it was found (modes, flags) without hanging the caller up. The
  // line is unusable afterwards; the destructor does the same when Close was not called.
  virtual void Close() = 0;
};

// Opens lines of the two kinds; the kit asks it at every CommOpen.
class LineProvider {
 public:
  virtual ~LineProvider() = default;

  // Direct mode: the port's device. nullptr when it cannot be opened, with the reason in
  // error.
  virtual std::unique_ptr<Line> OpenDirect(const LineSettings& settings, std::string& error) = 0;
  // FOSSIL mode: the connection handed over on standard input and output. nullptr when they
  // are not both open and usable (a terminal, socket or pipe), with the reason in error.
  virtual std::unique_ptr<Line> OpenFossil(const LineSettings& settings, std::string& error) = 0;
  // The descriptor the BBS named (DOOR32.SYS): a socket speaks as `speaks` says, a terminal
  // gets the session's raw modes, anything else open both ways carries plain bytes. nullptr
  // when fd is not open for that, with the reason in error.
  virtual std::unique_ptr<Line> OpenInherited(int fd, SocketSpeaks speaks,
                                              const LineSettings& settings, std::string& error) = 0;
};

}  // namespace kavrin::comm
