// The physical limit of showing a file: raw mode, one key waited for, then the file written to
// standard output in 256-byte blocks, one write each. A yardstick for the door's file show.
//   block_writer FILE            one read and one write a block
//   block_writer FILE --polled   the door's system calls and nothing else: the file read 64
//                                blocks at a time, and before each block one poll() of the
//                                line and of a descriptor standing for the sysop's keys
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kBlock = 256;
constexpr size_t kBlocksRead = 64;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool polled = argc > 2 && std::strcmp(argv[2], "--polled") == 0;
  int file = open(argv[1], O_RDONLY);
  if (file < 0) return 1;
  termios saved{}, raw{};
  int tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  char key;
  if (read(0, &key, 1) != 1) return 1;
  if (!polled) {
    char block[kBlock];
    ssize_t n;
    while ((n = read(file, block, sizeof block)) > 0) {
      if (write(1, block, static_cast<size_t>(n)) != n) break;
    }
  } else {
    const int keys = epoll_create1(0);
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    std::vector<char> chunk(kBlock * kBlocksRead);
    ssize_t have;
    while ((have = read(file, chunk.data(), chunk.size())) > 0) {
      for (size_t at = 0; at < static_cast<size_t>(have); at += kBlock) {
        pollfd look[2] = {{0, POLLIN, 0}, {keys, POLLIN, 0}};
        if (poll(look, 2, 0) < 0) return 1;
        const size_t n = std::min(kBlock, static_cast<size_t>(have) - at);
        for (size_t done = 0; done < n;) {
          const ssize_t put = write(1, chunk.data() + at + done, n - done);
          if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
          }
          pollfd room{1, POLLOUT, 0};
          if (poll(&room, 1, 1000) < 0) return 1;
        }
      }
    }
    fcntl(1, F_SETFL, fcntl(1, F_GETFL) & ~O_NONBLOCK);
  }
  if (tty) tcsetattr(0, TCSADRAIN, &saved);
  return 0;
}
