#pragma once
// A tool's JSON file as the writers edit it: the value it holds and, beside
// it, the text the file gave each number that the writer would print
// otherwise (1.50, 1e3, -0, an integer beyond 64 bits). A number nobody
// changed is so written back exactly as the file had it.

#include <map>
#include <string>
#include <string_view>

#include "native/support/json.hpp"
#include "native/support/result.hpp"

namespace velmar::toolconfig {

// Numbers by their place in the document, a JSON pointer ("/env/ratio",
// "/list/0"): the file's text of each and the value the reader made of it.
class NumberTexts {
 public:
  // Keeps `text` as the file's text of `value` at `pointer`.
  void keep(std::string pointer, std::string text, Json value);
  // The file's text of the number at `pointer`, while `value` is still the
  // value read from it (the same type and the same bits); nullptr otherwise.
  [[nodiscard]] const std::string* text_at(const std::string& pointer, const Json& value) const;
  // Forgets the numbers at `pointer` and below it.
  void forget_at(std::string_view pointer);
  // The numbers of `other` at `pointer` and below it, in place of this
  // table's own there: a value copied from the other document to the same
  // place keeps its numbers' texts.
  void take_at(std::string_view pointer, const NumberTexts& other);
  [[nodiscard]] bool empty() const noexcept { return by_pointer_.empty(); }

 private:
  struct Source {
    std::string text;
    Json value;
  };
  std::map<std::string, Source, std::less<>> by_pointer_;
};

// NOLINTNEXTLINE(bugprone-exception-escape): moving a Json only checks its invariant
struct JsonDocument {
  Json root;
  NumberTexts numbers;
};

// Appends to `pointer` the reference token of the object member `key` ("/"
// and the key, "~" as "~0" and "/" as "~1").
void append_pointer_key(std::string& pointer, std::string_view key);

// Reads strict JSON (no comments, no trailing commas; of a repeated member
// the last counts) into a document. Fails with the reader's reason and
// position, never with the text itself. The caller bounds the nesting first:
// the reader builds what it reads.
Result<JsonDocument> read_json_document(std::string_view text);

// A number as the writer prints one it has no text for: integers as they
// are, other numbers in the shortest digits that read back as the same
// double, laid out as 1000.0, 12.34, 0.001234, 1e30 or 1.234e33. Fails for
// a number that is not finite.
Result<std::string> json_number_text(const Json& number);

}  // namespace velmar::toolconfig
