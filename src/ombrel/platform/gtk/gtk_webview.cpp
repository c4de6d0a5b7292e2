// Web views: contexts shared by data directory, page scripts, custom schemes, the IPC message
// handler in its isolated world, navigation and load reporting, file drops.
#include <algorithm>
#include <memory>
#include <utility>

#include <sys/mman.h>

#include "ombrel/base/format.h"

#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// One scheme request; finished exactly once on the main thread, with an error if dropped. The
// request's reference goes with the finishing job, so WebKit's object is let go on the main
// thread even when the responder dies on another.
class PendingRequest {
 public:
  // Takes a reference of its own, because the answer may come long after the scheme callback has
  // returned. A non-null m_request means the request is still unanswered, and both respond() and
  // the destructor go by that.
  explicit PendingRequest(WebKitURISchemeRequest* request) : m_request(request) {
    g_object_ref(request);
  }
  ~PendingRequest() {
    // Null once respond() has handed the request to its job, so the error below goes only to a
    // request nobody answered, such as one whose scheme the web view does not list.
    if (!m_request) return;
    auto* request = m_request;
    // The null context is the main one: the function runs at once when the calling thread owns
    // that context and is queued there otherwise. The lambda can capture nothing, so the raw
    // pointer carries the reference across and the lambda drops it.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* request = static_cast<WebKitURISchemeRequest*>(data);
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "no response");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
          g_object_unref(request);
          return G_SOURCE_REMOVE;
        },
        request);
  }

  // Only the first response counts. It moves m_request into the job and leaves null behind, so a
  // second call returns here and the destructor has nothing left to finish.
  void respond(SchemeResponse response) {
    if (!m_request) return;
    struct Job {
      WebKitURISchemeRequest* request;
      SchemeResponse response;
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          // Takes the job back from the raw pointer, so the job and what is left of the response
          // are freed on return.
          std::unique_ptr<Job> job(static_cast<Job*>(data));
          auto& response = job->response;
          // The body moves into the bytes WebKit reads from; large replies are not copied again.
          // The response's hold goes with the job, once the engine has the body.
          auto* body = new std::string(std::move(response.body));
          // The string lives on the heap because GBytes keeps a pointer to its characters: a short
          // string holds them inside the object itself, so the object must stay where it is until
          // the last user of the bytes is done and the free function deletes it.
          auto* bytes = g_bytes_new_with_free_func(
              body->data(), body->size(),
              [](gpointer data) { delete static_cast<std::string*>(data); }, body);
          auto* stream = g_memory_input_stream_new_from_bytes(bytes);
          // The length comes from the bytes, since response.body has been moved from by now and no
          // longer tells it.
          auto* native = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
          webkit_uri_scheme_response_set_status(native, response.status, nullptr);
          auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
          // Appending keeps repeated names as separate headers. Content-Type, matched in any
          // letter case, is also set as the response's own content type; if it occurs twice, the
          // last value stands there.
          for (const auto& [name, value] : response.headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
              webkit_uri_scheme_response_set_content_type(native, value.c_str());
            }
          }
          // The response takes over the headers, which is why they are the one object here that is
          // not released below.
          webkit_uri_scheme_response_set_http_headers(native, headers);
          webkit_uri_scheme_request_finish_with_response(job->request, native);
          g_object_unref(native);
          g_object_unref(stream);
          g_bytes_unref(bytes);
          // Drops the reference taken in the constructor, and only after the request has been
          // finished with its response.
          g_object_unref(job->request);
          return G_SOURCE_REMOVE;
        },
        new Job{std::exchange(m_request, nullptr), std::move(response)});
  }

 private:
  WebKitURISchemeRequest* m_request;
};

