// velmar-catalogue-ts: the interface's TypeScript module of the tool
// catalogue. Without an argument it prints the module; with a file name it
// writes the module there, only when the file's text differs (through a
// temporary file beside it), so the interface's tools see no needless change.
// The build writes ui/src/generated/catalogue.ts with it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "apps/catalogue-ts/typescript_module.hpp"

namespace {

int complain(const std::string& text) {
  (void)std::fprintf(stderr, "velmar-catalogue-ts: %s\n", text.c_str());
  return 1;
}

int write_if_changed(const std::filesystem::path& file, const std::string& text) {
  {
    std::ifstream in(file, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return 0;
  }
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) return complain("cannot create " + file.parent_path().string() + ": " + error.message());
  const std::filesystem::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return complain("cannot write " + temporary.string());
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return complain("cannot replace " + file.string() + ": " + error.message());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = velmar::catalogue_ts::typescript_module();
  if (argc > 2) return complain("usage: velmar-catalogue-ts [FILE]");
  if (argc == 2) return write_if_changed(argv[1], text);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return complain("could not write the module");
  }
  return 0;
}
