// Typed command tables: a plugin declares its commands once, each a handler whose last parameter
// is its argument struct (see command_args.h) and whose result is a `Result<T>`:
//
//   auto table = ipc::CommandTable()
//       .sync("name", [](const AppHandle& app, NoArgs) -> Result<std::string> { ... })
//       .async("open", [](const AppHandle& app, const Webview& webview, OpenArgs args)
//                          -> Result<void> { ... });
//   PluginBuilder("shell").invoke_handler(table.handler());
//
// A handler takes, before its arguments, nothing, `const AppHandle&`, `const Webview&`, both (in
// that order), or `const Invoke&` (headers, payload, grants). Arguments are read on the main
// thread before the command runs, so argument failures are always replied at once. A sync
// command runs inside the handler and replies before it returns; an async one runs on the task
// runtime and replies from there. Results are serialised as `serialize` in command.h says.
// A plugin's command names are read back from its table (`of`, `names`), so tools list what is
// served from the tables themselves.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ombrel/ipc/command.h"
#include "ombrel/ipc/command_args.h"
#include "ombrel/plugin/plugin.h"

namespace ombrel::ipc {

namespace detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Return = R;
  using Params = std::tuple<std::remove_cvref_t<A>...>;
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

template <class Fn>
using Params = typename Signature<std::decay_t<Fn>>::Params;

template <class Fn>
constexpr std::size_t kArity = std::tuple_size_v<Params<Fn>>;

// The argument struct: the last parameter, or none.
template <class Fn, std::size_t N = kArity<Fn>>
struct ArgsOf {
  using Type = std::tuple_element_t<N - 1, Params<Fn>>;
};
template <class Fn>
struct ArgsOf<Fn, 0> {
  using Type = NoArgs;
};

template <class Fn, class Args>
decltype(auto) call(Fn& fn, const Invoke& invoke, Args&& args) {
  constexpr std::size_t arity = kArity<Fn>;
  const InvokeMessage& message = invoke.message;
  if constexpr (arity == 0) {
    return fn();
  } else if constexpr (arity == 1) {
    return fn(std::forward<Args>(args));
  } else if constexpr (arity == 2) {
    using First = std::tuple_element_t<0, Params<Fn>>;
    if constexpr (std::is_same_v<First, AppHandle>) {
      return fn(message.app, std::forward<Args>(args));
    } else if constexpr (std::is_same_v<First, Webview>) {
      return fn(*message.webview, std::forward<Args>(args));
    } else {
      static_assert(std::is_same_v<First, Invoke>,
                    "a command's first parameter is an AppHandle, a Webview or an Invoke");
      return fn(invoke, std::forward<Args>(args));
    }
  } else {
    static_assert(arity == 3, "a command takes at most an AppHandle, a Webview and its arguments");
    return fn(message.app, *message.webview, std::forward<Args>(args));
  }
}

}  // namespace detail

class CommandTable {
 public:
  using Entry = std::function<void(Invoke&)>;

  template <class Fn>
  CommandTable& sync(std::string name, Fn fn) & {
    add<Fn, false>(std::move(name), std::move(fn));
    return *this;
  }
  template <class Fn>
  CommandTable&& sync(std::string name, Fn fn) && {
    return std::move(sync(std::move(name), std::move(fn)));
  }

  template <class Fn>
  CommandTable& async(std::string name, Fn fn) & {
    add<Fn, true>(std::move(name), std::move(fn));
    return *this;
  }
  template <class Fn>
  CommandTable&& async(std::string name, Fn fn) && {
    return std::move(async(std::move(name), std::move(fn)));
  }

  // A command that reads the call itself and replies through `invoke.resolver`.
  CommandTable& raw(std::string name, Entry entry) & {
    m_commands.insert_or_assign(std::move(name), std::move(entry));
    return *this;
  }
  CommandTable&& raw(std::string name, Entry entry) && {
    return std::move(raw(std::move(name), std::move(entry)));
  }

  // Runs the command named by the call; false, without replying, for a name not in the table.
  bool handle(Invoke& invoke) const {
    auto found = m_commands.find(invoke.message.command);
    if (found == m_commands.end()) return false;
    found->second(invoke);
    return true;
  }

  // A plugin's command handler that holds a copy of the table.
  class Handler {
   public:
    explicit Handler(std::shared_ptr<const CommandTable> table) : m_table(std::move(table)) {}
    bool operator()(Invoke& invoke) const { return m_table->handle(invoke); }
    const CommandTable& table() const { return *m_table; }

   private:
    std::shared_ptr<const CommandTable> m_table;
  };

  // The table as a plugin's command handler.
  Plugin::InvokeHandler handler() const {
    return Handler(std::make_shared<const CommandTable>(*this));
  }

  // The names of the commands, in ascending order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(m_commands.size());
    for (const auto& [name, entry] : m_commands) out.push_back(name);
    return out;
  }

  // The table behind a plugin's command handler; nullptr if the plugin has none or its handler
  // was not made by `handler()`.
  static const CommandTable* of(const Plugin& plugin) {
    const auto* handler = plugin.invoke_handler().target<Handler>();
    return handler ? &handler->table() : nullptr;
  }

 private:
  template <class Fn, bool Async>
  void add(std::string name, Fn fn) {
    using Args = typename detail::ArgsOf<Fn>::Type;
    static_assert(ArgumentStruct<Args>,
                  "a command's last parameter is a struct with a static fields() list");
    using Out = decltype(detail::call(fn, std::declval<const Invoke&>(), std::declval<Args>()));
    static_assert(detail::IsResult<Out>::value, "a command returns a Result");

    m_commands.insert_or_assign(std::move(name), [fn = std::move(fn)](Invoke& invoke) mutable {
      auto args = extract_args<Args>(invoke.message, invoke.acl);
      if (!args) {
        invoke.resolver.reject(args.error().message);
        return;
      }
      if constexpr (Async) {
        // The task owns the call: its web view and handle stay alive until it replies.
        auto owned = std::make_shared<Invoke>(std::move(invoke));
        owned->resolver.respond_async_serialized(
            [owned, fn, args = std::move(*args)]() mutable -> Out {
              return detail::call(fn, *owned, std::move(args));
            });
      } else {
        invoke.resolver.respond(detail::call(fn, invoke, std::move(*args)));
      }
    });
  }

  std::map<std::string, Entry, std::less<>> m_commands;
};

}  // namespace ombrel::ipc
