/*
 * Checks how a command's JSON arguments become a typed record, and which error text comes back
 * when they do not fit. Each record here is paired with a constexpr wire_description that ties
 * JSON keys to its members. read_args follows that description and returns either the filled
 * record or a message naming the command and the argument. arg_specs lists name, type and presence
 * from the same description, so changing a member's type changes both what is accepted and what is
 * declared. The tests share no state and call the reader directly on parsed JSON.
 */
#include "native/commands/args.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velmar::commands {
namespace {

// Argument records as commands declare them: each member's type says what
// the argument takes.
struct PageArgs {
  std::optional<std::uint32_t> page;
};
// The tag carries only the record's type, which selects this overload; its value is not used. The
// overload is found through that type, so it belongs in the record's own namespace.
constexpr auto wire_description(wire::Of<PageArgs> /*tag*/) {
  return wire::fields(wire::member("page", &PageArgs::page));
}

struct IdArgs {
  // The default value does not make the argument optional: a plain member type is required, and
  // both `{}` and a null id are reported as missing.
  std::uint64_t id = 0;
};
constexpr auto wire_description(wire::Of<IdArgs> /*tag*/) { return wire::fields(wire::member("id", &IdArgs::id)); }

struct ResumeArgs {
  std::optional<bool> resume_previous;
};
constexpr auto wire_description(wire::Of<ResumeArgs> /*tag*/) {
  // The string is the key that callers send and that error texts name; it need not match the
  // member's spelling.
  return wire::fields(wire::member("resumePrevious", &ResumeArgs::resume_previous));
}

struct PayloadArgs {
  // A Json member takes null as a value like any other, so only an absent key counts as missing.
  Json payload;
};
constexpr auto wire_description(wire::Of<PayloadArgs> /*tag*/) {
  return wire::fields(wire::member("payload", &PayloadArgs::payload));
}

// This record and the next two share the key fileName and differ only in the member's type, so any
// difference in how they read comes from that type alone.
struct RequiredName {
  std::string file_name;
};
constexpr auto wire_description(wire::Of<RequiredName> /*tag*/) {
  return wire::fields(wire::member("fileName", &RequiredName::file_name));
}
struct OptionalName {
  std::optional<std::string> file_name;
};
constexpr auto wire_description(wire::Of<OptionalName> /*tag*/) {
  return wire::fields(wire::member("fileName", &OptionalName::file_name));
}
struct NullableName {
  // Can be empty like an optional, but the key itself has to be there.
  Nullable<std::string> file_name;
};
constexpr auto wire_description(wire::Of<NullableName> /*tag*/) {
  return wire::fields(wire::member("fileName", &NullableName::file_name));
}

struct ProbeArgs {
  std::string tool_id;
  std::string api_key;
};
constexpr auto wire_description(wire::Of<ProbeArgs> /*tag*/) {
  // The order of the members matters: with several wrong arguments, the one listed first is
  // reported.
  return wire::fields(wire::member("toolId", &ProbeArgs::tool_id), wire::member("apiKey", &ProbeArgs::api_key));
}

// A record that takes another's members first, then its own.
struct LaterArgs {
  // Spread into the outer object: callers send toolId and apiKey at the top level, not under a
  // "probe" key.
  ProbeArgs probe;
  std::optional<std::uint32_t> page;
  bool resume = false;
};
constexpr auto wire_description(wire::Of<LaterArgs> /*tag*/) {
  return wire::fields(wire::all_of(&LaterArgs::probe), wire::member("page", &LaterArgs::page),
                      wire::member("resume", &LaterArgs::resume));
}

// The reader against one table of JSON argument objects per record: the
// value a body gets, or the error text naming the argument and the command.
TEST(Args, DecodesTheArgumentTypes) {
  struct Case {
    const char* args;
    std::string expected;  // decoded value printed, or the error text
  };
  // Prints the outcome as one string so that values and errors fit the same table. A null page and
  // an absent one both print "absent".
  auto page = [](const char* text) {
    auto r = read_args<PageArgs>(Json::parse(text), "list_api_keys");
    if (!r) return r.error();
    return r->page.has_value() ? std::to_string(*r->page) : std::string("absent");
  };
  // A wrong type and a value out of range give the same text. 4294967295 is the largest 32-bit
  // value and is read; 4294967296 is one more and is refused. 1.0 is refused too, although its
  // value is whole.
  const std::string bad_page = "命令 list_api_keys 的参数 page 无效：需要32 位无符号整数";
  const Case pages[] = {
      {R"({})", "absent"},
      {R"({"page": null})", "absent"},
      {R"({"page": 1})", "1"},
      {R"({"page": 4294967295})", "4294967295"},
      {R"({"page": 4294967296})", bad_page},
      {R"({"page": -1})", bad_page},
      {R"({"page": 1.5})", bad_page},
      {R"({"page": 1.0})", bad_page},
      {R"({"page": "1"})", bad_page},
      {R"({"page": true})", bad_page},
  };
  for (const Case& c : pages) EXPECT_EQ(page(c.args), c.expected) << c.args;

  auto id = [](const char* text) {
    auto r = read_args<IdArgs>(Json::parse(text), "delete_api_key");
    return r ? std::to_string(r->id) : r.error();
  };
  const std::string bad_id = "命令 delete_api_key 的参数 id 无效：需要64 位无符号整数";
  // 18446744073709551615 is 2^64 - 1, which a double cannot hold exactly, so this row fails if the
  // number is ever read through floating point.
  const Case ids[] = {
      {R"({"id": 18446744073709551615})", "18446744073709551615"},
      {R"({"id": 0})", "0"},
      {R"({"id": "5"})", bad_id},
      {R"({"id": -5})", bad_id},
      {R"({"id": 7.5})", bad_id},
      {R"({})", "命令 delete_api_key 缺少参数 id"},
      {R"({"id": null})", "命令 delete_api_key 缺少参数 id"},
  };
  for (const Case& c : ids) EXPECT_EQ(id(c.args), c.expected) << c.args;

  // value_or folds an absent value into false, so null and a missing key both print "false". The
  // text "true" is not converted to a boolean.
  auto resume = [](const char* text) {
    auto r = read_args<ResumeArgs>(Json::parse(text), "launch_tool");
    if (!r) return r.error();
    return std::string(r->resume_previous.value_or(false) ? "true" : "false");
  };
  EXPECT_EQ(resume(R"({"resumePrevious": null})"), "false");
  EXPECT_EQ(resume(R"({})"), "false");
  EXPECT_EQ(resume(R"({"resumePrevious": true})"), "true");
  EXPECT_EQ(resume(R"({"resumePrevious": "true"})"), "命令 launch_tool 的参数 resumePrevious 无效：需要布尔值");
}

TEST(Args, PayloadIsAnyValueButMustBePresent) {
  // The undeclared key "other" is there to show that it does not disturb the reading.
  auto payload = read_args<PayloadArgs>(Json::parse(R"({"payload": null, "other": 1})"), "create_api_key");
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->payload.is_null());
  auto object = read_args<PayloadArgs>(Json::parse(R"({"payload": {"name": "k"}})"), "create_api_key");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->payload, Json({{"name", "k"}}));
  auto missing = read_args<PayloadArgs>(Json::object(), "create_api_key");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "命令 create_api_key 缺少参数 payload");
}

