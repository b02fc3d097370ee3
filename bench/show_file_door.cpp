// The door side of show_file_bench.py: waits for one key (so spies can attach first), shows the
// file named last on its command line to the caller and ends.
//   show_file_door CFG /FD FILE
#include <kavrin/door.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  kavrin::Door door = kavrin::Door::Start(argc - 1, argv, {.name = "Show", .version = "1.0"});
  if (door.ended()) return door.exitCode();
  (void)door.ReadKey();
  (void)door.ShowFile(argv[argc - 1]);
  door.End(kavrin::Farewell::kSay);
  return door.exitCode();
}
