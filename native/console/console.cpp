/*
 * Turns command-line arguments into options, then serves a line protocol in which each input line
 * is one JSON object, either a call with an id or a list of callback URLs. A run builds the
 * platform services, the gateway client and the command context, replaces the two choosers (and on
 * request the launcher) with ones that need no window, and feeds the dispatcher until input ends.
 * Replies, events, recorded launches and notifications share one line writer, so concurrent output
 * cannot mix within a line. At the end the run waits for outstanding work, because the answers
 * write through objects that live on its stack.
 */
#include "native/console/console.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>

#include "native/commands/callback_routing.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/commands/glance_parts.hpp"
#include "native/commands/runtime.hpp"
#include "native/glance/glance.hpp"
#include "native/platform/platform_services.hpp"
#include "native/support/i18n.hpp"

namespace velmar::console {

using commands::Answer;

// Reads the arguments from left to right; the first bad one ends the parse with its error, and an
// option given twice keeps the later value.
Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves `i` onto the value, so the loop's own step then passes it: for {"--actor", "x"} `i`
    // goes 0, 1, 2. Call it once per option. The next argument is taken even when it looks like an
    // option itself.
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail("option " + arg + " needs a value");
      return args[++i];
    };
    if (arg == "--record-launches") {
      options.record_launches = true;
    } else if (arg == "--npm-time-limit-ms" || arg == "--probe-time-limit-ms" || arg == "--keychain-time-limit-s" ||
               arg == "--keychain-unlock-time-limit-s") {
      TRY_LET(v, value());
      char* end = nullptr;
      // strtoll sets errno on overflow but does not clear it on success, so a stale value would
      // reject a good number.
      errno = 0;
      const long long number = std::strtoll(v.c_str(), &end, 10);
      // An empty text needs its own test, since `end` then points at the terminating NUL as after
      // a full read. "5s" fails because reading stops at "s", and a number too large for long long
      // fails through errno.
      if (v.empty() || *end != '\0' || errno != 0 || number <= 0)
        return fail("option " + arg + " needs a positive number");
      // The keychain options count seconds and the other two milliseconds, so "5" means 5 s or 5
      // ms depending on the option.
      if (arg == "--keychain-time-limit-s") {
        options.keychain_time_limit = std::chrono::seconds(number);
      } else if (arg == "--keychain-unlock-time-limit-s") {
        options.keychain_unlock_time_limit = std::chrono::seconds(number);
      } else {
        (arg == "--npm-time-limit-ms" ? options.npm_time_limit : options.probe_time_limit) =
            std::chrono::milliseconds(number);
      }
    } else if (arg == "--gateway-origin" || arg == "--ca-file" || arg == "--actor" || arg == "--choose-folder" ||
               arg == "--save-file") {
      TRY_LET(v, value());
      // An empty value is stored as given, which differs from leaving the option out: an empty
      // --choose-folder means a cancelled choice, an absent one makes the chooser fail.
      if (arg == "--gateway-origin") options.settings.gateway_origin = v;
      if (arg == "--ca-file") options.settings.extra_ca_file = v;
      if (arg == "--actor") options.settings.actor = v;
      if (arg == "--choose-folder") options.choose_folder = v;
      if (arg == "--save-file") options.save_file = v;
    } else {
      return fail("unknown option " + arg);
    }
  }
  return options;
}

namespace {

// Writes whole lines, one writer at a time.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const OrderedJson& line) {
    // Without indentation the dump stays on one line, as line breaks inside strings are escaped.
    // Invalid UTF-8 is replaced instead of throwing. The text is made before the lock is taken, so
    // other writers wait only for the output itself.
    std::string text = line.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    out_ << text << '\n';
    // A reader at the other end of a pipe would otherwise wait for a reply that still sits in the
    // buffer.
    out_.flush();
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
};

// Event lines carry "event" and "payload" but no "id", which is how a reader tells them from
// replies. The writer is only referenced and must outlive this sink.
class ConsoleEvents final : public platform::EventSink {
 public:
  explicit ConsoleEvents(LineWriter& writer) : writer_(writer) {}
  void emit(const std::string& name, const OrderedJson& payload) override {
    OrderedJson line;
    line["event"] = name;
    line["payload"] = payload;
    writer_.write(line);
  }

 private:
  LineWriter& writer_;
};

// With --record-launches: print what would be started and report success.
class RecordingLauncher final : public platform::Launcher {
 public:
  explicit RecordingLauncher(LineWriter& writer) : writer_(writer) {}
  Status open_url(const std::string& url) override { return record("url", url); }
  Status reveal_in_file_manager(const std::string& path) override { return record("reveal", path); }
  Status open_application(const std::string& path) override { return record("app", path); }
  // Only the script is recorded; the path is dropped.
  Status open_in_terminal(const std::string& script, const std::string& /*path*/) override {
    return record("terminal", script);
  }

