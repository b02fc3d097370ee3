// Replays a fuzz target's inputs without libFuzzer: each argument is a file or a directory of
// files, and each file is fed once to LLVMFuzzerTestOneInput. A crash or a sanitizer report
// fails the run; otherwise it prints how many inputs it fed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Feed(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  size_t fed = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path path = argv[i];
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) {
          Feed(entry.path());
          ++fed;
        }
      }
    } else {
      Feed(path);
      ++fed;
    }
  }
  std::printf("fed %zu inputs\n", fed);
  return fed > 0 ? 0 : 1;
}
