// The interface's TypeScript module of the catalogue: one record per row with
// that row's facts, and the module the interface imports is the one the
// generator prints now.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/catalogue-ts/typescript_module.hpp"
#include "native/tools/catalogue.hpp"

namespace velmar::catalogue_ts {
namespace {

TEST(CatalogueModule, HoldsEachRowsFactsInCatalogueOrder) {
  const OrderedJson records = interface_records();
  const auto rows = tools::catalogue();
  ASSERT_EQ(records.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const tools::ToolEntry& row = rows[i];
    const OrderedJson& record = records[i];
    SCOPED_TRACE(std::string(row.id));
    // .at(): a member the module lost fails this case instead of the program.
    EXPECT_EQ(record.at("id"), row.id);
    EXPECT_EQ(record.at("kind"), row.is_desktop() ? "desktop" : "command-line");
    if (row.config_target) {
      EXPECT_EQ(record.at("configTarget"), "~/" + std::string(*row.config_target));
    } else {
      EXPECT_TRUE(record.at("configTarget").is_null());
    }
    if (row.default_model) {
      EXPECT_EQ(record.at("defaultModel"), *row.default_model);
    } else {
      EXPECT_TRUE(record.at("defaultModel").is_null());
    }
    EXPECT_EQ(record.at("choosesModel"), row.chooses_model);
    EXPECT_EQ(record.at("resumable"), !row.resume_arguments.empty());
    EXPECT_EQ(record.at("icon"), row.icon);
    EXPECT_EQ(record.at("tile"), row.tile == tools::IconTile::plain ? "plain" : "green");
    EXPECT_EQ(record.at("supportsInstall"), row.supports_install());
    EXPECT_EQ(record.at("supportsConfig"), row.supports_config);
  }
}

TEST(CatalogueModule, ExportsEveryRecordAsOneLine) {
  const std::string module = typescript_module();
  EXPECT_NE(module.find("export const CATALOGUE: readonly CatalogueTool[] = [\n"), std::string::npos);
  for (const OrderedJson& record : interface_records()) {
    EXPECT_NE(module.find("\n  " + record.dump() + ",\n"), std::string::npos) << record.dump();
  }
  EXPECT_TRUE(module.ends_with("\n];\n"));
}

// scripts/build writes the module into the interface's sources; a copy from
// an older catalogue would give the interface other facts than the app.
TEST(CatalogueModule, TheInterfacesCopyIsCurrent) {
  const std::filesystem::path file = std::filesystem::path(VELMAR_SOURCE_DIR) / "ui/src/generated/catalogue.ts";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not generated yet (./scripts/build writes it)";
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), typescript_module()) << "run ./scripts/build to regenerate " << file;
}

}  // namespace
}  // namespace velmar::catalogue_ts