// Reads a request's body without blocking the main loop and reports on the main thread. Owns the
// stream WebKit handed over. The engine's body streams are pollable and hold the whole body at
// once: everything there is read in one go, and the loop is given back only while the stream has
// nothing yet (other streams are read through GIO's asynchronous reads). The engine announces no
// length, so the bytes gather in pieces and are joined once: a growing string would copy them
// over and over.
class BodyRead {
 public:
  // Takes over one reference to `stream`, also when it refuses. An announced length of 5000
  // against a limit of 4096 fails at once without a read, calling `done` before start() returns; 0
  // means no length is known and passes. Otherwise the new object owns itself until finish().
  static void start(GInputStream* stream, std::size_t expected, std::size_t limit,
                    RequestBody::Done done) {
    if (expected > limit) {
      g_object_unref(stream);
      return done(fail(format(kBodyTooLarge, limit)));
    }
    (new BodyRead(stream, limit, std::move(done)))->next();
  }
  ~BodyRead() { g_object_unref(m_stream); }

 private:
  // The first pieces are small enough to come from memory the allocator hands out again: pieces
  // it maps afresh for each body cost a page fault for every 4 KiB. A large body goes on in
  // mapped pieces, each given back to the system once joined, so that joining holds it about
  // once rather than twice.
  static constexpr std::size_t kPiece = std::size_t{64} << 10;
  // Compared with the bytes gathered so far, not with the announced length. The first 16 MiB fill
  // 256 heap pieces of 64 KiB; a 40 MiB body then takes six mapped pieces of 4 MiB for the rest.
  static constexpr std::size_t kPooled = std::size_t{16} << 20;
  static constexpr std::size_t kMappedPiece = std::size_t{4} << 20;

  // The deleter carries how its block was obtained, so one list can mix heap and mapped pieces and
  // each is given back the right way.
  struct Release {
    std::size_t mapped = 0;  // the mapping's length; 0 for heap memory
    void operator()(char* bytes) const {
      if (mapped) {
        munmap(bytes, mapped);
      } else {
        delete[] bytes;
      }
    }
  };
  struct Piece {
    std::unique_ptr<char, Release> bytes;
    std::size_t capacity = 0;
    std::size_t filled = 0;
  };

