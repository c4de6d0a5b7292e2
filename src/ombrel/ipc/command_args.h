// Argument extraction: the one reader through which every command gets its arguments from a
// call. A command declares its arguments once, as a struct with a field list:
//
//   struct OpenArgs {
//     ipc::State<Shell> shell;
//     std::string path;
//     std::optional<std::string> with;
//     static constexpr auto fields() {
//       return ipc::args(ipc::injected("shell", &OpenArgs::shell),
//                        ipc::arg("path", &OpenArgs::path), ipc::arg("with", &OpenArgs::with));
//     }
//   };
//
// An `arg` is read by its key from the JSON payload and decoded with the `decode(const Json&,
// T&)` overloads of base/json_read.h (or the field type's own overload, found by ADL);
// `std::optional` fields may be absent or null. A field type may instead read itself from the
// whole call by declaring, in its namespace or here, `Result<void> from_command(const
// CommandItem&, T&)` (a `Channel` does, reading its key first).
//
// An `injected` field is not in the payload at all: the application's managed state
// (`State<T>`) or the scope granted to the call (`acl::CommandScope<T>`, `acl::GlobalScope<T>`).
// Its name only appears in failure texts. Each form accepts only its own kind of field, so that a
// declaration always shows which values a page supplies.
//
// Pure reads of the call; any thread. Failures carry the fixed texts below, named values wrapped
// in "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ombrel/acl/authority.h"
#include "ombrel/base/format.h"
#include "ombrel/base/json_read.h"
#include "ombrel/ipc/command.h"

namespace ombrel::ipc {

inline constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr std::string_view kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";
inline constexpr std::string_view kMissingKey = "command {} missing required key {}";
inline constexpr std::string_view kNoNameArgument =
    "command {} has an argument with no name with a non-optional value";
inline constexpr std::string_view kStateNotManaged =
    "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
    "this command";

// What an extractor sees of one argument of one call.
struct CommandItem {
  std::string_view plugin;  // empty for an application command
  std::string_view name;    // the command name
  std::string_view key;     // the argument's key
  const InvokeMessage& message;
  const std::optional<std::vector<acl::ResolvedCommand>>& acl;
};

// The value the application registered for T with `manage`.
template <class T>
struct State {
  std::shared_ptr<T> value;
  T& operator*() const { return *value; }
  T* operator->() const { return value.get(); }
};

namespace detail {
template <class T>
inline constexpr bool kIsInjected = false;
template <class T>
inline constexpr bool kIsInjected<State<T>> = true;
template <class T>
inline constexpr bool kIsInjected<acl::CommandScope<T>> = true;
template <class T>
inline constexpr bool kIsInjected<acl::GlobalScope<T>> = true;
}  // namespace detail

// One field of an argument struct; `key` is the payload key, or an injected field's name.
template <class Record, class T>
struct Arg {
  std::string_view key;
  T Record::*member;
};

// A value the page supplies under `key`.
template <class Record, class T>
constexpr Arg<Record, T> arg(std::string_view key, T Record::*member) {
  static_assert(!detail::kIsInjected<T>, "managed state and scopes are declared with `injected`");
  return {key, member};
}

// A value the framework supplies: managed state or the call's granted scope.
template <class Record, class T>
constexpr Arg<Record, T> injected(std::string_view name, T Record::*member) {
  static_assert(detail::kIsInjected<T>, "values from the payload are declared with `arg`");
  return {name, member};
}

template <class... Fields>
constexpr std::tuple<Fields...> args(Fields... fields) {
  return {fields...};
}

// The arguments of a command that takes none.
struct NoArgs {
  static constexpr auto fields() { return std::tuple<>(); }
};

namespace detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace detail

// Reads a named value: the payload must be a JSON object holding the key (optional values may
// be absent or null).
template <class T>
[[nodiscard]] Result<void> read_named(const CommandItem& item, T& out) {
  constexpr bool optional = detail::kIsOptional<T>;
  auto wrap = [&](std::string_view reason) -> Result<void> {
    return fail(ombrel::format(kInvalidArgs, item.key, item.name, reason));
  };
  if constexpr (!optional) {
    if (item.key.empty()) return wrap(ombrel::format(kNoNameArgument, item.name));
  }
  const auto* payload = std::get_if<Json>(&item.message.payload);
  if (!payload) return wrap(ombrel::format(kBytesPayload, item.name, item.key));
  const Json* value = nullptr;
  if (payload->is_object()) {
    if (auto found = payload->find(item.key); found != payload->end()) value = &*found;
  }
  if (!value) {
    if constexpr (optional) {
      out.reset();
      return {};
    } else {
      return wrap(ombrel::format(kMissingKey, item.name, item.key));
    }
  }
  using json::decode;
  if (auto read = decode(*value, out); !read) return wrap(read.error().message);
  return {};
}

template <class T>
[[nodiscard]] Result<void> from_command(const CommandItem& item, State<T>& out) {
  out.value = item.message.app.template state<T>();
  if (!out.value) return fail(ombrel::format(kStateNotManaged, item.key, item.name));
  return {};
}

template <class T>
[[nodiscard]] Result<void> from_command(const CommandItem& item, acl::CommandScope<T>& out) {
  const AppHandle& app = item.message.app;
  auto scope = app.manager().with_authority([&](const acl::RuntimeAuthority& authority) {
    return authority.template command_scope<T>(item.acl, app);
  });
  out = OMBREL_TRY(std::move(scope));
  return {};
}

template <class T>
[[nodiscard]] Result<void> from_command(const CommandItem& item, acl::GlobalScope<T>& out) {
  const AppHandle& app = item.message.app;
  auto scope = app.manager().with_authority([&](const acl::RuntimeAuthority& authority) {
    return authority.template global_scope<T>(item.plugin, app);
  });
  out = OMBREL_TRY(std::move(scope));
  return {};
}

template <class T>
concept ReadsFromCommand = requires(const CommandItem& item, T& out) {
  { from_command(item, out) } -> std::same_as<Result<void>>;
};

// One argument by its kind.
template <class T>
[[nodiscard]] Result<void> extract(const CommandItem& item, T& out) {
  if constexpr (ReadsFromCommand<T>) {
    return from_command(item, out);
  } else {
    return read_named(item, out);
  }
}

template <class Args>
concept ArgumentStruct = std::default_initializable<Args> && requires {
  Args::fields();
};

// All fields of `Args`, in their order; the first failure ends the read.
template <ArgumentStruct Args>
[[nodiscard]] Result<Args> extract_args(
    const InvokeMessage& message, const std::optional<std::vector<acl::ResolvedCommand>>& acl) {
  Args out{};
  Result<void> status;
  auto read = [&](const auto& field) {
    CommandItem item{message.plugin, message.command, field.key, message, acl};
    status = extract(item, out.*(field.member));
    return status.has_value();
  };
  std::apply([&](const auto&... fields) { (void)(read(fields) && ...); }, Args::fields());
  OMBREL_TRY(std::move(status));
  return out;
}

}  // namespace ombrel::ipc
