// Edits in given / edit / expected-text form.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "native/toml/toml.hpp"

namespace velmar::toml {
namespace {

// Fails the test when an edit step fails.
void ok(const Status& status) { ASSERT_TRUE(status) << status.error(); }
// Overload for steps that yield a table, so calls can be nested: in
// ok(ok(t.ensure_table("server")).set_integer("port", 8080)) the inner call checks the table and
// the outer one the Status. It uses EXPECT because gtest's ASSERT macros compile only in functions
// that return void. An ASSERT in the other overload leaves just that helper, so the edit steps
// after a failed one still run.
Table ok(Result<Table> table) {
  EXPECT_TRUE(table) << table.error();
  return *table;
}

// One row of an edit table. The edit receives the root table by value, yet its changes show in the
// printed document, so a Table acts as a handle into the document and not as a copy of its
// content.
struct EditCase {
  const char* name;
  std::string given;
  std::function<void(Table)> edit;
  std::string expected;
};

// Parses the given text, applies the edit and compares the whole printed text, so that a lost
// comment, blank line or space fails the case as well as a wrong value. The name is put in the
// trace because all rows of a table share these assertion lines.
void run(const EditCase& c) {
  SCOPED_TRACE(c.name);
  auto doc = Document::parse(c.given);
  ASSERT_TRUE(doc) << doc.error();
  c.edit(doc->root());
  std::string printed = doc->print();
  EXPECT_EQ(printed, c.expected);
  // The second parse does not depend on the expected text: it also catches a row whose expectation
  // was written as invalid TOML.
  auto again = Document::parse(printed);
  EXPECT_TRUE(again) << "edited document does not read back: " << again.error();
}

// Edits of single keys and values. Each row parses its own text, so rows can be added, removed or
// moved freely.
TEST(TomlEdit, ValuesAndKeys) {
  const EditCase cases[] = {
      {"an edited key keeps its comments and the blank lines around it",
       "# top\n\nmodel = \"old\"   # the model\n# after\n\nother = 1\n",
       [](Table t) { ok(t.set_string("model", "gpt-5.6")); },
       "# top\n\nmodel = \"gpt-5.6\"   # the model\n# after\n\nother = 1\n"},
      {"a value of another type is replaced in place", "a = [1, 2] # list\nb = { x = 1 }\nc = 1\n",
       [](Table t) {
         // Setting a key replaces its value whatever the type: the list, the inline table and the
         // integer each give way on their own line, and the comment behind the list stays.
         ok(t.set_boolean("a", false));
         ok(t.set_integer("b", -7));
         ok(t.set_string("c", "s"));
       },
       "a = false # list\nb = -7\nc = \"s\"\n"},
      {"a key added to a standard table follows its last key", "[server]\n  host = \"a\"  # h\n\n[other]\nx = 1\n",
       [](Table t) { ok(ok(t.ensure_table("server")).set_integer("port", 8080)); },
       "[server]\n  host = \"a\"  # h\n  port = 8080\n\n[other]\nx = 1\n"},
      {"a key added to an inline table", "h = { a = \"x\" }\ne = {}\n",
       [](Table t) {
         // ensure_table returns a table that is already there in the form it has, so the new key
         // goes inside the braces and no [h] header appears. The empty {} also gains its inner
         // spaces: { b = "y" }.
         ok(ok(t.ensure_table("h")).set_string("b", "y"));
         ok(ok(t.ensure_table("e")).set_string("b", "y"));
       },
       "h = { a = \"x\", b = \"y\" }\ne = { b = \"y\" }\n"},
      {"a key added to a dotted-key table goes after its last line",
       "[fruit]\napple.color = \"red\"\napple.taste.sweet = true\nbanana = 1\n",
       [](Table t) { ok(ok(ok(t.ensure_table("fruit")).ensure_table("apple")).set_string("size", "big")); },
       "[fruit]\napple.color = \"red\"\napple.taste.sweet = true\napple.size = \"big\"\nbanana = 1\n"},
      {"a dotted-key table inside an inline table", "x = { a.b = 1, c = 2 }\n",
       [](Table t) { ok(ok(ok(t.ensure_table("x")).ensure_table("a")).set_integer("d", 3)); },
       "x = { a.b = 1, a.d = 3, c = 2 }\n"},
      {"a root key goes before the first table", "# config\nmodel = \"x\"\n\n[a]\nb = 1\n",
       [](Table t) { ok(t.set_string("model_provider", "velmar")); },
       "# config\nmodel = \"x\"\nmodel_provider = \"velmar\"\n\n[a]\nb = 1\n"},
      {"a root key in a file that starts with a table", "[a]\nb = 1\n", [](Table t) { ok(t.set_string("model", "m")); },
       "model = \"m\"\n\n[a]\nb = 1\n"},
      {"a key added to the last line of a file without a final line break", "a = 1",
       [](Table t) { ok(t.set_integer("b", 2)); }, "a = 1\nb = 2\n"},
      {"keys and strings are quoted and escaped when needed", "",
       [](Table t) {
         ok(t.set_string("grok-4.6", "a\"b\\c\n\t\x01\x7f 中文"));
         // TOML accepts an empty key only in quotes. The key after it has nothing but letters and
         // hyphens, so it stays bare.
         ok(t.set_string("", "empty key"));
         ok(t.set_string("x-openai-actor-authorization", "v"));
       },
       "\"grok-4.6\" = \"a\\\"b\\\\c\\n\\t\\u0001\\u007F 中文\"\n\"\" = \"empty key\"\n"
       "x-openai-actor-authorization = \"v\"\n"},
      {"a key with a trailing comment is removed with its line; comments above stay",
       "[p]\n# about env_key\nenv_key = \"X\"  # remove me\nname = \"n\"\nauth = 1 # last\n",
       [](Table t) {
         // A removed key takes the comment on its own line with it, but the comment line above it
         // stays, as that text may not belong to the key alone.
         Table p = ok(t.ensure_table("p"));
         ok(p.remove("env_key"));
         ok(p.remove("auth"));
         // Removing a key that is not there counts as success, which lets a writer clear old keys
         // without looking for them first.
         ok(p.remove("absent"));
       },
       "[p]\n# about env_key\nname = \"n\"\n"},
      {"inline table members are removed with their commas",
       "a = { x = 1, y = 2, z = 3 }\nb = { x = 1 }\nc = {x=1,y=2}\n",
       [](Table t) {
         // The first member goes with the comma after it and the last with the comma before it,
         // leaving { y = 2 }. A sole member leaves {} without inner spaces, and the tight spacing
         // of {x=1,y=2} is kept as {x=1}.
         Table a = ok(t.ensure_table("a"));
         ok(a.remove("x"));
         ok(a.remove("z"));
         ok(ok(t.ensure_table("b")).remove("x"));
         ok(ok(t.ensure_table("c")).remove("y"));
       },
       "a = { y = 2 }\nb = {}\nc = {x=1}\n"},
      {"tables emptied by a removal stay as empty tables",
       "a.b = 1\nc = 2\nd = { e.f = 1, g = 2 }\n[x.y]\nz = 1\n[w]\n",
       [](Table t) {
         // Table a existed only through the line a.b = 1. Once that line is gone something must
         // still state the table, so a = {} takes its place; e inside the inline table is treated
         // alike. Table x was only implied by [x.y] and gets a header of its own instead.
         ok(ok(t.ensure_table("a")).remove("b"));
         ok(ok(ok(t.ensure_table("d")).ensure_table("e")).remove("f"));
         ok(ok(t.ensure_table("x")).remove("y"));
       },
       "a = {}\nc = 2\nd = { e = {}, g = 2 }\n\n[x]\n[w]\n"},
      {"a header table written with dotted keys takes new keys after stripping",
       "[p]\nhttp_headers.Authorization = \"x\" # old\nname = \"n\"\n",
       [](Table t) {
         // ensure_inline_table accepts the existing dotted table and does not convert it, as the
         // kind shows. The inline form comes from the next step: removing the last dotted line
         // leaves an empty inline table in its place, and the new header is then written inside
         // those braces.
         Table headers = ok(ok(t.ensure_table("p")).ensure_inline_table("http_headers"));
         EXPECT_EQ(headers.kind(), TableKind::dotted);
         ok(headers.remove("Authorization"));
         ok(headers.set_string("x-openai-actor-authorization", "a"));
       },
       "[p]\nhttp_headers = { x-openai-actor-authorization = \"a\" }\nname = \"n\"\n"},
  };
  // An ASSERT that fails inside run returns from run alone, so the remaining rows are still tried.
  for (const EditCase& c : cases) run(c);
}

// Edits that create, replace or remove whole tables, where the place of a header decides which
// table the lines below it belong to.
TEST(TomlEdit, Tables) {
  const EditCase cases[] = {
      {"a table under an implicit parent goes after its last sibling",
       "[model_providers.other]\nname = \"Other\"\n\n[profiles.x]\nmodel = \"o\"\n",
       [](Table t) {
         // No line states model_providers itself; it exists because [model_providers.other] names
         // it. Asking for it must not write a header, and its kind stays implicit while the new
         // sub-table is added after the sibling.
         Table providers = ok(t.ensure_table("model_providers"));
         EXPECT_EQ(providers.kind(), TableKind::implicit);
         ok(ok(providers.ensure_table("velmar")).set_string("name", "VELMAR"));
       },
       "[model_providers.other]\nname = \"Other\"\n\n[model_providers.velmar]\nname = \"VELMAR\"\n\n"
       "[profiles.x]\nmodel = \"o\"\n"},
      {"a key in an implicit table gives it a header above its sub-tables",
       "a = 1\n\n# other provider\n[model_providers.other]\nname = \"Other\"\n",
       [](Table t) { ok(ok(t.ensure_table("model_providers")).set_string("x", "y")); },
       "a = 1\n\n[model_providers]\nx = \"y\"\n\n# other provider\n[model_providers.other]\nname = \"Other\"\n"},
      {"a new top-level table goes at the end; a new inline table is a line", "model = \"m\"\n# end\n",
       [](Table t) {
         // Unlike an implicit parent that was read from the text, a parent created here gets its
         // own header, even though no key stands under it in the end.
         Table p = ok(t.ensure_table("model_providers"));
         Table v = ok(p.ensure_table("velmar"));
         ok(v.set_boolean("requires_openai_auth", false));
         ok(ok(v.ensure_inline_table("http_headers")).set_string("x-openai-actor-authorization", "a"));
       },
       "model = \"m\"\n# end\n\n[model_providers]\n\n[model_providers.velmar]\nrequires_openai_auth = false\n"
       "http_headers = { x-openai-actor-authorization = \"a\" }\n"},
      {"a sub-table of an array element stays with that element", "[[s]]\nn = 1\n[[s]]\nn = 2\n",
       [](Table t) {
         // The array element is reached by index, since the key s names the whole array. In TOML
         // [s.sub] belongs to the nearest [[s]] above it, so the new header has to stand before
         // the second [[s]]; at the end of the file it would join the element with n = 2.
         Table first = t.get("s")->at(0).as_table();
         ok(ok(first.ensure_table("sub")).set_integer("k", 1));
       },
       "[[s]]\nn = 1\n\n[s.sub]\nk = 1\n[[s]]\nn = 2\n"},
      {"a table under an inline table is inline", "mp = { other = { a = 1 } }\n",
       [](Table t) { ok(ok(ok(t.ensure_table("mp")).ensure_table("velmar")).set_string("name", "V")); },
       "mp = { other = { a = 1 }, velmar = { name = \"V\" } }\n"},
      {"a table replaced by a string loses its headers and sub-tables",
       "[models]\nfast = \"a\"\n\n[models.default]\nname = \"x\"\n[models.default.deep]\n\n[other]\ny = 1\n",
       [](Table t) { ok(ok(t.ensure_table("models")).set_string("default", "grok")); },
       "[models]\nfast = \"a\"\ndefault = \"grok\"\n\n[other]\ny = 1\n"},
      {"a dotted table replaced by a string", "[m]\ndefault.a = 1\ndefault.b = 2\nx = 1\n",
       [](Table t) { ok(ok(t.ensure_table("m")).set_string("default", "g")); }, "[m]\nx = 1\ndefault = \"g\"\n"},
      {"an array of tables replaced by a value", "a = 1\n[[b]]\nx = 1\n[[b]]\nx = 2\n[c]\n",
       [](Table t) { ok(t.set_integer("b", 5)); }, "a = 1\nb = 5\n[c]\n"},
      {"the quoted model id stays one key", "[model]\nother = { model = \"o\" }\n",
       [](Table t) {
         // The existing [model] table is used as it is, although the call asks for an inline one;
         // only the missing entry is created inline. The name is passed as one key and is not
         // split at its dot.
         Table entry = ok(ok(t.ensure_inline_table("model")).ensure_inline_table("grok-4.6"));
         ok(entry.set_string("model", "grok-4.6"));
         ok(entry.set_string("name", "grok-4.6 via VELMAR"));
       },
       "[model]\nother = { model = \"o\" }\n\"grok-4.6\" = { model = \"grok-4.6\", name = \"grok-4.6 via VELMAR\" }\n"},
      {"a header above sub-tables goes, its comment lines stay and the sub-tables keep theirs",
       "x = 1\n\n# the a table\n[a] # mine\n\n[a.b]\ny = 2\n",
       [](Table t) {
         // The header line goes with its trailing comment. Table a lives on through [a.b], so it
         // turns implicit and still lists b.
         Table a = ok(t.ensure_table("a"));
         ok(a.remove_header());
         EXPECT_EQ(a.kind(), TableKind::implicit);
         EXPECT_EQ(a.keys(), std::vector<std::string>{"b"});
       },
       "x = 1\n\n# the a table\n\n[a.b]\ny = 2\n"},
      {"a header with nothing below it takes its table and the implicit tables that only held it",
       "x = 1\n\n[p.q.r]\n# end of r\n[p.s]\n[t]\n",
       [](Table t) {
         // Removing the header of r leaves nothing that names r or q, so both vanish, while p is
         // still held by [p.s]. Once that header goes too, p disappears from the root keys. The
         // comment line below [p.q.r] survives both steps.
         ok(ok(ok(ok(t.ensure_table("p")).ensure_table("q")).ensure_table("r")).remove_header());
         EXPECT_EQ(ok(t.ensure_table("p")).keys(), std::vector<std::string>{"s"});
         ok(ok(ok(t.ensure_table("p")).ensure_table("s")).remove_header());
         EXPECT_EQ(t.keys(), (std::vector<std::string>{"x", "t"}));
       },
       "x = 1\n# end of r\n[t]\n"},
      {"CRLF files get CRLF lines", "a = 1\r\n[t]\r\nx = 1",
       [](Table t) {
         // New lines take the line ending the file already uses, including the blank line before
         // [u]. The last line, x = 1, had no ending and must get one before y can follow it.
         ok(t.set_integer("b", 2));
         ok(ok(t.ensure_table("t")).set_integer("y", 2));
         ok(ok(t.ensure_table("u")).set_integer("z", 3));
       },
       "a = 1\r\nb = 2\r\n[t]\r\nx = 1\r\ny = 2\r\n\r\n[u]\r\nz = 3\r\n"},
      {"a byte order mark stays first", "\xEF\xBB\xBF[t]\n", [](Table t) { ok(t.set_integer("a", 1)); },
       "\xEF\xBB\xBF"
       "a = 1\n\n[t]\n"},
  };
  for (const EditCase& c : cases) run(c);
}

// Refused edits must leave the text exactly as it was, so the document is printed and compared
// after each group of them.
TEST(TomlEdit, RefusesEditsThatWouldBreakTheDocument) {
  const std::string given = "s = \"x\"\n[[aot]]\n[t]\nk = 1\n";
  auto doc = Document::parse(given);
  ASSERT_TRUE(doc);
  Table root = doc->root();
  // ensure_table does not replace a value of another type, whereas set_string and the other
  // setters do replace a table. The error names the key and what it holds.
  auto on_string = root.ensure_table("s");
  ASSERT_FALSE(on_string);
  EXPECT_EQ(on_string.error(), "key \"s\" holds a string, not a table");
  auto on_aot = root.ensure_inline_table("aot");
  ASSERT_FALSE(on_aot);
  EXPECT_EQ(on_aot.error(), "key \"aot\" holds an array of tables, not a table");
  // Neither string is valid UTF-8: 0xFF cannot occur in it at all, and 0xC3 opens a two-byte
  // character whose second byte is missing. One stands in a value and one in a key, so both places
  // are checked.
  EXPECT_FALSE(root.set_string("bad", "\xff"));
  EXPECT_FALSE(root.set_string("\xc3", "x"));
  EXPECT_EQ(doc->print(), given) << "refused edits change nothing";

  // Without its header, k = 1 would fall under the [[aot]] element above and change its meaning.
  // The array element is refused as well; it is reached by index because its key holds an array
  // and not a table.
  for (const char* key : {"t", "aot"}) {
    Status kept = root.get(key)->kind() == Kind::table ? root.find_table(key)->remove_header()
                                                       : root.get(key)->at(0).as_table().remove_header();
    ASSERT_FALSE(kept) << key;
  }
  EXPECT_EQ(root.find_table("t")->remove_header().error(), "keys stand under the header");
  EXPECT_EQ(root.remove_header().error(), "only a standard table's header can be removed");
  EXPECT_EQ(doc->print(), given) << "refused edits change nothing";

  // The handle is taken before its table is removed. Using it afterwards must give an error and
  // must not bring the table back or write its key elsewhere.
  Table t = *root.ensure_table("t");
  ok(root.remove("t"));
  Status stale = t.set_integer("k", 2);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), "the table is no longer part of the document");
  EXPECT_EQ(doc->print(), "s = \"x\"\n[[aot]]\n");
}

