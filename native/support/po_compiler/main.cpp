// Compiles a translators' catalogue (a GNU gettext PO file) into the C++
// table i18n::english_catalogue() answers with: its entries sorted by their
// Chinese text. Run by the build; fuzzy and untranslated entries and the
// header are left out.
//
//   velmar-po-compiler INPUT.po OUTPUT.cpp

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string id;
  std::string text;
  bool fuzzy = false;
};

// The content of a quoted PO string ("..."), its escapes resolved.
bool unquote(const std::string& line, std::string& out) {
  const auto first = line.find('"');
  const auto last = line.rfind('"');
  if (first == std::string::npos || last == first) return false;
  for (std::size_t i = first + 1; i < last; ++i) {
    char c = line[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= last) return false;
    switch (line[i]) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        return false;
    }
  }
  return true;
}

std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmar-po-compiler INPUT.po OUTPUT.cpp\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<Entry> entries;
  Entry current;
  std::string* field = nullptr;
  bool fuzzy = false;
  int number = 0;
  auto finish = [&]() {
    if (field != nullptr) {
      current.fuzzy = fuzzy;
      entries.push_back(current);
    }
    current = Entry{};
    field = nullptr;
    fuzzy = false;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string::npos) {
      if (field != nullptr && !current.text.empty()) finish();
      fuzzy = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    bool ok = true;
    if (line.rfind("msgid ", 0) == 0) {
      if (field != nullptr) finish();
      current = Entry{};
      field = &current.id;
      ok = unquote(line, *field);
    } else if (line.rfind("msgstr ", 0) == 0 && field == &current.id) {
      field = &current.text;
      ok = unquote(line, *field);
    } else if (line[0] == '"' && field != nullptr) {
      ok = unquote(line, *field);
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << argv[1] << ":" << number << ": not a PO line this compiler reads\n";
      return 1;
    }
  }
  finish();

  std::map<std::string, std::string> table;
  for (const Entry& entry : entries) {
    if (entry.id.empty() || entry.text.empty() || entry.fuzzy) continue;
    if (!table.emplace(entry.id, entry.text).second) {
      std::cerr << argv[1] << ": msgid given twice: " << entry.id << "\n";
      return 1;
    }
  }
  std::ostringstream out;
  out << "// Generated from " << std::string(argv[1]).substr(std::string(argv[1]).rfind('/') + 1)
      << " by velmar-po-compiler. Do not edit.\n\n"
      << "#include \"native/support/i18n.hpp\"\n\n"
      << "namespace velmar::i18n {\n\nnamespace {\n\nconstexpr CatalogueEntry kEntries[] = {\n";
  for (const auto& [id, text] : table) out << "    {" << cpp_literal(id) << ", " << cpp_literal(text) << "},\n";
  if (table.empty()) out << "    {\"\", \"\"},\n";
  out << "};\n\n}  // namespace\n\nCatalogue english_catalogue() { return {kEntries, " << table.size()
      << "}; }\n\n}  // namespace velmar::i18n\n";
  // Written only when it changed, so an unchanged catalogue rebuilds nothing.
  std::ifstream old(argv[2]);
  std::stringstream previous;
  previous << old.rdbuf();
  if (old && previous.str() == out.str()) return 0;
  std::ofstream file(argv[2]);
  file << out.str();
  return file ? 0 : 1;
}