// Strings by presence: a required one counts null as missing, an optional
// one takes null and absence alike, a nullable one needs the key but takes
// null. Keys nobody declared are ignored.
TEST(Args, StringsByPresence) {
  struct Case {
    Presence presence;
    const char* args;
    // An empty value is printed as "null", so a file really named "null" would look the same; no
    // row uses that name.
    std::string expected;  // the value read, "null", or the error text
  };
  // For a required string, null gives the missing text, while a value of another type gives the
  // invalid one. An empty string is present and therefore accepted.
  const std::string missing = "命令 restore_config_backup 缺少参数 fileName";
  const std::string bad = "命令 restore_config_backup 的参数 fileName 无效：需要字符串";
  const Case cases[] = {
      {Presence::required, R"({"fileName": "a.bak", "extra": 1})", "a.bak"},
      {Presence::required, R"({"fileName": ""})", ""},
      {Presence::required, R"({"fileName": null})", missing},
      {Presence::required, R"({})", missing},
      {Presence::required, R"({"fileName": 5})", bad},
      {Presence::optional, R"({"fileName": "a.bak"})", "a.bak"},
      {Presence::optional, R"({"fileName": null})", "null"},
      {Presence::optional, R"({})", "null"},
      {Presence::optional, R"({"fileName": []})", bad},
      {Presence::nullable, R"({"fileName": "a.bak"})", "a.bak"},
      {Presence::nullable, R"({"fileName": null})", "null"},
      {Presence::nullable, R"({})", missing},
      {Presence::nullable, R"({"fileName": false})", bad},
  };
  // The value read into the record of the case's presence, or the error.
  auto read = [](Presence presence, const Json& object) -> std::string {
    constexpr std::string_view kCommand = "restore_config_backup";
    // The presence is part of the record's type, so it cannot be passed to read_args at run time;
    // each branch names its own record.
    switch (presence) {
      case Presence::required: {
        auto r = read_args<RequiredName>(object, kCommand);
        return r ? r->file_name : r.error();
      }
      case Presence::optional: {
        auto r = read_args<OptionalName>(object, kCommand);
        return r ? r->file_name.value_or("null") : r.error();
      }
      case Presence::nullable: {
        auto r = read_args<NullableName>(object, kCommand);
        return r ? r->file_name.value_or("null") : r.error();
      }
    }
    // Matches no expected text, so a presence without a branch above fails its row.
    return "?";
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.presence, Json::parse(c.args)), c.expected) << static_cast<int>(c.presence) << " " << c.args;
  }
}

