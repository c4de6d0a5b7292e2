#include "plugins/shell/process_commands.h"

#include <chrono>
#include <functional>
#include <thread>

#include "ombrel/app/app_handle.h"
#include "ombrel/base/format.h"
#include "ombrel/base/task_runtime.h"
#include "ombrel/ipc/protocol.h"
#include "ombrel/manager/window.h"
#include "plugins/shell/binary_output.h"
#include "plugins/shell/plugin.h"

namespace ombrel::shell {
namespace {

using Json = nlohmann::json;
using Scope = ScopeAllowedCommand;

constexpr auto kRedeliveryDelay = std::chrono::milliseconds(15);
// A binary message holds output up to the channel's bound on what a page leaves unfetched.
constexpr std::size_t kMaxBatchBytes = ipc::kMaxParkedBytes;

struct RunArgs {
  ipc::State<Shell> shell;
  std::string program;
  std::optional<ExecuteArgs> args;
  CommandOptions options;
  acl::CommandScope<Scope> command_scope;
  acl::GlobalScope<Scope> global_scope;
  static constexpr auto fields() {
    return ipc::args(ipc::injected("shell", &RunArgs::shell),
                     ipc::arg("program", &RunArgs::program), ipc::arg("args", &RunArgs::args),
                     ipc::arg("options", &RunArgs::options),
                     ipc::injected("commandScope", &RunArgs::command_scope),
                     ipc::injected("globalScope", &RunArgs::global_scope));
  }
};

struct SpawnArgs : RunArgs {
  ipc::Channel on_event;
  // Our page script's extension: output in the binary form of binary_output.h.
  std::optional<bool> binary_output;
  static constexpr auto fields() {
    return ipc::args(ipc::injected("shell", &SpawnArgs::shell),
                     ipc::arg("program", &SpawnArgs::program), ipc::arg("args", &SpawnArgs::args),
                     ipc::arg("options", &SpawnArgs::options),
                     ipc::injected("commandScope", &SpawnArgs::command_scope),
                     ipc::injected("globalScope", &SpawnArgs::global_scope),
                     ipc::arg("onEvent", &SpawnArgs::on_event),
                     ipc::arg("binaryOutput", &SpawnArgs::binary_output));
  }
};

struct StdinWriteArgs {
  ipc::State<Shell> shell;
  std::uint32_t pid = 0;
  Buffer buffer;
  static constexpr auto fields() {
    return ipc::args(ipc::injected("shell", &StdinWriteArgs::shell),
                     ipc::arg("pid", &StdinWriteArgs::pid),
                     ipc::arg("buffer", &StdinWriteArgs::buffer));
  }
};

struct KillArgs {
  ipc::State<Shell> shell;
  std::uint32_t pid = 0;
  static constexpr auto fields() {
    return ipc::args(ipc::injected("shell", &KillArgs::shell), ipc::arg("pid", &KillArgs::pid));
  }
};

struct Prepared {
  Command command;
  OutputMode mode;
};

Result<Prepared> prepare(const AppHandle& app, const RunArgs& call) {
  // Entries granted to this command and entries granted globally count alike: the program may
  // match either list.
  std::vector<std::shared_ptr<const Scope>> allowed = call.command_scope.allow;
  allowed.insert(allowed.end(), call.global_scope.allow.begin(), call.global_scope.allow.end());
  const ShellScope scope(std::move(allowed));
  const ExecuteArgs args = call.args.value_or(ExecuteArgs{});

  Prepared prepared;
  if (call.options.sidecar) {
    auto sidecar = OMBREL_TRY(match_sidecar(app.config().bundle.external_bin, call.program));
    // A sidecar has to pass two checks: it must match the bundle's configured external binaries,
    // and then the scope must allow it with these arguments.
    prepared.command = OMBREL_TRY(scope.prepare_sidecar(call.program, sidecar, args));
  } else {
    auto command = scope.prepare(call.program, args);
    // The scope's detail would tell a page which arguments would pass.
    if (!command) return fail(ombrel::format(kProgramNotAllowed, call.program));
    prepared.command = std::move(*command);
  }
  prepared.command.cwd = call.options.cwd;
  // An absent option arrives as an empty map, so the child inherits the environment unchanged;
  // null arrives as no map and clears it. `{"A":"1"}` adds or replaces `A` alone.
  if (call.options.env) {
    prepared.command.env = *call.options.env;
  } else {
    prepared.command.clear_env = true;
  }
  // An unknown encoding is refused here, before a program has been started.
  prepared.mode = OMBREL_TRY(output_mode(call.options.encoding));
  return prepared;
}

Json terminated_json(const TerminatedPayload& payload) {
  return {{"code", payload.code ? Json(*payload.code) : Json(nullptr)},
          {"signal", payload.signal ? Json(*payload.signal) : Json(nullptr)}};
}

// Hands one message to the page once the channel has room, again every 15 ms while the send
// fails; false once the page is gone.
bool deliver(const ipc::Channel& channel, ipc::InvokeResponseBody body) {
  channel.wait_for_room();
  for (;;) {
    auto sent = channel.send(body);
    if (sent) return true;
    if (sent.error().message == ipc::kWebviewUnavailable) return false;
    std::this_thread::sleep_for(kRedeliveryDelay);
  }
}

// Sends each event of the child, in order, pacing itself by what the page has fetched. Events
// are still taken once the page is gone, so that the child never blocks on its pipes.
void forward_json(EventQueue& events, const ipc::Channel& channel, const OutputMode& mode,
                  const std::function<void(const CommandEvent&)>& seen) {
  bool page_gone = false;
  while (auto event = events.receive()) {
    seen(*event);
    if (page_gone) continue;
    page_gone = !deliver(channel, ipc::JsonText{js_command_event(*event, mode)});
  }
}

// A batch of output records waits this long at most for the page to take the previous message
// before looking again; the page's fetch wakes nothing here.
constexpr auto kBatchPoll = std::chrono::milliseconds(1);

// The binary form: output records are joined into one raw message while the page still fetches
// the last one, so a message carries as many reads as arrive in a fetch's time, up to the
// channel's bound. Error and Terminated keep their JSON form, after the output before them.
void forward_binary(EventQueue& events, const ipc::Channel& channel, const OutputMode& mode,
                    const std::function<void(const CommandEvent&)>& seen) {
  bool page_gone = false;
  std::string batch;
  const auto flush = [&] {
    if (!batch.empty() && !page_gone) {
      page_gone = !deliver(channel, ipc::RawBody{std::move(batch)});
    }
    batch.clear();
  };
  for (;;) {
    std::optional<CommandEvent> event;
    if (batch.empty()) {
      event = events.receive();
      if (!event) break;
    } else {
      auto received = events.receive_for(channel.parked_bytes() == 0 ? std::chrono::milliseconds(0)
                                                                     : kBatchPoll);
      if (received.closed) break;
      if (!received.event) {
        if (channel.parked_bytes() == 0) flush();
        continue;
      }
      event = std::move(received.event);
    }
    seen(*event);
    if (page_gone) continue;
    const bool output =
        event->kind == CommandEvent::Kind::Stdout || event->kind == CommandEvent::Kind::Stderr;
    auto bytes = output ? record_bytes(event->data, mode) : Result<std::string>();
    if (output && bytes) {
      if (batch.size() + kRecordHeaderBytes + bytes->size() > kMaxBatchBytes) flush();
      append_record(batch, event->kind, *bytes);
      continue;
    }
    flush();
    if (page_gone) continue;
    page_gone = !deliver(channel, ipc::JsonText{js_command_event(*event, mode)});
  }
  flush();
}

Result<Json> execute(const AppHandle& app, RunArgs call) {
  auto prepared = OMBREL_TRY(prepare(app, call));
  auto completed = OMBREL_TRY(run_to_completion(prepared.command));
  return child_process_return(completed, prepared.mode);
}

const char* output_event_name(const CommandEvent& event) {
  return event.kind == CommandEvent::Kind::Stdout ? "Stdout" : "Stderr";
}

Json event_json(const CommandEvent& event, const OutputMode& mode) {
  switch (event.kind) {
    case CommandEvent::Kind::Stdout:
    case CommandEvent::Kind::Stderr: {
      auto payload = output_value(event.data, mode);
      // Output that does not decode becomes an `Error` event in its place, and the stream goes on
      // with the next event.
      if (!payload) return {{"event", "Error"}, {"payload", payload.error().message}};
      return {{"event", output_event_name(event)}, {"payload", std::move(*payload)}};
    }
    case CommandEvent::Kind::Error:
      return {{"event", "Error"}, {"payload", event.data}};
    case CommandEvent::Kind::Terminated:
      break;
  }
  return {{"event", "Terminated"}, {"payload", terminated_json(event.terminated)}};
}

Framing framing_of(const OutputMode& mode) {
  if (mode.kind == OutputMode::Kind::Raw) return Framing::Chunks;
  // A line cut inside a character would not decode, and strict UTF-8 would drop it.
  if (mode.encoding == web::Encoding::Utf8) return Framing::Utf8Lines;
  return Framing::Lines;
}

Result<std::uint32_t> spawn_child(const AppHandle& app, const Webview& webview, SpawnArgs call) {
  auto prepared = OMBREL_TRY(prepare(app, call));
  auto spawned = OMBREL_TRY(spawn(prepared.command, framing_of(prepared.mode)));
  const std::uint32_t pid = spawned.child->pid();
  call.shell->children.insert(webview.label(), spawned.child);
  auto forward = call.binary_output.value_or(false) ? forward_binary : forward_json;
  tasks::spawn([events = std::move(spawned.events), channel = std::move(call.on_event),
                mode = prepared.mode, shell = std::weak_ptr(call.shell.value), pid,
                child = std::weak_ptr(spawned.child), forward] {
    forward(*events, channel, mode, [&](const CommandEvent& event) {
      if (event.kind != CommandEvent::Kind::Terminated) return;
      if (auto state = shell.lock()) state->children.remove(pid, child);
    });
  });
  return pid;
}

Result<void> kill_child(const Webview& webview, KillArgs call) {
  auto child = call.shell->children.take(call.pid, webview.label());
  if (!child) return {};
  return child->kill();
}

}  // namespace

std::string js_command_event(const CommandEvent& event, const OutputMode& mode) {
  const bool output =
      event.kind == CommandEvent::Kind::Stdout || event.kind == CommandEvent::Kind::Stderr;
  // Raw chunks are most of a stream's bytes: written out directly, not built as a tree of
  // 8,192 numbers first.
  if (output && mode.kind == OutputMode::Kind::Raw) {
    return ombrel::format(R"({"event":"{}","payload":{}})", output_event_name(event),
                          ipc::byte_array_json(event.data));
  }
  return to_json_text(event_json(event, mode));
}

Result<Json> child_process_return(const Completed& completed, const OutputMode& mode) {
  Json out = terminated_json(completed.status);
  // Output that does not decode in strict mode fails the whole command, even though the program
  // has run. Otherwise the answer looks like `{"code":0,"signal":null,"stdout":"hi","stderr":""}`.
  out["stdout"] = OMBREL_TRY(output_value(completed.stdout_bytes, mode));
  out["stderr"] = OMBREL_TRY(output_value(completed.stderr_bytes, mode));
  return out;
}

void add_process_commands(ipc::CommandTable& table) {
  table.async("execute", execute);
  table.sync("spawn", spawn_child);
  table.sync("kill", kill_child);
  // Written off the main thread, so that a child that does not read its input never holds up
  // dispatch; the reply comes once the bytes are written, in the order the calls came.
  table.raw("stdin_write", [](ipc::Invoke& invoke) {
    auto call = ipc::extract_args<StdinWriteArgs>(invoke.message, invoke.acl);
    if (!call) {
      invoke.resolver.reject(call.error().message);
      return;
    }
    auto child = call->shell->children.get(call->pid, invoke.message.webview->label());
    if (!child) {
      invoke.resolver.respond(Result<void>{});
      return;
    }
    child->write(std::move(call->buffer.bytes), [resolver = invoke.resolver](Result<void> written) {
      resolver.respond(std::move(written));
    });
  });
}

void kill_all(const std::vector<std::shared_ptr<CommandChild>>& children) {
  for (const auto& child : children) (void)child->kill();
}

}  // namespace ombrel::shell
