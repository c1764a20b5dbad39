// libFuzzer target for the TOML editor: read → print must give the input back
// byte for byte; the edits a configuration writer makes must leave a document
// that reads back and holds the edited values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "native/toml/toml.hpp"

namespace {

using velmar::toml::Document;
using velmar::toml::Kind;
using velmar::toml::Table;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void edit(Table table, std::size_t seed) {
  auto keys = table.keys();
  if (!keys.empty()) {
    const std::string& key = keys[seed % keys.size()];
    switch (seed % 4) {
      case 0:
        check(static_cast<bool>(table.set_string(key, "v\"\n中")));
        break;
      case 1:
        check(static_cast<bool>(table.remove(key)));
        break;
      case 2:
        (void)table.ensure_table(key);  // may be refused: the key may hold a value
        break;
      default:
        check(static_cast<bool>(table.set_boolean(key, true)));
    }
  }
  check(static_cast<bool>(table.set_integer("fuzz-added", 7)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = Document::parse(text);
  if (!doc) return 0;
  check(doc->print() == text);

  std::size_t seed = size;
  for (unsigned char c : text.substr(0, 64)) seed = seed * 31 + c;
  Table root = doc->root();
  edit(root, seed);
  for (const std::string& key : root.keys()) {
    if (auto table = root.find_table(key)) edit(*table, seed / 7);
  }
  auto created = root.ensure_table("fuzz \"new\".table");
  if (created) check(static_cast<bool>(created->set_string("x-openai-actor-authorization", "a")));

  std::string edited = doc->print();
  auto again = Document::parse(edited);
  check(static_cast<bool>(again));
  check(again->print() == edited);
  auto added = again->root().get("fuzz-added");
  check(added && added->kind() == Kind::integer && added->as_integer() == 7);
  return 0;
}
