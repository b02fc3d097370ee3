// Replays a fuzz target's inputs without libFuzzer: each argument is a file or a directory of
// files, and each file is fed once to LLVMFuzzerTestOneInput. A crash or a sanitizer report
// fails the run, and so does an argument that is neither (a corpus moved or misnamed), a file
// that cannot be read, or no input at all; otherwise it prints how many inputs it fed.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Feed(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t fed = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path path = argv[i];
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (!entry.is_regular_file()) continue;
        if (!Feed(entry.path())) return 1;
        ++fed;
      }
    } else if (std::filesystem::is_regular_file(path, error)) {
      if (!Feed(path)) return 1;
      ++fed;
    } else {
      std::fprintf(stderr, "no corpus at %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("fed %zu inputs\n", fed);
  return fed > 0 ? 0 : 1;
}
