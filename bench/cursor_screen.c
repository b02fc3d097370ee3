/* The physical limit of a door's start for an ANSI caller: the two cursor questions a door asks
 * (is there an ANSI terminal; does "é" in UTF-8 move it one column or two), each answer waited
 * for, then one screen of about half a kilobyte with the title in it. A yardstick for the
 * door's start, not a test. */
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* Reads until a cursor report's final "R"; 0 when the line ends first. */
static int Answer(void) {
  char c;
  while (read(0, &c, 1) == 1) {
    if (c == 'R') return 1;
  }
  return 0;
}

static int Put(const char* text) { return write(1, text, strlen(text)) >= 0; }

static int Start(void) {
  if (!Put(" \x1b[6n") || !Answer()) return 0;
  return Put("\r\xC3\xA9\x1b[6n") && Answer();
}

int main(void) {
  /* Raw, as a door takes the caller's line, and given back at the end. */
  struct termios saved, raw;
  int tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  int ok = Start();
  char screen[512];
  memset(screen, ' ', sizeof screen);
  static const char head[] =
      "\x1b[2J\x1b[H\x1b[1;33;40mYou Have A Private File Waiting!\x1b[0m\r\n";
  memcpy(screen, head, sizeof head - 1);
  screen[sizeof screen - 2] = '\r';
  screen[sizeof screen - 1] = '\n';
  ok = ok && write(1, screen, sizeof screen) == (ssize_t)sizeof screen;
  if (tty) tcsetattr(0, TCSADRAIN, &saved);
  return ok ? 0 : 1;
}