  static Piece make_piece(bool pooled) {
    if (!pooled) {
      void* mapped = mmap(nullptr, kMappedPiece, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      // A refused mapping is no error: the code falls through to an ordinary heap piece. That
      // makes the size of a piece vary, so callers must go by its `capacity` and not by what they
      // asked for.
      if (mapped != MAP_FAILED) {
        return {std::unique_ptr<char, Release>(static_cast<char*>(mapped), Release{kMappedPiece}),
                kMappedPiece};
      }
    }
    return {std::unique_ptr<char, Release>(new char[kPiece], Release{}), kPiece};
  }

  BodyRead(GInputStream* stream, std::size_t limit, RequestBody::Done done)
      : m_stream(stream), m_limit(limit), m_done(std::move(done)) {
    // Both tests are needed, as a stream can implement the pollable interface and still be unable
    // to poll. m_pollable stays null for such a stream, which sends next() to the asynchronous
    // read.
    if (G_IS_POLLABLE_INPUT_STREAM(stream) &&
        g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
      m_pollable = G_POLLABLE_INPUT_STREAM(stream);
    }
  }

  // Where the next bytes go, and how many to ask for: one byte past the limit is enough to
  // know it was passed.
  std::pair<char*, std::size_t> space() {
    // A new piece is added only when the last one is full, so the pieces hold the body in order
    // without gaps. Growing the vector moves the Piece records but not the blocks they point to.
    if (m_pieces.empty() || m_pieces.back().filled == m_pieces.back().capacity) {
      m_pieces.push_back(make_piece(m_size < kPooled));
    }
    auto& piece = m_pieces.back();
    // With a limit of 100 and 100 bytes held, this asks for 1 byte: getting it proves the body too
    // large, getting none proves it ended exactly at the limit. Asking for 0 bytes would make a
    // read of 0 look like the end.
    return {piece.bytes.get() + piece.filled,
            std::min(piece.capacity - piece.filled, m_limit + 1 - m_size)};
  }

  // A pollable stream is drained in this loop; any other gets one asynchronous read per call, and
  // on_read calls next() again. After an interruption space() returns the same spot, because
  // `filled` moves only when bytes have arrived.
  void next() {
    for (;;) {
      auto [into, want] = space();
      if (!m_pollable) {
        // The buffer and this object must outlive the call, as GIO writes into the piece later.
        // Nothing else holds the object meanwhile: the pointer passed as user data is what leads
        // back to it.
        g_input_stream_read_async(m_stream, into, want, G_PRIORITY_DEFAULT, nullptr, on_read,
                                  this);
        return;
      }
      GError* error = nullptr;
      const gssize got = g_pollable_input_stream_read_nonblocking(m_pollable, into, want,
                                                                  nullptr, &error);
      // Would-block only means that no bytes are there yet, so the error is freed and a source on
      // the main context waits for more. The context keeps its own reference to the source, which
      // is why ours can go right after attaching.
      if (got < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(error);
        GSource* source = g_pollable_input_stream_create_source(m_pollable, nullptr);
        g_source_set_callback(source, G_SOURCE_FUNC(on_ready), this, nullptr);
        g_source_attach(source, nullptr);
        g_source_unref(source);
        return;
      }
      // A false result means this object has been deleted, so nothing here may touch a member
      // afterwards.
      if (!took(got, error)) return;
    }
  }

  // Counts what a read gave; false once the read is over and this object gone.
  bool took(gssize got, GError* error) {
    if (got < 0) {
      // The message is copied first because freeing the error frees its text too.
      std::string message = error->message;
      g_error_free(error);
      finish(fail(std::move(message)));
      return false;
    }
    // Zero bytes mark the end of the stream. An empty body arrives here on the first read and is
    // reported as an empty string, not as a failure.
    if (got == 0) {
      finish(joined());
      return false;
    }
    m_pieces.back().filled += static_cast<std::size_t>(got);
    m_size += static_cast<std::size_t>(got);
    // Exactly the limit is still accepted; only the extra byte that space() asked for can take the
    // count past it.
    if (m_size > m_limit) {
      finish(fail(format(kBodyTooLarge, m_limit)));
      return false;
    }
    return true;
  }

  std::string joined() {
    std::string body;
    body.reserve(m_size);
    // Each piece is released as soon as it is copied. Freeing them all after the loop would hold
    // the whole body twice at the end.
    for (auto& piece : m_pieces) {
      body.append(piece.bytes.get(), piece.filled);
      piece.bytes.reset();
    }
    m_pieces.clear();
    return body;
  }

  // Every outcome of took() that ends the read comes through here, so `done` is called once per
  // read. `self` deletes the object after the callback returns, and the stream's reference goes
  // with it.
  void finish(Result<std::string> body) {
    std::unique_ptr<BodyRead> self(this);
    m_done(std::move(body));
  }

  static void on_read(GObject*, GAsyncResult* result, gpointer data) {
    auto* read = static_cast<BodyRead*>(data);
    GError* error = nullptr;
    if (read->took(g_input_stream_read_finish(read->m_stream, result, &error), error)) read->next();
  }

  // The source is removed each time. If the stream runs dry again, next() attaches a new one; if
  // the read ended, the object is already gone and only the return value is left to give.
  static gboolean on_ready(GObject*, gpointer data) {
    static_cast<BodyRead*>(data)->next();
    return G_SOURCE_REMOVE;
  }

  // The reference handed to start(), dropped in the destructor. m_pollable is the same object
  // under another type and holds no reference of its own.
  GInputStream* m_stream;
  GPollableInputStream* m_pollable = nullptr;
  std::size_t m_limit;
  RequestBody::Done m_done;
  std::vector<Piece> m_pieces;
  std::size_t m_size = 0;
};

// The body of `request` as the core reads it: nothing is copied until it asks.
RequestBody request_body(WebKitURISchemeRequest* request, std::size_t expected) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  // A request without a body gives an empty RequestBody, with no reader behind it.
  if (!stream) return {};
  // Let go of with the reader when nobody reads it.
  std::shared_ptr<GInputStream> held(stream, g_object_unref);
  return RequestBody([held, expected](std::size_t limit, RequestBody::Done done) {
    // BodyRead drops one reference when it ends, so it is given an extra one here; the one in
    // `held` belongs to the closure.
    BodyRead::start(G_INPUT_STREAM(g_object_ref(held.get())), expected, limit, std::move(done));
  });
}