 private:
  // Succeeds whatever the target is, so the calling command goes on as if the launch had worked. A
  // URL gives {"launch":{"kind":"url","target":"..."}}.
  Status record(const char* kind, const std::string& target) {
    OrderedJson line;
    line["launch"]["kind"] = kind;
    line["launch"]["target"] = target;
    writer_.write(line);
    return {};
  }
  LineWriter& writer_;
};

// Three outcomes come from one option: absent fails, empty answers "cancelled" (no value), and
// other text is returned as it stands, without a look at whether the folder exists.
class ConsoleFolderChooser final : public platform::FolderChooser {
 public:
  explicit ConsoleFolderChooser(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::optional<std::string>> choose() override {
    if (!answer_) return fail(i18n::tr("命令控制台没有目录选择窗口（可使用 --choose-folder）"));
    if (answer_->empty()) return std::optional<std::string>{};
    return std::optional<std::string>{*answer_};
  }

 private:
  std::optional<std::string> answer_;
};

// Follows the same three outcomes as the folder chooser; the suggested name has no effect on the
// answer.
class ConsoleSaveChooser final : public platform::SaveChooser {
 public:
  explicit ConsoleSaveChooser(std::optional<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::optional<std::string>> choose(const std::string& /*suggested_name*/) override {
    if (!answer_) return fail(i18n::tr("命令控制台没有保存文件窗口（可使用 --save-file）"));
    if (answer_->empty()) return std::optional<std::string>{};
    return std::optional<std::string>{*answer_};
  }

 private:
  std::optional<std::string> answer_;
};

// The alerts the app would show as desktop notifications, printed as
// {"notification": {...}} lines; the rest of what the app's tray hears is
// the account://glance event the console prints anyway.
class ConsoleGlanceListener final : public glance::GlanceListener {
 public:
  explicit ConsoleGlanceListener(LineWriter& writer) : writer_(writer) {}
  void glance_changed(const glance::AccountGlance& /*glance*/) override {}
  void alert(const glance::Alert& alert) override {
    OrderedJson line;
    line["notification"]["id"] = alert.id;
    line["notification"]["title"] = alert.title;
    line["notification"]["body"] = alert.body;
    line["notification"]["page"] = wire::to_json(alert.page);
    writer_.write(line);
  }
  void settings_changed(const glance::AppSettings& /*settings*/) override {}

 private:
  LineWriter& writer_;
};

// A null id marks an input line that could not be accepted as a call.
OrderedJson error_line(const OrderedJson& id, const std::string& text) {
  OrderedJson line;
  line["id"] = id;
  line["error"] = text;
  return line;
}

// `end` means that not one byte was read; an empty line still counts as `line`.
enum class LineRead { line, too_long, end };

// Reads the next line into `line` (without its line feed; a last line
// without one counts). A line longer than `limit` bytes is read to its end
// in pieces but not kept, so that it never takes more memory than a line
// that fits; `line` is then empty.
LineRead read_line(std::istream& in, std::string& line, std::size_t limit) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  std::array<char, kPiece> piece{};
  line.clear();
  bool read_any = false;
  bool too_long = false;
  for (;;) {
    // Stores at most one character less than the array holds, because getline adds a terminating
    // NUL.
    in.getline(piece.data(), static_cast<std::streamsize>(piece.size()));
    // A line feed was taken (and not stored) when the read neither failed
    // nor met the end; a full piece sets failbit and the line goes on.
    const bool ended_by_feed = !in.fail() && !in.eof();
    const auto taken = static_cast<std::size_t>(in.gcount());
    // gcount includes the line feed although it is not stored: "ab" with a feed gives 3 taken and
    // 2 stored, while a last "ab" without one gives 2 and 2.
    const std::size_t stored = ended_by_feed ? taken - 1 : taken;
    read_any = read_any || taken > 0;
    // A line of exactly `limit` bytes still fits. The swap releases the memory, which clear()
    // would keep as capacity.
    if (!too_long && line.size() + stored > limit) {
      too_long = true;
      std::string().swap(line);
    }
    if (!too_long) line.append(piece.data(), stored);
    // The end state is left on the stream, so the call after an unterminated last line takes
    // nothing and reports `end`.
    if (ended_by_feed || taken == 0 || in.eof() || in.bad()) break;
    // Removes the failbit left by a full piece; with it set, the next getline would read nothing
    // and the rest of the line would be lost.
    in.clear();
  }
  if (!read_any) return LineRead::end;
  return too_long ? LineRead::too_long : LineRead::line;
}

// The division drops any fraction, so the text names whole MiB.
std::string too_long_text() {
  return i18n::tr("输入行超过 ") + std::to_string(commands::kMaxCallBytes / (std::size_t{1024} * 1024)) + " MiB";
}

std::string too_deep_text() {
  return i18n::tr("输入行的嵌套超过 ") + std::to_string(commands::kMaxCallDepth) + i18n::tr(" 层");
}

}  // namespace

