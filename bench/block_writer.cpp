// The physical limit of showing a file: raw mode, one key waited for, then the file written to
// standard output in 256-byte blocks, one write each. A yardstick for the door's file show.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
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
  char block[256];
  ssize_t n;
  while ((n = read(file, block, sizeof block)) > 0) {
    if (write(1, block, static_cast<size_t>(n)) != n) break;
  }
  if (tty) tcsetattr(0, TCSADRAIN, &saved);
  return 0;
}
