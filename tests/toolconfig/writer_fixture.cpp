/*
 * Supplies the writer tests with their parameters and golden texts. The writers are joined with
 * the tool catalogue once, on first use, into one constant list that lookups by name then return
 * references into. Golden files are found by writer name below VELMAR_GOLDEN_DIR.
 */
#include "tests/toolconfig/writer_fixture.hpp"

#include <toml++/toml.h>

#include <stdexcept>

#include "native/support/json.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::toolconfig::testing {

std::string WriterUnderTest::golden(std::string_view file) const {
  const std::string path = std::string(VELMAR_GOLDEN_DIR) + "/" + name() + "/" + std::string(file);
  auto text = read_file(path);
  // Not fatal: the test goes on with empty text, so a comparison after it may fail as well.
  if (!text) ADD_FAILURE() << "golden file missing: " << path;
  return text.value_or("");
}

bool WriterUnderTest::has_golden(std::string_view file) const {
  return read_file(std::string(VELMAR_GOLDEN_DIR) + "/" + name() + "/" + std::string(file)).has_value();
}

const std::vector<WriterUnderTest>& writers_under_test() {
  static const std::vector<WriterUnderTest> writers = [] {
    std::vector<WriterUnderTest> found;
    for (const WriterEntry* writer : all_writers()) {
      if (!writes_a_file(*writer)) continue;
      for (const tools::ToolEntry& tool : tools::catalogue()) {
        // The first matching row with a file wins, so a writer that several tools share is listed
        // once; one without such a row is left out.
        if (tool.writer != writer->name || !tool.config_target) continue;
        found.push_back({writer, std::string(tool.id), std::string(*tool.config_target)});
        break;
      }
    }
    return found;
  }();
  return writers;
}

const WriterUnderTest& writer_named(std::string_view name) {
  for (const WriterUnderTest& writer : writers_under_test()) {
    if (writer.writer->name == name) return writer;
  }
  throw std::logic_error("no writer named " + std::string(name));
}

void loads_independently(const WriterEntry& writer, const std::string& text) {
  if (writer.format == TextFormat::toml) {
    // toml++ reports bad text by throwing; caught here, it becomes a failure that shows the text.
    try {
      (void)::toml::parse(text);
    } catch (const ::toml::parse_error& e) {
      ADD_FAILURE() << "toml++ refuses the written file: " << e.what() << "\n" << text;
    }
  } else {
    EXPECT_TRUE(Json::accept(text)) << text;
  }
}

std::string writer_test_name(const ::testing::TestParamInfo<WriterUnderTest>& info) { return info.param.name(); }

}  // namespace velmar::toolconfig::testing
