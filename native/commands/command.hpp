#pragma once
// A command is one typed function, bound to its name as a web view binds a
// function to the page from its signature:
//
//   Result<tools::ToolActionResult> install_tool(const ToolArgs& args, Context& context);
//   table.push_back(command("install_tool", Kind::worker, &install_tool, i18n::N_("安装任务异常结束：")));
//
// The argument record (args.hpp) declares the arguments and is what the
// dispatcher reads a call into; the answer type's wire form (wire_json.hpp)
// is the answer's shape and writes it. A function that takes no arguments
// takes only the context; one that answers nothing returns a Status (null).

#include <string>
#include <string_view>
#include <utility>

#include "native/commands/args.hpp"
#include "native/commands/dispatcher.hpp"
#include "native/support/wire_json.hpp"

namespace velmar::commands {

// The arguments of a command that takes none.
struct NoArgs {};
constexpr auto wire_description(wire::Of<NoArgs> /*tag*/) { return wire::fields(); }

namespace detail {

// A command function's answer: a Result of a value with a wire form, or a
// Status, answered as null.
template <class R>
struct AnswerOf;
template <class T>
struct AnswerOf<Result<T>> {
  static Shape shape() { return wire::shape_of<T>(); }
  static Answer write(Result<T>&& answer) {
    if (!answer) return fail(std::move(answer).error());
    return wire::to_json(*answer);
  }
};
template <>
struct AnswerOf<Status> {
  static Shape shape() { return shape::nothing(); }
  static Answer write(Status&& answer) {
    if (!answer) return fail(std::move(answer).error());
    return OrderedJson(nullptr);
  }
};

// The argument record and the answer of a function of (const A&, Context&)
// or of (Context&): a function, or a lambda's call.
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class A>
struct Signature<R (*)(const A&, Context&)> {
  using Args = A;
  using Reply = R;
  static constexpr bool kTakesArgs = true;
};
template <class R>
struct Signature<R (*)(Context&)> {
  using Args = NoArgs;
  using Reply = R;
  static constexpr bool kTakesArgs = false;
};
template <class R, class C, class A>
struct Signature<R (C::*)(const A&, Context&) const> : Signature<R (*)(const A&, Context&)> {};
template <class R, class C>
struct Signature<R (C::*)(Context&) const> : Signature<R (*)(Context&)> {};

}  // namespace detail

// The table's entry for the command `name` of `kind` that `function`
// answers; a worker's escaping exception is answered with
// `worker_failure_prefix` (a text for i18n::tr) and its message.
template <class F>
CommandSpec command(std::string name, Kind kind, F function, std::string_view worker_failure_prefix = {}) {
  using Signature = detail::Signature<F>;
  using Args = typename Signature::Args;
  using Answering = detail::AnswerOf<typename Signature::Reply>;
  CommandSpec spec;
  spec.name = name;
  spec.kind = kind;
  spec.args = arg_specs<Args>();
  spec.answer = Answering::shape();
  spec.worker_failure_prefix = std::string(worker_failure_prefix);
  spec.body = [name = std::move(name), function](const Json& object, Context& context) -> Answer {
    if constexpr (Signature::kTakesArgs) {
      TRY_LET(args, read_args<Args>(object, name));
      return Answering::write(function(args, context));
    } else {
      return Answering::write(function(context));
    }
  };
  return spec;
}

}  // namespace velmar::commands
