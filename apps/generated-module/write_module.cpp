/*
 * Delivers a module's text to standard output or to a file, and reports the failures it detects on
 * standard error with exit code 1. main_of chooses the destination from the argument count;
 * write_if_changed compares before it writes, then puts a finished sibling file in place by
 * renaming.
 */
#include "apps/generated-module/write_module.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace velmar::generated_module {

namespace {

int complain(std::string_view program, const std::string& text) {
  (void)std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), text.c_str());
  return 1;
}

int write_if_changed(std::string_view program, const std::filesystem::path& file, const std::string& text) {
  {
    // The inner scope closes this reader before the rename replaces the file.
    std::ifstream in(file, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text) return 0;
  }
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  if (error) return complain(program, "cannot create " + file.parent_path().string() + ": " + error.message());
  const std::filesystem::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk shows in the stream state tested next.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      return complain(program, "cannot write " + temporary.string());
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return complain(program, "cannot replace " + file.string() + ": " + error.message());
  }
  return 0;
}

}  // namespace

int main_of(std::string_view program, int argc, char** argv, const std::string& text) {
  if (argc > 2) return complain(program, "usage: " + std::string(program) + " [FILE]");
  if (argc == 2) return write_if_changed(program, argv[1], text);
  // The text may sit in stdio's buffer after fwrite succeeds; only the flush reveals a failed
  // write.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return complain(program, "could not write the module");
  }
  return 0;
}

}  // namespace velmar::generated_module
