#include "native/commands/dispatcher.hpp"

#include <exception>
#include <memory>

namespace velmar::commands {

Dispatcher::Dispatcher(Context& context) : context_(context) {
  if (!context_.language) {
    context_.language = std::make_shared<std::atomic<i18n::Language>>(
        i18n::from_locale(context_.env.lc_all, context_.env.lc_messages, context_.env.lang));
  }
}

void Dispatcher::add(CommandSpec spec) {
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
    if (!args.is_object()) return fail(arguments_not_object(spec.name));
    return spec.body(args, context);
  } catch (const std::exception& e) {
    return fail(prefix + e.what());
  } catch (...) {
    return fail(prefix + i18n::tr("未知错误"));
  }
}

}  // namespace

void Dispatcher::call(std::string_view name, Json args, Reply reply) {
  const i18n::Language language = context_.language->load();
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
        reply(run_guarded(*spec, args, context_, i18n::tr(spec->worker_failure_prefix)));
      });
      return;
  }
}

}  // namespace velmar::commands