// What the request announces, within reason; only a hint for reserving and an early refusal.
std::size_t content_length(const Headers& headers) {
  // The first header of that name decides. "1024" gives 1024, while "12x" gives 0, the same as no
  // header at all, and BodyRead::start then refuses nothing early and relies on counting the
  // bytes.
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0) continue;
    char* end = nullptr;
    auto length = g_ascii_strtoull(value.c_str(), &end, 10);
    return end && *end == '\0' ? static_cast<std::size_t>(length) : 0;
  }
  return 0;
}

std::vector<std::string> paths_from(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

// Signal handlers with access to the toolkit's records.
struct WebviewSignals {
  // For handlers connected with the toolkit as user data. on_message is the exception: its data is
  // the web view's record.
  static GtkToolkit* self(gpointer data) { return static_cast<GtkToolkit*>(data); }

  // Registered once per context and scheme, so requests from all web views sharing the context
  // arrive here, and the record is found through the view that sent the request.
  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* toolkit = self(data);
    auto* record =
        toolkit->webview(toolkit->webview_of(webkit_uri_scheme_request_get_web_view(request)));
    auto pending = std::make_shared<PendingRequest>(request);
    if (!record) return;  // dropping `pending` finishes with an error
    const std::string scheme = webkit_uri_scheme_request_get_scheme(request);
    // The context may have learned a scheme from another web view, so the record's own list
    // decides whether this one gets an answer. When no entry matches, the loop runs out and
    // `pending` ends the request with an error.
    for (const auto& [name, handler] : record->attributes.schemes) {
      if (name != scheme) continue;
      SchemeRequest incoming;
      if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
        incoming.method = method;
      } else {
        incoming.method = "GET";
      }
      incoming.uri = webkit_uri_scheme_request_get_uri(request);
      if (auto* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char *key, *value;
        while (soup_message_headers_iter_next(&iter, &key, &value)) {
          incoming.headers.emplace_back(key, value);
        }
      }
      // Read after the headers are gathered, since the announced length comes from them.
      incoming.body = request_body(request, content_length(incoming.headers));
      // The handler is called through a copy, so the callable stays alive even if the call leads
      // to this web view's record being removed. For the same reason the loop returns straight
      // afterwards instead of going on through the record's list.
      auto handler_copy = handler;
      // The responder shares `pending`: calling it answers the request, and letting go of its last
      // copy without a call finishes the request with an error.
      handler_copy(std::move(incoming),
                   [pending](SchemeResponse response) { pending->respond(std::move(response)); });
      return;
    }
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* record = static_cast<NativeWebview*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value) || !record->attributes.ipc_handler) return;
    gchar* text = jsc_value_to_string(value);
    std::string_view envelope = text;
    // Splits at the first newline only: "a\nb\nc" calls the handler with "b\nc" first and "a"
    // second. Text without a newline is dropped, as are values that are not strings.
    const auto newline = envelope.find('\n');
    if (newline != std::string_view::npos) {
      record->attributes.ipc_handler(std::string(envelope.substr(newline + 1)),
                                     std::string(envelope.substr(0, newline)));
    }
    // Freed only after the handler has run, because `envelope` is a view into this text; the
    // handler itself receives copies.
    g_free(text);
  }

  static gboolean on_decide(WebKitWebView* view, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer data) {
    auto* toolkit = self(data);
    // TRUE tells WebKit that the decision has been made here, FALSE leaves it to the engine's
    // default. Requests for a new window are refused without asking the navigation handler.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* record = toolkit->webview(toolkit->webview_of(view));
    // Without a handler nothing is filtered, and the navigation goes on by the engine's default.
    if (!record || !record->attributes.navigation_handler) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && !record->attributes.navigation_handler(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // A certificate the program was built to trust is accepted for its host, then the page loads
  // again; every other certificate error stands.
  static gboolean on_tls_error(WebKitWebView* view, char* failing_uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    const auto& trusted = toolkit->m_options.trusted_certificate_hosts;
    GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return FALSE;
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    g_uri_unref(uri);
    if (std::find(trusted.begin(), trusted.end(), host) == trusted.end()) return FALSE;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                      certificate, host.c_str());
    webkit_web_view_load_uri(view, failing_uri);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // no window from window.open
  }

  static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* toolkit = self(data);
    auto* record = toolkit->webview(toolkit->webview_of(view));
    // Without a page load handler the generation is not counted and no DOMContentLoaded wait is
    // started; both serve that handler only.
    if (!record || !record->attributes.page_load_handler) return;
    PageLoadEvent load;
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        load = PageLoadEvent::Started;
        // Makes earlier waits stale. A document committed in generation 3 waits with 3; if a new
        // load raises this to 4 before the answer comes, on_dom_content_loaded sees that 3 is not
        // 4 and reports nothing.
        ++record->load_generation;
        break;
      case WEBKIT_LOAD_COMMITTED:
        load = PageLoadEvent::Committed;
        break;
      case WEBKIT_LOAD_FINISHED:
        load = PageLoadEvent::Finished;
        break;
      // Redirects are not reported to the handler.
      default:
        return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    // The id, generation and world are copied before the handler runs, as it may cause the record
    // to go away; after the call only these copies are used.
    const WebviewId id = toolkit->webview_of(view);
    const unsigned generation = record->load_generation;
    const std::string world = record->attributes.ipc_bridge.world;
    record->attributes.page_load_handler(uri ? uri : "", load);
    if (load == PageLoadEvent::Committed) toolkit->await_dom_content_loaded(view, id, generation, world);
  }

  // Told once, and let through to the page.
  static gboolean on_input(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* toolkit = self(data);
    auto* view = WEBKIT_WEB_VIEW(widget);
    auto* record = toolkit->webview(toolkit->webview_of(view));
    if (!record || record->had_input || !record->attributes.page_load_handler) return FALSE;
    // Set before the handler is called, so an event arriving during the call is not reported too.
    // Clicks and keys share the flag, and on_load does not clear it, so another page in the same
    // web view brings no second report.
    record->had_input = true;
    const char* uri = webkit_web_view_get_uri(view);
    record->attributes.page_load_handler(uri ? uri : "", PageLoadEvent::UserInput);
    return FALSE;
  }

  // Travels with the script call and is freed by its callback. It holds the id instead of a record
  // pointer because the web view may be gone when the answer comes; the lookup then gives null.
  struct DomWait {
    GtkToolkit* toolkit;
    WebviewId id;
    unsigned generation;
  };

  static void on_dom_content_loaded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<DomWait> wait(static_cast<DomWait*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
      g_clear_error(&error);  // the document went first
      return;
    }
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    // The text is a copy of its own, so the value can go before the text is used.
    g_object_unref(value);
    auto* record = wait->toolkit->webview(wait->id);
    // A newer load has started since: this document is no longer the page.
    if (text && record && record->load_generation == wait->generation &&
        record->attributes.page_load_handler) {
      record->attributes.page_load_handler(text, PageLoadEvent::DomContentLoaded);
    }
    g_free(text);
  }

  // GTK gives widget coordinates in logical pixels: (10, 20) at scale factor 2 becomes (20, 40).
  static PhysicalPosition physical(GtkWidget* widget, int x, int y) {
    const int scale = gtk_widget_get_scale_factor(widget);
    return {x * scale, y * scale};
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                 guint time, gpointer data) {
    auto* toolkit = self(data);
    auto* record = toolkit->webview(toolkit->webview_of(WEBKIT_WEB_VIEW(widget)));
    if (!record) return FALSE;
    record->drag_position = physical(widget, x, y);
    // The first motion asks for the dragged addresses, which reach on_drag_data, and that reports
    // DragEntered with the paths. Until then drag_entering holds DragOver back, so no DragOver
    // comes ahead of the DragEntered it belongs to.
    if (!record->drag_inside) {
      record->drag_inside = true;
      record->drag_entering = true;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (!record->drag_entering) {
      WindowEvent over;
      over.kind = WindowEvent::Kind::DragOver;
      over.position = record->drag_position;
      toolkit->emit(record->window, over);
    }
    // Sent on every motion, also while the paths are awaited, so that the source knows the drop
    // would be taken as a copy.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                               gpointer data) {
    auto* toolkit = self(data);
    auto* record = toolkit->webview(toolkit->webview_of(WEBKIT_WEB_VIEW(widget)));
    if (!record) return FALSE;
    record->drag_position = physical(widget, x, y);
    // Set before the data is asked for, because on_drag_data uses it to tell the drop's answer
    // from the entering one. The paths were not kept on entering, hence the second request.
    record->drop_pending = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, int, int,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
    // Keeps the web view's built-in handler from processing the same data. This signal has no
    // return value that could stop it, unlike drag-motion and drag-drop, where TRUE does.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    auto* toolkit = self(data);
    auto* record = toolkit->webview(toolkit->webview_of(WEBKIT_WEB_VIEW(widget)));
    if (!record) return;
    WindowEvent event;
    event.paths = paths_from(selection);
    event.position = record->drag_position;
    const auto window = record->window;
    // Tested before drag_entering because a drop ends the drag: all three flags are cleared, even
    // if the entering answer never came. Data that arrives with neither flag set is ignored.
    if (record->drop_pending) {
      record->drop_pending = false;
      record->drag_inside = false;
      record->drag_entering = false;
      // Success without deletion: the source keeps its files. It is told before the event goes
      // out, so it does not wait for whatever the event sets off.
      gtk_drag_finish(context, TRUE, FALSE, time);
      event.kind = WindowEvent::Kind::DragDropped;
      toolkit->emit(window, event);
    } else if (record->drag_entering) {
      record->drag_entering = false;
      event.kind = WindowEvent::Kind::DragEntered;
      toolkit->emit(window, event);
    }
  }

  static void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* toolkit = self(data);
    const auto id = toolkit->webview_of(WEBKIT_WEB_VIEW(widget));
    // A drop is preceded by a leave: decide once the drop had its chance to start.
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer raw) -> gboolean {
          auto* pair = static_cast<std::pair<GtkToolkit*, WebviewId>*>(raw);
          auto* record = pair->first->webview(pair->second);
          // If the drop's data has arrived, drag_inside is already false; if it is still awaited,
          // drop_pending is true. Only when neither holds did the pointer really leave, and
          // DragLeft is reported.
          if (record && record->drag_inside && !record->drop_pending) {
            record->drag_inside = false;
            record->drag_entering = false;
            WindowEvent left;
            left.kind = WindowEvent::Kind::DragLeft;
            pair->first->emit(record->window, left);
          }
          return G_SOURCE_REMOVE;
        },
        new std::pair<GtkToolkit*, WebviewId>(toolkit, id),
        [](gpointer raw) { delete static_cast<std::pair<GtkToolkit*, WebviewId>*>(raw); });
  }
};