// Locals are destroyed in reverse order, so what is declared later may refer to what stands above
// it; keep the writer first, as the events, the launcher and the answers all use it.
int run(const Options& options, const platform::Environment& env, std::istream& in, std::ostream& out) {
  LineWriter writer(out);
  ConsoleEvents events(writer);
  RecordingLauncher recording(writer);
  platform::PlatformServices services = platform::make_platform_services(
      env, platform::ServiceLimits{.keychain = options.keychain_time_limit,
                                   .keychain_unlock = options.keychain_unlock_time_limit});
  ConsoleFolderChooser chooser(options.choose_folder);
  ConsoleSaveChooser save_chooser(options.save_file);
  commands::Runtime runtime;
  auto client = gateway::VelmarClient::create(options.settings);
  // Creation reads the extra CA file, so a bad file ends the run before any input is read. The
  // reason goes to standard error, which keeps the output stream to JSON lines.
  if (!client) {
    std::cerr << "velmar-console: " << client.error() << '\n';
    return 1;
  }
  auth::NativeAuthState auth;

  platform::Launcher& launcher =
      options.record_launches ? static_cast<platform::Launcher&>(recording) : *services.launcher;
  // The null entry is the glance pointer: the glance is itself built from this context and can be
  // filled in only afterwards.
  commands::Context context{options.settings, env,         services.facts, *services.processes,
                            *services.files,  launcher,    chooser,        *services.secrets,
                            events,           runtime,     **client,       auth,
                            nullptr,          save_chooser};
  if (options.npm_time_limit) context.npm_time_limit = *options.npm_time_limit;
  if (options.probe_time_limit) context.probe_time_limit = *options.probe_time_limit;
  commands::Dispatcher dispatcher(context);
  commands::register_all_commands(dispatcher);
  // The console is no running app: its account watch never starts, and a
  // refresh happens only when refresh_account_glance asks for one.
  glance::TimerScheduler scheduler;
  glance::Glance glance(commands::glance_parts(context, scheduler, *services.autostart, "velmar-toolbox"));
  glance.set_listener(std::make_shared<ConsoleGlanceListener>(writer));
  // Must be set before the loop below dispatches the first call.
  context.glance = &glance;

  // Reading input must not flush the output stream (std::cin is tied to
  // std::cout): that flush would race with the writer's own, unlocked.
  in.tie(nullptr);
  std::string text;
  for (LineRead read = read_line(in, text, commands::kMaxCallBytes); read != LineRead::end;
       read = read_line(in, text, commands::kMaxCallBytes)) {
    if (read == LineRead::too_long) {
      writer.write(error_line(nullptr, too_long_text()));
      continue;
    }
    // Checked on the raw text, before parsing, so that a deeply nested tree is never built.
    if (json_nests_deeper_than(text, commands::kMaxCallDepth)) {
      writer.write(error_line(nullptr, too_deep_text()));
      continue;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value. An empty line ends up
    // here too, as does valid JSON such as 5 or [].
    OrderedJson line = OrderedJson::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) {
      writer.write(error_line(nullptr, i18n::tr("输入行不是 JSON 对象")));
      continue;
    }
    // A line that holds both "command" and "deeplink" is treated as a call.
    if (line.contains("command")) {
      // Only the presence of the id is checked; it may be of any JSON type and is echoed
      // unchanged.
      if (!line.contains("id") || !line["command"].is_string()) {
        writer.write(error_line(nullptr, i18n::tr("调用需要 id 和字符串形式的 command")));
        continue;
      }
      OrderedJson id = line["id"];
      // Missing args become an empty object, but an explicit null is passed on as null.
      Json args = line.contains("args") ? Json(line["args"]) : Json::object();
      // The id is captured by value because the answer may come after this iteration's `line` is
      // gone. The writer can be captured by reference since the run waits for idle before it
      // returns.
      dispatcher.call(line["command"].get<std::string>(), std::move(args), [&writer, id](Answer answer) {
        OrderedJson reply;
        reply["id"] = id;
        if (answer) {
          reply["ok"] = std::move(*answer);
        } else {
          reply["error"] = std::move(answer.error());
        }
        writer.write(reply);
      });
      continue;
    }
    if (line.contains("deeplink")) {
      const OrderedJson& urls = line["deeplink"];
      // One element that is not a string refuses the whole line. An empty array passes, as all_of
      // holds for no elements.
      const bool all_text =
          urls.is_array() && std::all_of(urls.begin(), urls.end(), [](const OrderedJson& u) { return u.is_string(); });
      if (!all_text) {
        writer.write(error_line(nullptr, i18n::tr("deeplink 需要字符串数组")));
        continue;
      }
      // An accepted deeplink line gets no reply from this loop.
      commands::route_callback_urls(context, urls.get<std::vector<std::string>>());
      continue;
    }
    writer.write(error_line(nullptr, i18n::tr("输入行既不是调用也不是 deeplink")));
  }
  // Returning earlier would destroy the writer and the context while calls still use them. Failed
  // calls do not change the exit code; they are reported in their own replies.
  runtime.wait_idle();
  return 0;
}

}  // namespace velmar::console
