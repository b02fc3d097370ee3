// hello: greets the caller by name in colour, shows the time left and the caller's character
// set, waits for a key and ends with the farewell. The BBS starts it as it starts any door:
//   hello HELLO.CFG          (DOOR32.SYS's socket, or the drop file's serial port)
//   hello HELLO.CFG /FD      (the caller on standard input and output)
//   hello HELLO.CFG LOCAL    (the sysop at the console)
#include <kavrin/door.h>

#include <string>

namespace {

using kavrin::Colour;

std::string CharsetName(kavrin::Charset charset) {
  return charset == kavrin::Charset::kUtf8 ? "UTF-8" : "code page 437";
}

}  // namespace

int main(int argc, char** argv) {
  kavrin::Door door = kavrin::Door::Start(argc, argv, {.name = "Hello", .version = "1.0"});
  if (door.ended()) return door.exitCode();

  const kavrin::Caller caller = door.caller();
  (void)door.Clear();
  (void)door.PrintAt(3, 1, "Hello, @" + caller.userName + "@!",
                     {.foreground = Colour::kYellow, .centre = true});
  (void)door.PrintAt(
      5, 1, "Welcome to ~" + caller.bbsName + "~, node " + std::to_string(caller.node) + ".",
      {.centre = true});
  (void)door.PrintAt(7, 10, "Time left:  ", {.foreground = Colour::kLightBlue});
  (void)door.Print(std::to_string(door.timeLeft().count()) + " minutes",
                   {.foreground = Colour::kBrightWhite});
  (void)door.PrintAt(8, 10, "Character set:  ", {.foreground = Colour::kLightBlue});
  (void)door.Print(CharsetName(caller.charset), {.foreground = Colour::kBrightWhite});
  (void)door.PrintAt(9, 10, "Terminal:  ", {.foreground = Colour::kLightBlue});
  (void)door.Print(caller.emulation == kavrin::Emulation::kAnsi ? "ANSI" : "plain text",
                   {.foreground = Colour::kBrightWhite});

  (void)door.PrintAt(12, 1, "Press any key to go back to the BBS.",
                     {.foreground = Colour::kLightGreen, .centre = true});
  // A key, or the session's end meanwhile (hang-up, time up, the sysop's F8): either way on.
  (void)door.ReadKey();
  door.End(kavrin::Farewell::kSay);
  return door.exitCode();
}