// Finds or creates the context for a web view and counts it as a user. `key` is an output: the
// same value must go to release_context() later, or the count never falls. The id makes a private
// view's key unique, while the program's own folder has the empty key.
WebKitWebContext* GtkToolkit::context_for(WebviewId id, const WebviewAttributes& attributes,
                                          std::string& key) {
  // A private web view shares its session with no other web view, private or not.
  key = attributes.incognito ? "\x01incognito " + std::to_string(id)
                             : attributes.data_directory.value_or("");
  // Creates an empty entry for a new key; its null context marks that the setup below is still to
  // be done.
  auto& shared = m_contexts[key];
  if (!shared.context) {
    shared.context = new_web_context(attributes.incognito, attributes.data_directory);
    // The program's own folder stays for the whole run: a second context on it would be a
    // second network process writing the same files.
    shared.keep = !attributes.incognito &&
                  (!attributes.data_directory || m_options.webview_automation);
    if (!attributes.data_directory && !attributes.incognito && m_options.webview_automation) {
      allow_automation(shared.context);
    }
    watch_browser_features(shared.context);
  }
  ++shared.users;
  auto* security = webkit_web_context_get_security_manager(shared.context);
  for (const auto& name : attributes.secure_schemes) {
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  }
  for (const auto& [name, _] : attributes.schemes) {
    // insert() reports true only the first time, so a scheme is registered once per context,
    // however many web views name it. A later web view can still add schemes to a context already
    // in use.
    if (shared.schemes.insert(name).second) {
      webkit_web_context_register_uri_scheme(shared.context, name.c_str(),
                                             WebviewSignals::on_scheme, this, nullptr);
    }
  }
  return shared.context;
}

