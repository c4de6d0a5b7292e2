// The process commands' decoders and the shell scope's check on arbitrary input: a scope entry,
// a line break, then the page's arguments and options. Oracle: a command the scope lets through
// runs the entry's program, whatever the page passed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "plugins/shell/process_args.h"
#include "plugins/shell/shell_scope.h"

namespace {

// A validator that does not compile ends the program at setup, before any page runs: such an
// entry never reaches the check.
bool validators_compile(const nlohmann::json& entry) {
  const auto args = entry.find("args");
  if (args == entry.end() || !args->is_array()) return true;
  for (const auto& rule : *args) {
    if (!rule.is_object() || !rule.contains("validator") || !rule["validator"].is_string()) continue;
    const auto raw = rule.find("raw");
    const bool is_raw = raw != rule.end() && raw->is_boolean() && raw->get<bool>();
    const auto text = rule["validator"].get<std::string>();
    RE2::Options quiet;
    quiet.set_log_errors(false);
    if (!RE2(is_raw ? text : "^(?:" + text + ")$", quiet).ok()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  auto entry = nlohmann::json::parse(input.substr(0, line_end), nullptr, false);
  auto call = nlohmann::json::parse(input.substr(line_end + 1), nullptr, false);
  if (entry.is_discarded() || call.is_discarded()) return 0;

  ombrel::shell::CommandOptions options;
  (void)ombrel::shell::decode(call, options);
  ombrel::shell::Buffer buffer;
  (void)ombrel::shell::decode(call, buffer);
  ombrel::shell::ExecuteArgs args;
  if (!ombrel::shell::decode(call, args)) return 0;

  if (!entry.is_object() || !validators_compile(entry)) return 0;
  auto allowed = ombrel::shell::ScopeAllowedCommand::from_json(entry);
  if (!allowed) return 0;
  const std::string name = allowed->name, program = allowed->command;
  ombrel::shell::ShellScope scope(
      {std::make_shared<const ombrel::shell::ScopeAllowedCommand>(std::move(*allowed))});
  auto command = scope.prepare(name, args);
  if (command && command->program != program) __builtin_trap();
  return 0;
}
