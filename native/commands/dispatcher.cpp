/*
 * Keeps the commands by name and runs each call inline or on the runtime's lane for its kind,
 * handing the guarded result to the reply. A call first tries to claim the answer of the one call
 * started ahead of time, and otherwise goes through call_now. The early call's state is shared by
 * its own reply and the claiming call, and whichever comes second passes the answer on.
 * early_mutex_ guards the pointer to that state, the state's own mutex its changing fields.
 */
#include "native/commands/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <memory>

namespace velmar::commands {

Dispatcher::Dispatcher(Context& context) : context_(context) {
  // Every call loads the language without a null check, so it must be set here. It is written into
  // the host's own context, not a copy.
  if (!context_.language) {
    context_.language = std::make_shared<std::atomic<i18n::Language>>(
        i18n::from_locale(context_.env.lc_all, context_.env.lc_messages, context_.env.lang));
  }
}

void Dispatcher::add(CommandSpec spec) {
  // Copied first, since the spec that holds the name is moved in the same call. A second command
  // of the same name replaces the first.
  std::string name = spec.name;
  commands_.insert_or_assign(std::move(name), std::move(spec));
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& entry : commands_) out.push_back(entry.first);
  return out;
}

std::string Dispatcher::not_found(std::string_view name) { return i18n::tr("未知命令：") + quoted_argument(name); }

namespace {

// Runs a body, turning an escaping exception into an answer so that no
// command can end the process. `prefix` names the failure.
Answer run_guarded(const CommandSpec& spec, const Json& args, Context& context, const std::string& prefix) {
  try {
    // Bodies can count on an object: null or an array is answered here, before any argument is
    // read.
    if (!args.is_object()) return fail(arguments_not_object(spec.name));
    return spec.body(args, context);
  } catch (const std::exception& e) {
    return fail(prefix + e.what());
  } catch (...) {
    return fail(prefix + i18n::tr("未知错误"));
  }
}

}  // namespace

// The early call's state, shared with its own reply (which may come after
// the dispatcher has moved on).
struct Dispatcher::EarlyCall {
  std::mutex mutex;
  std::string name;
  std::vector<std::string> discarded_by;
  i18n::Language language = i18n::Language::zh;
  std::optional<Answer> answer;  // once the early call has answered
  bool claimed = false;          // taken by a call, or discarded
  std::optional<Reply> waiting;  // the call that took it before it answered
  i18n::Language waiting_language = i18n::Language::zh;
};

namespace {

bool no_arguments(const Json& args) { return args.is_null() || (args.is_object() && args.empty()); }

}  // namespace

void Dispatcher::call_early(std::string_view name, std::vector<std::string> discarded_by) {
  auto early = std::make_shared<EarlyCall>();
  early->name = std::string(name);
  early->discarded_by = std::move(discarded_by);
  early->language = context_.language->load();
  {
    // Published before the call starts, so a matching call made while it runs waits for it instead
    // of running a second time.
    const std::lock_guard lock(early_mutex_);
    early_ = early;
  }
  call_now(
      name, Json::object(),
      [this, early](Answer answer) {
        std::optional<Reply> waiting;
        i18n::Language asked_in = early->language;
        {
          const std::lock_guard lock(early->mutex);
          early->answer = answer;
          waiting = std::move(early->waiting);
          early->waiting.reset();
          asked_in = early->waiting_language;
        }
        // Nobody has asked yet: the stored answer stays for answered_early to hand out. The
        // replies below run outside the lock, so one that calls the dispatcher again cannot
        // deadlock on it.
        if (!waiting) return;
        // A failure said in another language than the asking call's: that call
        // runs itself.
        if (!answer && asked_in != early->language) {
          const std::string asked = early->name;
          call_now(asked, Json::object(), std::move(*waiting), asked_in);
          return;
        }
        (*waiting)(std::move(answer));
      },
      early->language);
}

std::shared_ptr<Dispatcher::EarlyCall> Dispatcher::early() const {
  const std::lock_guard lock(early_mutex_);
  return early_;
}

void Dispatcher::forget_early_call() {
  const auto early_call = early();
  if (!early_call) return;
  const std::lock_guard lock(early_call->mutex);
  // A call already waiting still gets its answer, because only new claims are refused.
  early_call->claimed = true;
}

bool Dispatcher::answered_early(std::string_view name, const Json& args, Reply& reply) {
  const auto early_call = early();
  if (!early_call) return false;
  EarlyCall& e = *early_call;
  const i18n::Language language = context_.language->load();
  std::optional<Answer> answer;
  {
    const std::lock_guard lock(e.mutex);
    if (e.claimed) return false;
    if (name != e.name || !no_arguments(args)) {
      // Other calls leave the answer available unless their name is on the list.
      if (std::find(e.discarded_by.begin(), e.discarded_by.end(), name) != e.discarded_by.end()) e.claimed = true;
      return false;
    }
    // Claimed even while unanswered: of two matching calls in a row, the first waits and the
    // second runs itself.
    e.claimed = true;
    if (!e.answer) {
      e.waiting = std::move(reply);
      e.waiting_language = language;
      return true;
    }
    // A failure's text is in the early call's language, so a zh failure is not given to a call
    // made in another one. `reply` is still unmoved here, as call() needs it after false.
    if (!*e.answer && language != e.language) return false;
    answer = std::move(*e.answer);
  }
  reply(std::move(*answer));
  return true;
}

void Dispatcher::call(std::string_view name, Json args, Reply reply) {
  if (answered_early(name, args, reply)) return;
  call_now(name, std::move(args), std::move(reply), context_.language->load());
}

void Dispatcher::call_now(std::string_view name, Json args, Reply reply, i18n::Language language) {
  const i18n::LanguageScope here(language);
  const CommandSpec* spec = find(name);
  if (spec == nullptr) {
    reply(fail(not_found(name)));
    return;
  }
  switch (spec->kind) {
    case Kind::sync:
      reply(run_guarded(*spec, args, context_, i18n::tr("命令执行失败：")));
      return;
    case Kind::serial:
      // Queued work may start after `here` has ended and `name` has gone, so it opens its own
      // scope and keeps `spec`, whose map node stays put when other commands are added.
      context_.runtime.spawn_serial([this, spec, language, args = std::move(args), reply = std::move(reply)]() {
        const i18n::LanguageScope there(language);
        reply(run_guarded(*spec, args, context_, i18n::tr("命令执行失败：")));
      });
      return;
    case Kind::task:
      context_.runtime.spawn_task([this, spec, language, args = std::move(args), reply = std::move(reply)]() {
        const i18n::LanguageScope there(language);
        reply(run_guarded(*spec, args, context_, i18n::tr("命令执行失败：")));
      });
      return;
    case Kind::worker:
      context_.runtime.spawn_worker([this, spec, language, args = std::move(args), reply = std::move(reply)]() {
        const i18n::LanguageScope there(language);
        // Translated inside the scope, so the prefix is in the call's language too.
        reply(run_guarded(*spec, args, context_, i18n::tr(spec->worker_failure_prefix)));
      });
      return;
  }
}

}  // namespace velmar::commands