void GtkToolkit::release_context(const std::string& key) {
  auto it = m_contexts.find(key);
  // The order matters: the count falls even for a context that is kept. With two users the first
  // release stops at 1; the second reaches 0 and goes on to free the context, unless `keep` holds
  // it for the next context_for().
  if (it == m_contexts.end() || --it->second.users > 0 || it->second.keep) return;
  // Runs while the context is still alive, and the entry is erased last because the iterator
  // supplies the pointer up to then.
  forget_context(it->second.context);
  g_object_unref(it->second.context);
  m_contexts.erase(it);
}

// DOMContentLoaded is seen only by the page: a function awaits it in the bridge's isolated world,
// where the page's own scripts cannot reach it, and answers with the document's address.
void GtkToolkit::await_dom_content_loaded(WebKitWebView* view, WebviewId id, unsigned generation,
                                          const std::string& world) {
  static constexpr char kAwait[] =
      "if (document.readyState === 'loading') {"
      "  await new Promise((done) => document.addEventListener('DOMContentLoaded', done,"
      "                                                        {once: true}));"
      "}"
      "return document.URL;";
  // The script waits only while the document is loading; later the event may have passed, and a
  // listener would never be called. The length of -1 means the text ends at its NUL, and a null
  // world name selects the page's own world.
  webkit_web_view_call_async_javascript_function(
      view, kAwait, -1, nullptr, world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
      WebviewSignals::on_dom_content_loaded, new WebviewSignals::DomWait{this, id, generation});
}

