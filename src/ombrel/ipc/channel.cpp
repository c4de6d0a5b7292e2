/*
 * Sends numbered messages from native code to a callback in a page. Small bodies travel inside the
 * evaluated script; larger ones wait in a queue under a data id while the script makes the page
 * fetch them with the "fetch" command. The bytes waiting are counted per channel, so that a sender
 * can pause until the page has caught up. When the last owner of a channel's state goes, the page
 * is told how many messages there were.
 */
#include "ombrel/ipc/channel.h"

#include "ombrel/base/format.h"
#include "ombrel/ipc/format_callback.h"
#include "ombrel/ipc/protocol.h"
#include "ombrel/manager/window.h"

namespace ombrel::ipc {
namespace {

// One counter for the whole process, because channels share a queue and their data ids must not
// collide in it.
std::atomic<std::uint32_t> g_channel_data_counter{0};

// The message is pasted in as JavaScript source, so it must be JSON text or an expression. The 32
// spare bytes are 22 of fixed text and up to 10 digits of index.
std::string envelope_script(JavaScriptChannelId id, std::string_view message, std::uint32_t index) {
  std::string envelope;
  envelope.reserve(message.size() + 32);
  envelope += "{ message: ";
  envelope += message;
  envelope += ", index: ";
  envelope += std::to_string(index);
  envelope += " }";
  return format_raw_js(id, envelope);
}

}  // namespace

Result<JavaScriptChannelId> parse_channel_id(std::string_view text) {
  if (text.size() < kChannelPrefix.size() || !text.starts_with(kChannelPrefix)) {
    return fail(std::string(kInvalidChannelString));
  }
  auto id = parse_u32(text.substr(kChannelPrefix.size()));
  if (!id) return fail(std::string(kInvalidChannelId));
  return *id;
}

std::uint32_t next_channel_data_id() { return g_channel_data_counter.fetch_add(1); }

void ChannelDataIpcQueue::insert(std::uint32_t id, InvokeResponseBody body,
                                 std::string webview_label, std::shared_ptr<ParkedBytes> parked) {
  const auto* json = std::get_if<JsonText>(&body);
  // Measured before the body is moved into the entry, and kept there so that the same amount is
  // taken off later.
  const std::size_t size = json ? json->text.size() : std::get<RawBody>(body).bytes.size();
  // Counted before the entry can be seen, so that no `take` subtracts the bytes first.
  if (parked) parked->bytes.fetch_add(size);
  std::lock_guard lock(m_mutex);
  m_entries.insert_or_assign(
      id, Entry{std::move(body), std::move(webview_label), std::move(parked), size});
}

// For entries dropped without being taken: gives their bytes back and wakes senders in
// `wait_for_room`. The caller holds the lock and erases the entry.
void ChannelDataIpcQueue::leave(Entry& entry) {
  if (!entry.parked) return;
  entry.parked->bytes.fetch_sub(entry.size);
  entry.parked->bytes.notify_all();
}

std::optional<InvokeResponseBody> ChannelDataIpcQueue::take(std::uint32_t id,
                                                           const std::string& webview_label) {
  std::lock_guard lock(m_mutex);
  auto found = m_entries.find(id);
  // Another web view's id is treated like an unknown one, and its entry stays for its owner.
  if (found == m_entries.end() || found->second.webview_label != webview_label) {
    return std::nullopt;
  }
  auto body = std::move(found->second.body);
  // The bytes still count until the engine has them, not only while they wait here.
  if (auto parked = std::move(found->second.parked)) {
    // A shared_ptr runs its deleter even for a null pointer, so the bytes are given back when the
    // last copy of this hold goes, together with the body.
    auto hold = std::shared_ptr<const void>(
        nullptr, [parked, size = found->second.size](const void*) {
          parked->bytes.fetch_sub(size);
          parked->bytes.notify_all();
        });
    std::visit([&](auto& kind) { kind.hold = std::move(hold); }, body);
  }
  m_entries.erase(found);
  return body;
}

void ChannelDataIpcQueue::release(const std::string& webview_label) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.webview_label != webview_label) {
      ++it;
      continue;
    }
    leave(it->second);
    it = m_entries.erase(it);
  }
}

std::size_t ChannelDataIpcQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

Channel::Channel(JavaScriptChannelId id, Eval eval, std::shared_ptr<ChannelDataIpcQueue> queue,
                 std::string webview_label, std::function<bool()> on_main_thread)
    : m_state(std::make_shared<State>()) {
  m_state->on_main_thread = std::move(on_main_thread);
  m_state->id = id;
  m_state->eval = std::move(eval);
  m_state->queue = std::move(queue);
  m_state->webview_label = std::move(webview_label);
}