// The first declared argument that is wrong decides the error.
TEST(Args, CheckedInDeclarationOrder) {
  // Both arguments are wrong here, toolId absent and apiKey a number. toolId is declared first, so
  // only it is reported.
  auto checked = read_args<ProbeArgs>(Json::parse(R"({"apiKey": 1})"), "test_tool_connection");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "命令 test_tool_connection 缺少参数 toolId");
  // The spread members are valid, page is a string and resume is missing. page comes before resume
  // in the declaration, so its error wins.
  auto second = read_args<LaterArgs>(Json::parse(R"({"toolId": "codex", "apiKey": "k", "page": "2"})"), "x");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "命令 x 的参数 page 无效：需要32 位无符号整数");
}

// What each argument takes is its member's type: the declarations the
// interface's module is printed from, in the record's order, the members of
// a spread record in its place.
TEST(Args, DeclarationsComeFromTheMemberTypes) {
  struct Expected {
    const char* name;
    ArgType type;
    Presence presence;
  };
  // resume is listed as required in spite of its default of false, since presence follows from the
  // type and not from the initializer.
  const std::vector<Expected> expected{{"toolId", ArgType::string, Presence::required},
                                       {"apiKey", ArgType::string, Presence::required},
                                       {"page", ArgType::u32, Presence::optional},
                                       {"resume", ArgType::boolean, Presence::required}};
  const std::vector<ArgSpec> specs = arg_specs<LaterArgs>();
  // Stops the test on a different count, so expected[i] below stays within its bounds.
  ASSERT_EQ(specs.size(), expected.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].name, expected[i].name);
    EXPECT_EQ(specs[i].type, expected[i].type) << specs[i].name;
    EXPECT_EQ(specs[i].presence, expected[i].presence) << specs[i].name;
  }
  // The remaining kinds are checked on records with a single member, hence index 0.
  EXPECT_EQ(arg_specs<NullableName>().at(0).presence, Presence::nullable);
  EXPECT_EQ(arg_specs<PayloadArgs>().at(0).type, ArgType::any);
  EXPECT_EQ(arg_specs<IdArgs>().at(0).type, ArgType::u64);

  // Reads the record whose declarations were just compared. page is left out and stays empty
  // without an error, as its optional presence says.
  auto read = read_args<LaterArgs>(Json::parse(R"({"toolId": "codex", "apiKey": "k", "resume": true})"), "x");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->probe.tool_id, "codex");
  EXPECT_EQ(read->probe.api_key, "k");
  EXPECT_FALSE(read->page);
  EXPECT_TRUE(read->resume);
}

}  // namespace
}  // namespace velmar::commands
