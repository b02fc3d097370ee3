/* The naive port of a DOS polling loop: the input is read without waiting, over and over.
 * A yardstick for the door's input wait, not a test. */
#include <fcntl.h>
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
  fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  for (;;) {
    char buffer[256];
    ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) continue;
    if (buffer[0] == 4) break;
    if (write(1, buffer, (size_t)n) < 0) break;
  }
  if (tty) tcsetattr(0, TCSANOW, &saved);
  return 0;
}