Channel::State::~State() {
  if (!eval) return;
  // The page unregisters its callback once every message before this index has arrived.
  auto script = format_raw_js(id, ombrel::format("{ end: true, index: {} }", counter.load()));
  (void)eval(std::move(script));
}

Result<void> Channel::send(InvokeResponseBody body) const {
  auto& state = *m_state;
  // Taken once per message whichever way it travels, so the page can put inline and fetched
  // messages back in order.
  const std::uint32_t index = state.counter.fetch_add(1);
  if (const auto* json = std::get_if<JsonText>(&body); json && json->text.size() < kMaxInlineJson) {
    return state.eval(envelope_script(state.id, json->text, index));
  }
  if (const auto* raw = std::get_if<RawBody>(&body); raw && raw->bytes.size() < kMaxInlineRaw) {
    auto message = "new Uint8Array(" + byte_array_json(raw->bytes) + ").buffer";
    return state.eval(envelope_script(state.id, message, index));
  }
  const std::uint32_t data_id = next_channel_data_id();
  // Queued before the script is handed over, since the page may ask for the data as soon as the
  // script runs.
  if (state.queue) state.queue->insert(data_id, std::move(body), state.webview_label, state.parked);
  auto script = ombrel::format(
      "window.__OMBREL_INTERNALS__.invoke('{}', null, { headers: { '{}': '{}' } }).then((response) "
      "=> window.__OMBREL_INTERNALS__.runCallback({}, { message: response, index: {} }))"
      ".catch(console.error)",
      kChannelFetch, kChannelIdHeader, data_id, state.id, index);
  auto handed = state.eval(std::move(script));
  // No page will ask for it.
  if (!handed && state.queue) (void)state.queue->take(data_id, state.webview_label);
  return handed;
}

// Blocks while more than kMaxParkedBytes of this channel's data are outstanding, but never on the
// main thread. Sending does not call this; a sender that wants the limit calls it itself.
void Channel::wait_for_room() const {
  const auto& state = *m_state;
  std::size_t bytes = state.parked->bytes.load();
  if (bytes <= kMaxParkedBytes || (state.on_main_thread && state.on_main_thread())) return;
  do {
    // Returns once the count differs from the value last read. A smaller count may still be over
    // the limit, hence the loop.
    state.parked->bytes.wait(bytes);
    bytes = state.parked->bytes.load();
  } while (bytes > kMaxParkedBytes);
}

Channel channel_on(JavaScriptChannelId id, const AppHandle& app,
                   const std::shared_ptr<Webview>& webview) {
  // Weak, so that an open channel does not keep its web view alive. The document is noted now, to
  // be compared at each send.
  std::weak_ptr<Webview> weak = webview;
  auto eval = [app, weak, document = webview->document()](std::string script) -> Result<void> {
    auto target = weak.lock();
    // A web view out of the registry is closing, and one that moved on to another document no
    // longer shows the page that holds the callback: nothing evaluated there reaches it.
    if (!target || !target->native() || app.get_webview(target->label()) != target ||
        target->document() != document) {
      return fail(std::string(kWebviewUnavailable));
    }
    target->eval(std::move(script));
    return {};
  };
  return Channel(id, std::move(eval), app.state<ChannelDataIpcQueue>(), webview->label(),
                 [app] { return app.on_main_thread(); });
}

// `out` is assigned only on success. A bad id is reported with the command's key and argument name
// around it.
Result<void> from_command(const CommandItem& item, Channel& out) {
  std::string text;
  OMBREL_TRY(read_named(item, text));
  auto id = parse_channel_id(text);
  if (!id) {
    return fail(ombrel::format(kInvalidArgs, item.key, item.name,
                               ombrel::format(kInvalidChannelValue, text)));
  }
  out = channel_on(*id, item.message.app, item.message.webview);
  return {};
}

CommandTable channel_commands() {
  return CommandTable().sync("fetch",
                             [](const Invoke& invoke, NoArgs) -> Result<InvokeResponseBody> {
                               const std::string* header = invoke.message.header(kChannelIdHeader);
                               std::optional<std::uint32_t> id;
                               // A missing header and one that is not a number end in the same
                               // error.
                               if (header) id = parse_u32(*header);
                               if (!id) return fail(std::string(kMissingChannelIdHeader));
                               auto queue = invoke.message.app.state<ChannelDataIpcQueue>();
                               // Taking removes the entry, so a second fetch of the same id finds
                               // nothing.
                               auto body = queue ? queue->take(*id, invoke.message.webview->label())
                                                 : std::nullopt;
                               if (!body) return fail(std::string(kDataNotFound));
                               return std::move(*body);
                             });
}

}  // namespace ombrel::ipc