Result<WebviewId> GtkToolkit::create_webview(WindowId window_id, WebviewAttributes attributes) {
  auto* window = this->window(window_id);
  if (!window) return fail("no such window");

  // The id comes before the context because a private web view's key is built from it.
  const WebviewId id = m_next_id++;
  NativeWebview& record = m_webviews[id];
  record.window = window_id;
  record.attributes = std::move(attributes);
  auto& attrs = record.attributes;
  auto* context = context_for(id, attrs, record.data_key);

  auto* content = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source, bool main_frame_only, const char* world) {
    auto frames = main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                  : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    auto* script = world ? webkit_user_script_new_for_world(
                               source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                               world, nullptr, nullptr)
                         : webkit_user_script_new(source.c_str(), frames,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                  nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  const auto& bridge = attrs.ipc_bridge;
  if (!bridge.handler_name.empty()) {
    // The bridge goes in ahead of the init scripts, so it is set up before they run. Its page half
    // is added to the top frame only, its isolated half to all frames.
    add_script(bridge.main_world_script, true, nullptr);
    add_script(bridge.isolated_world_script, false, bridge.world.c_str());
  }
  for (const auto& script : attrs.init_scripts)
    add_script(script.source, script.main_frame_only, nullptr);
  if (!bridge.handler_name.empty()) {
    // Connected before the handler is registered, so that no message can come in between unheard.
    // The record's address is the user data, so the record must neither move nor go away while
    // this signal can still fire.
    g_signal_connect(content, ("script-message-received::" + bridge.handler_name).c_str(),
                     G_CALLBACK(WebviewSignals::on_message), &record);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content, bridge.handler_name.c_str(), bridge.world.c_str());
  }

  const bool automated = webkit_web_context_is_automation_allowed(context);
  // The context and the content manager can be set only while the view is being constructed, so
  // both must be ready by now. The view holds its own reference to the content manager, and ours
  // is dropped next.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  record.view = view;
  auto* settings = webkit_web_view_get_settings(view);
  if (attrs.user_agent) webkit_settings_set_user_agent(settings, attrs.user_agent->c_str());
  webkit_settings_set_enable_developer_extras(settings, attrs.devtools);
  webkit_settings_set_enable_javascript(settings, !attrs.javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (attrs.background_color || attrs.transparent) {
    GdkRGBA color{0, 0, 0, 0};
    // A colour wins over `transparent`; without one the view stays fully transparent. Channels go
    // from 0–255 to 0–1, so 128 becomes about 0.502.
    if (attrs.background_color) {
      const auto& c = *attrs.background_color;
      color = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0};
    }
    webkit_web_view_set_background_color(view, &color);
  }
  if (attrs.proxy_url) {
    auto* proxy = webkit_network_proxy_settings_new(attrs.proxy_url->c_str(), nullptr);
    // The proxy belongs to the context's data manager, not to this view: it also applies to the
    // other web views sharing the context, and the last one created with a proxy sets it for all.
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(WebviewSignals::on_decide), this);
  g_signal_connect(view, "create", G_CALLBACK(WebviewSignals::on_create), this);
  if (!m_options.trusted_certificate_hosts.empty()) {
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(WebviewSignals::on_tls_error),
                     this);
  }
  watch_load_failures(view);
  watch_close(view);
  // Permissions, notifications, downloads, print and spelling (gtk_permissions.cpp and beside).
  watch_browser_features(view);
  name_accessible(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(WebviewSignals::on_load), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(WebviewSignals::on_input), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(WebviewSignals::on_input), this);
  if (attrs.drag_drop_enabled) {
    g_signal_connect(view, "drag-motion", G_CALLBACK(WebviewSignals::on_drag_motion), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(WebviewSignals::on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(WebviewSignals::on_drag_data), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(WebviewSignals::on_drag_leave), this);
  }

  auto* widget = GTK_WIDGET(view);
  attach_webview(*window, id, view);
  gtk_widget_show(widget);
  if (attrs.focus) gtk_widget_grab_focus(widget);
  // Loading comes last, so that the first navigation already meets the scripts and the signal
  // handlers connected above.
  if (attrs.url) webkit_web_view_load_uri(view, attrs.url->c_str());
  return id;
}

void GtkToolkit::evaluate_script(WebviewId id, const std::string& script) {
  auto* record = webview(id);
  // The view is checked as well, because a record exists for a while before its view is created.
  if (!record || !record->view) return;
  // Runs in the page's own world, as no world is named. Without a callback the result and any
  // script error are dropped.
  webkit_web_view_evaluate_javascript(record->view, script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

std::optional<std::string> GtkToolkit::webview_url(WebviewId id) {
  auto* record = webview(id);
  if (!record || !record->view) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(record->view);
  // Before anything has been loaded the view has no address, which gives nullopt just like an
  // unknown id.
  return uri ? std::optional<std::string>(uri) : std::nullopt;
}

}  // namespace ombrel::platform::gtk
