// The TOML 1.0.0 conformance cases: every valid case decodes to its expected
// value and prints back byte for byte; every invalid case is refused.

#include "tests/toml/suite.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "apps/toml-decode/tagged.hpp"
#include "native/toml/toml.hpp"
#include "tests/support/temp_dir.hpp"

// Checks the TOML library from two sides. The suite test parses the conformance files in this
// process, compares each decoded tree with the JSON file beside it and the printed text with the
// input bytes. The program test goes through decode(), which starts the toml-decode binary with
// its three standard streams tied to files in a temporary folder and returns its exit code and
// both texts.
extern char** environ;

namespace velmar::toml {
namespace {

using testing::read_bytes;
using testing::suite_dir;

TEST(TomlSuite, ValidCasesDecodeAndPrintBackInvalidCasesAreRefused) {
  // Without the cases the test ends here, before the fixed totals below could fail.
  if (!testing::have_suite()) GTEST_SKIP() << "conformance cases not found at " << suite_dir();
  int valid = 0, valid_ok = 0, invalid = 0, invalid_ok = 0, identical = 0;
  for (const std::string& file : testing::suite_files()) {
    std::string input = read_bytes(suite_dir() / file);
    auto doc = Document::parse(input);
    if (file.rfind("valid/", 0) == 0) {
      ++valid;
      if (!doc) {
        ADD_FAILURE() << file << " refused: " << doc.error();
        // A refused file still counts in valid, so the totals at the end disagree as well; going
        // on would dereference an error.
        continue;
      }
      // Five is the length of ".toml": valid/a.toml is compared with valid/a.json.
      std::string json_file = file.substr(0, file.size() - 5) + ".json";
      auto expected = nlohmann::json::parse(read_bytes(suite_dir() / json_file));
      auto got = tagged::of(doc->root());
      if (testing::same_tagged(expected, got)) {
        ++valid_ok;
      } else {
        ADD_FAILURE() << file << " decoded as " << got.dump() << "\nexpected " << expected.dump();
      }
      if (doc->print() == input) {
        ++identical;
      } else {
        ADD_FAILURE() << file << " does not print back identically";
      }
    } else {
      ++invalid;
      if (doc) {
        ADD_FAILURE() << file << " accepted";
      } else {
        ++invalid_ok;
      }
    }
  }
  std::cout << "valid " << valid_ok << "/" << valid << ", invalid " << invalid_ok << "/" << invalid << " refused, "
            << identical << " identical round trips\n";
  // The fixed totals catch an incomplete set of cases; the comparisons below them would also hold
  // at 0 of 0.
  EXPECT_EQ(valid, 210);
  EXPECT_EQ(invalid, 499);
  EXPECT_EQ(valid_ok, valid);
  EXPECT_EQ(invalid_ok, invalid);
  EXPECT_EQ(identical, valid);
}

struct Outcome {
  // Stays -1 when the child cannot be started or dies by a signal; real exit codes run from 0 to
  // 255.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs toml-decode with `input` on standard input.
Outcome decode(const std::string& input, std::vector<std::string> args) {
  const test::TempDir folder;
  const std::filesystem::path dir = folder.path();
  { std::ofstream(dir / "in", std::ios::binary) << input; }
  // The inner block above has closed the stream, so the input is on disk before the child opens
  // it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = VELMAR_TOML_DECODE;
  // Must come before the pointers are taken, since inserting moves the strings.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The argument array has to end in a null pointer.
  argv.push_back(nullptr);
  Outcome run;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The output files are complete only once the child has ended.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_bytes(dir / "out");
  run.err = read_bytes(dir / "err");
  return run;
}

TEST(TomlDecodeProgram, WritesTaggedJsonOrRefusesWithExitCodeOne) {
  Outcome ok = decode("a = 1\n[t]\ns = \"x\"\n", {});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(nlohmann::json::parse(ok.out),
            nlohmann::json::parse(R"({"a":{"type":"integer","value":"1"},"t":{"s":{"type":"string","value":"x"}}})"));

  Outcome bad = decode("a = 1\na = 2\n", {});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // The position is that of the second "a", the duplicate key.
  EXPECT_NE(bad.err.find("line 2, column 1"), std::string::npos) << bad.err;

  // A byte order mark, CRLF line ends, uneven spaces and a trailing comma must all survive
  // printing.
  std::string text = "\xEF\xBB\xBF# c\r\nx = [ 1,2 , ]  # t\r\n";
  Outcome print = decode(text, {"--print"});
  EXPECT_EQ(print.status, 0);
  EXPECT_EQ(print.out, text);
}

}  // namespace
}  // namespace velmar::toml
