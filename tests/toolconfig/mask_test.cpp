// The masker of configuration texts, in process: one table of the forms
// secrets take in real files (each row: the text, how it is read, what must
// not be shown and what must stay), the form a masked value takes, and
// adversarial texts that must not take the masker long.

#include "native/toolconfig/mask.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/support/text.hpp"

namespace velmar::toolconfig {
namespace {

struct Case {
  const char* what;
  TextFormat format;
  std::string text;
  std::vector<std::string> hidden;  // none of these may be in the answer
  std::vector<std::string> kept;    // all of these must be
};

const std::string kDots = "••••••••";

std::vector<Case> cases() {
  const TextFormat toml = TextFormat::toml;
  const TextFormat json = TextFormat::json;
  const TextFormat plain = TextFormat::plain;
  return {
      // Members named like a secret, whatever their value's type.
      {"TOML list under a secret name",
       toml,
       R"(api_keys = ["alpha-secret-1", "beta-secret-2"])",
       {"alpha-secret", "beta-secret"},
       {"api_keys = ["}},
      {"JSON list under a secret name",
       json,
       R"({"apiKeys": ["alpha-secret-1", {"x": "beta-secret-2"}]})",
       {"alpha-secret", "beta-secret"},
       {R"("apiKeys")"}},
      {"JSON object under a secret name",
       json,
       R"({"credentials": {"openai": "alpha-secret-1"}, "model": "gpt"})",
       {"alpha-secret"},
       {R"("openai")", R"("model": "gpt")"}},
      {"TOML table under a secret name",
       toml,
       "[secrets]\nopenai = \"alpha-secret-1\"\nport = 8080\n",
       {"alpha-secret", "8080"},
       {"[secrets]", "openai = "}},
      {"numbers and digit-dash strings under secret names",
       toml,
       "password = 12345678\npin_secret = \"1234-5678\"\nmax_tokens = 4096\n",
       {"12345678", "1234-5678"},
       {"max_tokens = 4096"}},
      {"true, false and null stay", json, R"({"token": null, "use_api_key": true})", {}, {"null", "true"}},
      // Name/value pairs.
      {"a pair naming an environment variable",
       json,
       R"({"env": [{"name": "OPENAI_API_KEY", "value": "alpha-secret-1"}, {"name": "HOME", "value": "/home/u"}]})",
       {"alpha-secret"},
       {"OPENAI_API_KEY", R"("value": "/home/u")"}},
      {"a pair naming a header",
       json,
       R"({"headers": [{"key": "X-Api-Key", "value": "alpha-secret-1"}]})",
       {"alpha-secret"},
       {}},
      {"a pair in a TOML array of tables",
       toml,
       "[[env]]\nname = \"GITHUB_TOKEN\"\nvalue = \"alpha-secret-1\"\n",
       {"alpha-secret"},
       {"GITHUB_TOKEN"}},
      // Passwords in URLs.
      {"a proxy's password",
       toml,
       R"(proxy = "http://alice:alpha-secret-1@proxy:3128")",
       {"alpha-secret"},
       {"http://alice:", "@proxy:3128"}},
      {"a gateway URL with a user",
       json,
       R"({"baseURL": "https://user:alpha-secret-1@host/v1"})",
       {"alpha-secret"},
       {"@host/v1"}},
      // Secrets inside one string.
      {"an option and its value in a command string",
       json,
       R"({"command": "npx -y @upstash/context7-mcp --api-key ctx7sk-0123456789abcdef"})",
       {"0123456789ab"},
       {"npx -y @upstash/context7-mcp --api-key "}},
      {"Authorization: token",
       plain,
       "curl -H 'Authorization: token alpha-secret-1'",
       {"alpha-secret"},
       {"Authorization: token "}},
      {"Authorization: Basic",
       json,
       R"({"h": "Authorization: Basic YWxpY2U6c2VjcmV0LXBhc3M="})",
       {"YWxpY2U6c2VjcmV0"},
       {"Authorization: Basic "}},
      {"a cookie header",
       json,
       R"({"h": "Cookie: session=alpha-secret-1; theme=dark"})",
       {"alpha-secret"},
       {"Cookie: "}},
      {"the part after a comma in a key header",
       json,
       R"({"h": "x-api-key: abc,alpha-secret-1"})",
       {"alpha-secret", "abc"},
       {"x-api-key: "}},
      // Well-known shapes under neutral names and in comments.
      {"key shapes under neutral names",
       toml,
       "a = \"AIzaSyA0123456789abcdefghijklmnopqrstu\"\n"
       "b = \"ghp_0123456789abcdefghijklmnopqrstuvwx\"\n"
       "c = \"github_pat_11ABCDEF0_0123456789abcdefghijkl\"\n"
       "d = \"xai-0123456789abcdefghijklmnop\"\n"
       "e = \"ctx7sk-0123456789abcdef\"\n"
       "f = \"sk_live_0123456789abcdefgh\"\n"
       "g = \"glpat-0123456789abcdefghij\"\n"
       "h = \"xoxb-0123456789-abcdefghij\"\n"
       "i = \"xoxp-0123456789-abcdefghij\"\n"
       "j = \"AKIAIOSFODNN7EXAMPLE\"\n",
       {"0123456789abcdef", "0123456789-abcd", "IOSFODNN7"},
       {"a = ", "j = "}},
      {"key shapes in comments",
       toml,
       "# old: sk-proj-0123456789abcdefghij and ghp_0123456789abcdefghijklmnopqrstuvwx\n",
       {"0123456789abcdefghij"},
       {"# old: "}},
      {"a private key block",
       json,
       R"({"cert": "-----BEGIN CERTIFICATE-----\nMIIBcert\n-----END CERTIFICATE-----", )"
       R"("k": "-----BEGIN RSA PRIVATE KEY-----\nMIIEalphasecret\n-----END RSA PRIVATE KEY-----"})",
       {"MIIEalphasecret"},
       {"MIIBcert"}},
      {"a private key block over lines",
       plain,
       "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\nalphasecretline\n"
       "-----END OPENSSH PRIVATE KEY-----\n",
       {"b3BlbnNz", "alphasecret"},
       {"-----END OPENSSH PRIVATE KEY-----"}},
      {"a quoted TOML key named like a header",
       toml,
       R"("x-api-key" = "k-1234567890123")",
       {"k-1234567890123"},
       {"\"x-api-key\" = "}},
      {"escaped quotes in a JSON secret", json, R"({"client_secret": "a\"quoted\"secret"})", {"quoted"}, {}},
      {"a bearer token in a comment",
       toml,
       "# curl -H 'Authorization: Bearer abcdefghijklmnop'\n",
       {"abcdefghijklmnop"},
       {"# curl -H 'Authorization: "}},
      // Names.
      {"pwd, passphrase, auth, accesskey, PRIVATEKEY",
       json,
       R"({"pwd": "alpha-1", "passphrase": "alpha-2", "auth": "alpha-3", "accesskey": "alpha-4", )"
       R"("PRIVATEKEY": "alpha-5", "author": "visible"})",
       {"alpha-"},
       {R"("author": "visible")"}},
      // Texts the masker must read as the file's format reads them.
      {"\\u escapes in a JSON name", json, R"({"api\u004bey": "alpha-secret-1"})", {"alpha-secret"}, {}},
      {"\\u escapes in a JSON value", json, R"({"v": "\u0073k-0123456789abcdefghij"})", {"0123456789abcdef"}, {}},
      {"a line break between a JSON name and its colon",
       json,
       "{\"token\"\n  : \"alpha-secret-1\"}",
       {"alpha-secret"},
       {}},
      {"escaped quotes in a TOML multi-line string",
       toml,
       "note = \"\"\"a \\\"\"\" b\"\"\"\napi_key = \"alpha-secret-1\"\n",
       {"alpha-secret"},
       {"note = "}},
      {"a TOML line continuation in a value",
       toml,
       "v = \"\"\"sk-01234\\\n   56789abcdefghij\"\"\"\n",
       {"56789abcdef"},
       {}},
      {"a comment holding three quotes",
       toml,
       "# \"\"\"\napi_key = \"alpha-secret-1\"\n# \"\"\"\n",
       {"alpha-secret"},
       {}},
      // Texts that are not their format: masked line by line, towards hiding.
      {"a broken TOML file",
       toml,
       "api_key = [\n  \"alpha-secret-1\",\n  \"alpha-secret-2\"\n\nmodel = \"gpt\"\n",
       {"alpha-secret"},
       {}},
      {"a broken JSON file",
       json,
       R"({"name": "X", "value": "alpha-secret-1",, "token" : 12345678 )",
       {"alpha-secret", "12345678"},
       {}},
      {"environment lines",
       plain,
       "OPENAI_API_KEY=alpha-secret-1\nexport GH_TOKEN=\"alpha-secret-2\"\nPORT=8080\n",
       {"alpha-secret"},
       {"PORT=8080"}},
      // What stays: a neutral file is left as it is.
      {"nothing secret",
       toml,
       "model = \"gpt-5\"\nargs = [\"--port\", \"8080\", \"task-runner\", \"sk-short\"]\n"
       "url = \"https://host.example:8443/v1?model=gpt&token_limit=4096\"\nkeyboard = \"layout\"\n",
       {},
       {"model = \"gpt-5\"", R"("--port", "8080", "task-runner", "sk-short")", "token_limit=4096", "keyboard"}},
  };
}

TEST(Mask, HidesEverySecretFormAndKeepsTheRest) {
  for (const Case& c : cases()) {
    const std::string masked = mask_secrets(c.text, c.format);
    for (const std::string& secret : c.hidden) {
      EXPECT_EQ(masked.find(secret), std::string::npos) << c.what << ": " << secret << " shown in\n" << masked;
    }
    for (const std::string& part : c.kept) {
      EXPECT_NE(masked.find(part), std::string::npos) << c.what << ": " << part << " lost in\n" << masked;
    }
    EXPECT_TRUE(text::is_valid_utf8(masked)) << c.what;
  }
}

TEST(Mask, AMaskedValueShowsItsEndsOnlyWhenItIsLong) {
  struct Row {
    std::string secret;
    std::string shown;
  };
  const std::vector<Row> rows{
      {"", kDots},
      {"hunter2-pass", kDots},                                 // 12 characters: bullets only
      {"0123456789abcdefghijklm", kDots},                      // 23
      {"sk-0123456789abcdefghijk", "sk-01" + kDots + "hijk"},  // 24
      {"密钥密钥密钥密钥密钥密钥密钥密钥密钥密钥密钥密钥", "密钥密钥密" + kDots + "密钥密钥"},  // 24 characters
  };
  for (const Row& row : rows) EXPECT_EQ(mask_secret(row.secret), row.shown) << row.secret;

  // In a file: the quotes, the name and the line structure stay.
  EXPECT_EQ(mask_secrets("api_key = \"sk-0123456789abcdefghijk\"\npassword = 'hunter2-pass'\n", TextFormat::toml),
            "api_key = \"sk-01" + kDots + "hijk\"\npassword = '" + kDots + "'\n");
  EXPECT_EQ(mask_secrets("token = \"\"\"\nline-one\nline-two\"\"\"\nx = 1\n", TextFormat::toml),
            "token = \"\"\"\n" + kDots + "\n" + kDots + "\"\"\"\nx = 1\n");
}

TEST(Mask, AdversarialTextsTakeLinearTime) {
  constexpr std::size_t kSize = std::size_t{64} * 1024;
  // Runs that made the old passes quadratic (separators, long names) and the
  // openings of the structures the readers follow.
  const std::vector<std::string> patterns{"=", ":", "a=", "token:", "[", "\"", "'''", "-----BEGIN ", "--api-key "};
  for (const std::string& pattern : patterns) {
    std::string text;
    while (text.size() < kSize) text += pattern;
    for (TextFormat format : {TextFormat::toml, TextFormat::json, TextFormat::plain}) {
      // A hang check, not a timing: a quadratic pass takes minutes here. The
      // thread is left behind when it hangs, so the test ends regardless.
      auto answer = std::make_shared<std::promise<std::size_t>>();
      auto done = answer->get_future();
      std::thread([answer, text, format] { answer->set_value(mask_secrets(text, format).size()); }).detach();
      ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << pattern;
      EXPECT_GT(done.get(), 0U);
    }
  }
  // A name of 80 000 characters.
  const std::string name(80'000, 'a');
  EXPECT_NE(mask_secrets(name + "_token = \"x\"\n", TextFormat::toml).find(kDots), std::string::npos);
}

}  // namespace
}  // namespace velmar::toolconfig
