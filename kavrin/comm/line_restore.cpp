#include "kavrin/comm/line_restore.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>

#include "platform/signals.h"

namespace kavrin::comm {

namespace {

constexpr int kMaxStates = 2;

// The states are written before the count is published, and the count is taken by one
// exchange, so a signal arriving at any moment sees nothing or complete entries.
FoundState gStates[kMaxStates];
std::atomic<int> gCount{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void PutBack(const FoundState& state) noexcept {
  if (state.fd < 0) return;
  if (state.terminal) ::tcsetattr(state.fd, TCSANOW, &state.modes);
  if (state.noDelay >= 0) {
    ::setsockopt(state.fd, IPPROTO_TCP, TCP_NODELAY, &state.noDelay, sizeof state.noDelay);
  }
  if (state.flags >= 0) ::fcntl(state.fd, F_SETFL, state.flags);
}

void RegisterLineRestore(std::span<const FoundState> states) {
  gCount.store(0);
  int count = 0;
  for (const FoundState& state : states) {
    if (count == kMaxStates) break;
    gStates[count++] = state;
  }
  gCount.store(count);
  // SIGHUP and SIGTERM reach it only when no line takes them as a hang-up.
  platform::AddEndHook(RestoreLineNow);
}

void UnregisterLineRestore() { gCount.store(0); }

void RestoreLineNow() noexcept {
  int count = gCount.exchange(0);
  for (int i = count - 1; i >= 0; --i) PutBack(gStates[i]);
}

}  // namespace kavrin::comm
