// Channels: a stream of indexed messages from native code to one page callback, written
// "__CHANNEL__:<id>" in a call's arguments. Small messages are pushed as reply scripts; large
// ones are parked in the `ChannelDataIpcQueue` and fetched by the page over the `ipc` scheme
// with "plugin:__OMBREL_CHANNEL__|fetch".
//
// Threads: `Channel` copies may be held and sent on from any thread; the last copy to go sends
// the end marker. The queue is guarded by its own lock. `send` fails only when the script cannot
// be handed to the web view (the web view is gone or shows another document), and then withdraws
// what it parked; argument reading fails with the texts below.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "ombrel/ipc/command_args.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/ipc/invoke.h"

namespace ombrel::ipc {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelIdHeader = "Ombrel-Channel-Id";
inline constexpr std::string_view kChannelFetch = "plugin:__OMBREL_CHANNEL__|fetch";

// Messages at or above these sizes are parked instead of written into a script.
inline constexpr std::size_t kMaxInlineJson = 8192;
inline constexpr std::size_t kMaxInlineRaw = 1024;

// A producer that paces itself (`Channel::wait_for_room`) waits while its page holds more than
// this much of the channel's parked data unfetched. Some 50 ms of what a page takes in through
// channel fetches here (about 20 MB/s of JSON), so a fetch round trip (about 1 ms) never empties
// the pipeline; each parked fetch in flight also holds WebKit's buffers, so more only costs memory.
inline constexpr std::size_t kMaxParkedBytes = 1024 * 1024;

inline constexpr std::string_view kInvalidChannelString = "invalid channel string";
inline constexpr std::string_view kInvalidChannelId = "invalid channel ID";
inline constexpr std::string_view kInvalidChannelValue =
    "invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format";
inline constexpr std::string_view kMissingChannelIdHeader = "missing channel id header";
inline constexpr std::string_view kDataNotFound = "data not found";
inline constexpr std::string_view kWebviewUnavailable = "webview not available to evaluate script";

using JavaScriptChannelId = std::uint32_t;

// "__CHANNEL__:" followed by a decimal unsigned 32-bit number (one leading "+" allowed).
[[nodiscard]] Result<JavaScriptChannelId> parse_channel_id(std::string_view text);

// Numbers parked messages across all channels of the process.
std::uint32_t next_channel_data_id();

// The bytes of one channel's messages parked and neither released nor handed to the engine.
struct ParkedBytes {
  std::atomic<std::size_t> bytes{0};
};

// Parked channel messages by data id, each fetched at most once. Entries remember the web view
// they were sent to, so that a destroyed web view's unfetched messages can be released, and the
// count of their channel, which they leave when released, or when a taken body's hold goes: the
// bytes are still ours until the reply hands them to the engine.
class ChannelDataIpcQueue {
 public:
  void insert(std::uint32_t id, InvokeResponseBody body, std::string webview_label,
              std::shared_ptr<ParkedBytes> parked = nullptr);
  // Only the web view a body was parked for may take it: ids are a plain count, easy to guess.
  // The body's hold keeps it counted.
  std::optional<InvokeResponseBody> take(std::uint32_t id, const std::string& webview_label);
  // Drops every entry parked for that web view.
  void release(const std::string& webview_label);
  std::size_t size() const;

 private:
  struct Entry {
    InvokeResponseBody body;
    std::string webview_label;
    std::shared_ptr<ParkedBytes> parked;
    std::size_t size = 0;
  };
  static void leave(Entry& entry);
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, Entry> m_entries;
};

class Channel {
 public:
  // Hands one script to the page; fails when it cannot be handed over.
  using Eval = std::function<Result<void>(std::string script)>;

  Channel() = default;
  // `on_main_thread` tells `wait_for_room` where it runs.
  Channel(JavaScriptChannelId id, Eval eval, std::shared_ptr<ChannelDataIpcQueue> queue,
          std::string webview_label, std::function<bool()> on_main_thread = nullptr);

  JavaScriptChannelId id() const { return m_state->id; }
  bool valid() const { return m_state != nullptr; }

  [[nodiscard]] Result<void> send(InvokeResponseBody body) const;
  [[nodiscard]] Result<void> send_json(const Json& value) const {
    return send(JsonText{to_json_text(value)});
  }

  // Blocks while the page holds more than kMaxParkedBytes of this channel's parked messages
  // unfetched; wakes as its fetches reach the engine or when its web view goes. Returns at once on the main
  // thread, where sends never wait.
  void wait_for_room() const;
  // The bytes of this channel's messages parked and not yet with the engine.
  std::size_t parked_bytes() const { return m_state->parked->bytes.load(); }

 private:
  struct State {
    JavaScriptChannelId id = 0;
    std::atomic<std::uint32_t> counter{0};
    Eval eval;
    std::shared_ptr<ChannelDataIpcQueue> queue;
    std::string webview_label;
    std::function<bool()> on_main_thread;
    std::shared_ptr<ParkedBytes> parked = std::make_shared<ParkedBytes>();
    ~State();
  };
  std::shared_ptr<State> m_state;
};

// A channel whose messages go to `webview` of `app`.
Channel channel_on(JavaScriptChannelId id, const AppHandle& app,
                   const std::shared_ptr<Webview>& webview);

// Reads a channel argument and binds it to the calling web view.
[[nodiscard]] Result<void> from_command(const CommandItem& item, Channel& out);

// The channel plugin's commands: "fetch".
CommandTable channel_commands();

}  // namespace ombrel::ipc