// The edits of a configuration writer applied twice give the same text.
void codex_like(Table root) {
  ok(root.set_string("model", "gpt-5.6"));
  ok(root.set_string("model_provider", "velmar"));
  Table providers = ok(root.ensure_table("model_providers"));
  Table velmar = ok(providers.ensure_table("velmar"));
  ok(velmar.set_string("name", "VELMAR"));
  ok(velmar.set_string("base_url", "https://api.example/v1"));
  ok(velmar.set_string("wire_api", "responses"));
  ok(velmar.set_boolean("requires_openai_auth", false));
  ok(velmar.set_string("experimental_bearer_token", "sk-test"));
  // On an empty document these two keys do not exist, so this also relies on removal of an absent
  // key being a success.
  ok(velmar.remove("env_key"));
  ok(velmar.remove("auth"));
  Table headers = ok(velmar.ensure_inline_table("http_headers"));
  // TOML keys are case-sensitive, so both spellings are looked for. Other headers, such as X-Other
  // in the second input, are kept.
  for (const std::string& key : headers.keys()) {
    if (key == "Authorization" || key == "authorization") ok(headers.remove(key));
  }
  ok(headers.set_string("x-openai-actor-authorization", "actor"));
}

// The second round runs on a fresh parse of the first round's output, as it would when a user
// configures the tool again. Any drift, such as an extra blank line or a repeated key, makes the
// two texts differ.
TEST(TomlEdit, WriterEditsAreStableWhenRepeated) {
  // The empty input makes the edits create everything. The other one already holds most of what
  // they touch: a model to replace, keys to remove, and an inline header table with one entry to
  // drop and one to keep.
  const std::string inputs[] = {
      "",
      "# my codex\nmodel = \"o3\" # old\nmodel_provider = \"other\"\n\n[model_providers.other]\nname = \"O\"\n\n"
      "[model_providers.velmar]\nenv_key = \"K\"\nauth = { a = 1 }\nkeep = 1\nhttp_headers = { Authorization = \"x\", "
      "X-Other = \"y\" }\n\n[profiles.p]\nmodel = \"m\"\n",
  };
  for (const std::string& input : inputs) {
    auto first = Document::parse(input);
    ASSERT_TRUE(first);
    codex_like(first->root());
    std::string once = first->print();
    auto second = Document::parse(once);
    ASSERT_TRUE(second) << second.error();
    codex_like(second->root());
    EXPECT_EQ(second->print(), once);
  }
  // Stability alone would also hold for output that is wrong in the same way twice, so the text
  // made from nothing is compared in full.
  auto fresh = Document::parse("");
  codex_like(fresh->root());
  EXPECT_EQ(fresh->print(),
            "model = \"gpt-5.6\"\nmodel_provider = \"velmar\"\n\n[model_providers]\n\n[model_providers.velmar]\n"
            "name = \"VELMAR\"\nbase_url = \"https://api.example/v1\"\nwire_api = \"responses\"\n"
            "requires_openai_auth = false\nexperimental_bearer_token = \"sk-test\"\n"
            "http_headers = { x-openai-actor-authorization = \"actor\" }\n");
}

