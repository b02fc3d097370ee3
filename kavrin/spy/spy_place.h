// Where the spy sockets live: the directory a door puts its node<N>.sock in, and the
// directories kavrin-spy searches. No session variables are used (doors under systemd or
// inetd have none): only KAVRIN_SPY_DIR, /run/kavrin and /tmp/kavrin-<uid>. Listening on and
// connecting to the sockets is the server's and the client's business.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::spy {

inline constexpr const char* kSpyDirVariable = "KAVRIN_SPY_DIR";

// The fixed places, as parameters so tests can put them in a temporary folder.
struct SpyPlaces {
  std::string runDirectory = "/run/kavrin";  // made by the package for the BBS's group
  std::string tmpBase = "/tmp";              // holds kavrin-<uid>
};

// The door's directory, or why there is none.
struct SpyDirectory {
  std::string path;     // "" when there is none
  std::string problem;  // for the sysop when there is none
};

// KAVRIN_SPY_DIR when set (`setting`, made 0700 when missing), else the run directory when it
// is a directory this process may create files in, else tmpBase/kavrin-<uid>: made 0700 when
// missing, used only when it is a real directory owned by `uid` (made 0700 again if it was
// opened to others).
SpyDirectory DoorSpyDirectory(const char* setting, uid_t uid, const SpyPlaces& places = {});

// Where kavrin-spy looks, in order: `option` (--dir) or else `setting` (KAVRIN_SPY_DIR) alone;
// otherwise the run directory and tmpBase/kavrin-<uid>, and for root every tmpBase/kavrin-*.
std::vector<std::string> SpySearchDirectories(const char* option, const char* setting, uid_t uid,
                                              const SpyPlaces& places = {});

// Whether kavrin-spy (running as `self`) may trust the door at the other end of `fd`, a
// connection to a socket in `directory`, by the door's user (SO_PEERCRED): its own user or root
// anywhere; in tmpBase/kavrin-<uid> that uid when it owns the directory; in the run directory
// (root's, not open to others) a member of its group. "" when trusted, else why not.
std::string UntrustedDoor(int fd, const std::string& directory, uid_t self,
                          const SpyPlaces& places = {});

// dir/node<N>.sock
std::string SocketPath(const std::string& directory, int node);

// The node of a socket's file name "node<N>.sock"; nothing for any other name.
std::optional<int> NodeOfSocketName(std::string_view name);

}  // namespace kavrin::spy
