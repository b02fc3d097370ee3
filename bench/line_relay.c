/* The physical limit of a relay between a line and a program: the yardstick the transfer
 * benchmarks put where a relay is needed. Not a test.
 *
 *     line_relay [-t] PROGRAM [ARGUMENT...]
 *
 * Runs PROGRAM on one end of a socket pair and carries bytes between the other end and the
 * line on standard input (a socket or a pty's master; written to the same descriptor) until
 * PROGRAM has closed its end and everything it wrote is out. With -t the line speaks telnet:
 * every 0xFF PROGRAM writes goes out as IAC IAC, and from the line IAC IAC comes in as one 0xFF
 * while every other command (negotiations, subnegotiations, NOP) is dropped unanswered.
 * The end of the line (end of file, or EIO on a master nobody holds) closes PROGRAM's input.
 * Exits with PROGRAM's exit code. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

/* Each side is read while less than a chunk waits for the other, so neither stalls on the other's
 * writes. */
enum { kChunk = 64 * 1024 };
enum { kData, kCommand, kOption, kSub, kSubIac };

static unsigned char fromLine[kChunk], toProgram[2 * kChunk];
static unsigned char fromProgram[kChunk], toLine[3 * kChunk];
static size_t toProgramLen, toProgramDone, toLineLen, toLineDone;
static int state = kData;

/* Takes the telnet commands out of what the line sent. */
static size_t Undouble(const unsigned char* in, size_t n, unsigned char* out) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    unsigned char c = in[i];
    switch (state) {
      case kData: {
        const unsigned char* iac = memchr(in + i, 0xFF, n - i);
        size_t run = iac ? (size_t)(iac - (in + i)) : n - i;
        memcpy(out + o, in + i, run);
        o += run;
        i += run;
        /* IAC IAC pairs: one 0xFF each, a run of them at a time */
        while (i + 1 < n && in[i] == 0xFF && in[i + 1] == 0xFF) {
          out[o++] = 0xFF;
          i += 2;
        }
        if (i < n && in[i] == 0xFF) {
          state = kCommand;
          i++;
        }
        continue;
      }
      case kCommand:
        if (c == 0xFF) {
          out[o++] = 0xFF;
          state = kData;
        } else if (c >= 251) { /* WILL WONT DO DONT */
          state = kOption;
        } else if (c == 250) { /* SB */
          state = kSub;
        } else {
          state = kData;
        }
        break;
      case kOption:
        state = kData;
        break;
      case kSub:
        if (c == 0xFF) state = kSubIac;
        break;
      case kSubIac:
        state = c == 240 ? kData : kSub; /* SE ends it */
        break;
    }
    i++;
  }
  return o;
}

/* Every 0xFF doubled; a run of them filled at once. */
static size_t Double(const unsigned char* in, size_t n, unsigned char* out) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char* iac = memchr(in + i, 0xFF, n - i);
    size_t run = iac ? (size_t)(iac - (in + i)) : n - i;
    memcpy(out + o, in + i, run);
    o += run;
    i += run;
    size_t iacs = 0;
    while (i + iacs < n && in[i + iacs] == 0xFF) iacs++;
    memset(out + o, 0xFF, 2 * iacs);
    o += 2 * iacs;
    i += iacs;
  }
  return o;
}

/* Moves what still waits in a buffer to its start. */
static void Compact(unsigned char* buffer, size_t* len, size_t* done) {
  memmove(buffer, buffer + *done, *len - *done);
  *len -= *done;
  *done = 0;
}

/* Writes what it can of a buffer; a side that has gone drops what waited for it. */
static void Flush(int fd, const unsigned char* buffer, size_t* len, size_t* done) {
  if (*done == *len) return;
  ssize_t put = write(fd, buffer + *done, *len - *done);
  if (put > 0) {
    *done += (size_t)put;
  } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
    *done = *len;
  }
  if (*done == *len) *len = *done = 0;
}

/* Starts the program on one end of a socket pair; returns the other end. */
static int Start(char** program, pid_t* child) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
  *child = fork();
  if (*child < 0) return -1;
  if (*child == 0) {
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    close(pair[0]);
    close(pair[1]);
    execvp(program[0], program);
    _exit(127);
  }
  close(pair[1]);
  return pair[0];
}

int main(int argc, char** argv) {
  int telnet = argc > 1 && strcmp(argv[1], "-t") == 0;
  char** program = argv + 1 + telnet;
  if (!*program) {
    fputs("usage: line_relay [-t] PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  pid_t child = 0;
  int line = 0, peer = Start(program, &child);
  if (peer < 0) return 2;
  int lineOpen = 1, peerOpen = 1;
  int lineFlags = fcntl(line, F_GETFL);
  fcntl(line, F_SETFL, lineFlags | O_NONBLOCK);
  fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
  while (peerOpen || toLineDone < toLineLen) {
    struct pollfd watch[2] = {{line, 0, 0}, {peer, 0, 0}};
    if (lineOpen && toProgramLen - toProgramDone < kChunk) watch[0].events |= POLLIN;
    if (toLineDone < toLineLen) watch[0].events |= POLLOUT;
    if (peerOpen && toLineLen - toLineDone < kChunk) watch[1].events |= POLLIN;
    if (toProgramDone < toProgramLen) watch[1].events |= POLLOUT;
    if (!watch[0].events) watch[0].fd = -1;
    if (!watch[1].events) watch[1].fd = -1;
    if (poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watch[0].revents & (POLLIN | POLLHUP | POLLERR) && (watch[0].events & POLLIN)) {
      Compact(toProgram, &toProgramLen, &toProgramDone);
      ssize_t got = read(line, telnet ? fromLine : toProgram + toProgramLen, kChunk);
      if (got > 0) {
        toProgramLen += telnet ? Undouble(fromLine, (size_t)got, toProgram + toProgramLen)
                               : (size_t)got;
      } else if (got == 0 || errno != EAGAIN) {
        lineOpen = 0;
        shutdown(peer, SHUT_WR);
      }
    }
    if (watch[1].revents & (POLLIN | POLLHUP | POLLERR) && (watch[1].events & POLLIN)) {
      Compact(toLine, &toLineLen, &toLineDone);
      ssize_t got = read(peer, telnet ? fromProgram : toLine + toLineLen, kChunk);
      if (got > 0) {
        toLineLen += telnet ? Double(fromProgram, (size_t)got, toLine + toLineLen) : (size_t)got;
      } else if (got == 0 || errno != EAGAIN) {
        peerOpen = 0;
      }
    }
    Flush(line, toLine, &toLineLen, &toLineDone);
    Flush(peer, toProgram, &toProgramLen, &toProgramDone);
  }
  close(peer);
  fcntl(line, F_SETFL, lineFlags);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