// Inline tables made step by step, as a writer that creates missing steps
// inline does.
void grok_like(Table root, const std::string& model) {
  // Each missing table is asked for inline, so it becomes one line at the root and no header is
  // written. That keeps later root keys simple to add, as they need not be placed before a first
  // header.
  ok(ok(root.ensure_inline_table("endpoints")).set_string("models_base_url", "https://api.example/v1"));
  ok(ok(root.ensure_inline_table("auth")).set_string("preferred_method", "api_key"));
  Table models = ok(root.ensure_inline_table("models"));
  ok(models.set_string("default", model));
  ok(models.set_string("web_search", model));
  Table entry = ok(ok(root.ensure_inline_table("model")).ensure_inline_table(model));
  ok(entry.set_string("model", model));
  ok(entry.set_string("api_backend", "responses"));
}

// The second call meets the tables the first one made: the two values in models are overwritten,
// while model gains a second entry beside the first. Just the name with a dot needs quotes.
TEST(TomlEdit, InlineTablesFromNothingAndASecondEntry) {
  auto doc = Document::parse("");
  ASSERT_TRUE(doc);
  grok_like(doc->root(), "grok-4.6");
  grok_like(doc->root(), "grok-5");
  EXPECT_EQ(doc->print(),
            "endpoints = { models_base_url = \"https://api.example/v1\" }\n"
            "auth = { preferred_method = \"api_key\" }\n"
            "models = { default = \"grok-5\", web_search = \"grok-5\" }\n"
            "model = { \"grok-4.6\" = { model = \"grok-4.6\", api_backend = \"responses\" }, "
            "grok-5 = { model = \"grok-5\", api_backend = \"responses\" } }\n");
  // Looking the entry up after a new parse shows that the quoted name is read back as one key.
  // Unquoted, it would have become a table grok-4 and this lookup would find nothing.
  auto again = Document::parse(doc->print());
  ASSERT_TRUE(again);
  auto entry = again->root().find_table("model")->find_table("grok-4.6");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->get("model")->as_string(), "grok-4.6");
}

}  // namespace
}  // namespace velmar::toml
