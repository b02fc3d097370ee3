/* The physical limit of waiting for a key: raw mode, poll() on standard input with a one-second
 * timeout, every byte echoed at once. A yardstick for the door's input wait, not a test. */
#include <poll.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved, raw;
  int tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  for (;;) {
    struct pollfd in = {0, POLLIN, 0};
    int ready = poll(&in, 1, 1000);
    if (ready < 0) break;
    if (ready == 0) continue;
    char buffer[256];
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) break;
    if (buffer[0] == 4) break; /* Ctrl-D ends it */
    if (write(1, buffer, (size_t)n) < 0) break;
  }
  if (tty) tcsetattr(0, TCSANOW, &saved);
  return 0;
}
