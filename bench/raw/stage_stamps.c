/* stage_stamps.c - LD_PRELOAD library that stamps the native stages of a round trip in any
 * WebKitGTK program, ours and raw alike, without a change to either.
 *
 * With STAGE_STAMPS_FILE set, it appends one record per event to that file (memory-mapped, so
 * the records survive a killed process): an `ipc:` request reaching the scheme handler, an `ipc:`
 * request finished, a script message reaching its handler, a script handed to
 * webkit_web_view_evaluate_javascript (how both programs answer a message). It stamps only the
 * main process: it takes itself out of LD_PRELOAD so the WebKit children start without it.
 * bench/page/page_bench.py --stages reads the file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

enum { SCHEME_ARRIVE = 1, SCHEME_FINISH = 2, MESSAGE_ARRIVE = 3, SCRIPT_EVALUATE = 4 };

typedef struct { gint64 time; guint64 key; guint32 kind, matched; } Record;

#define FILE_BYTES (64u << 20)
static guint64 *record_count;   /* the file's first 64 bytes hold the count */
static Record *records;
static guint64 capacity;

__attribute__((constructor)) static void open_stamps(void) {
  unsetenv("LD_PRELOAD");
  const char *path = getenv("STAGE_STAMPS_FILE");
  if (!path) return;
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, FILE_BYTES) != 0) return;
  void *map = mmap(NULL, FILE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  record_count = map;
  records = (Record *)((char *)map + 64);
  capacity = (FILE_BYTES - 64) / sizeof(Record);
}

static void stamp(guint32 kind, guint64 key, gboolean matched) {
  if (!records) return;
  gint64 now = g_get_monotonic_time();
  guint64 n = __atomic_fetch_add(record_count, 1, __ATOMIC_RELAXED);
  if (n < capacity) records[n] = (Record){now, key, kind, matched};
}

/* The round trip's own call: raw's "/call" ("/call-h" with its `headers` flag), ours'
 * "plugin:probe|ping" (escaped or not). */
static gboolean is_ping(const char *path) {
  if (!path) return FALSE;
  size_t n = strlen(path);
  return !strcmp(path, "/call") || !strcmp(path, "/call-h") ||
         (n >= 5 && !strcmp(path + n - 5, "|ping")) ||
         (n >= 7 && !strcmp(path + n - 7, "%7Cping")) || (n >= 7 && !strcmp(path + n - 7, "%7cping"));
}

#define REAL(name) static __typeof__(name) *real; if (!real) real = dlsym(RTLD_NEXT, #name)

typedef struct { WebKitURISchemeRequestCallback callback; gpointer data; } SchemeHook;

static void scheme_trampoline(WebKitURISchemeRequest *request, gpointer data) {
  SchemeHook *hook = data;
  stamp(SCHEME_ARRIVE, (guint64)(gsize)request, is_ping(webkit_uri_scheme_request_get_path(request)));
  hook->callback(request, hook->data);
}

void webkit_web_context_register_uri_scheme(WebKitWebContext *context, const gchar *scheme,
                                            WebKitURISchemeRequestCallback callback, gpointer data,
                                            GDestroyNotify destroy) {
  REAL(webkit_web_context_register_uri_scheme);
  if (strcmp(scheme, "ipc") != 0) { real(context, scheme, callback, data, destroy); return; }
  SchemeHook *hook = g_new(SchemeHook, 1);   /* lives as long as the context: never freed */
  *hook = (SchemeHook){callback, data};
  real(context, scheme, scheme_trampoline, hook, NULL);
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest *request,
                                                    WebKitURISchemeResponse *response) {
  REAL(webkit_uri_scheme_request_finish_with_response);
  gboolean ipc = !g_strcmp0(webkit_uri_scheme_request_get_scheme(request), "ipc");
  real(request, response);
  if (ipc) stamp(SCHEME_FINISH, (guint64)(gsize)request, TRUE);
}

void webkit_web_view_evaluate_javascript(WebKitWebView *view, const char *script, gssize length,
                                         const char *world, const char *source_uri,
                                         GCancellable *cancellable, GAsyncReadyCallback callback,
                                         gpointer data) {
  REAL(webkit_web_view_evaluate_javascript);
  real(view, script, length, world, source_uri, cancellable, callback, data);
  stamp(SCRIPT_EVALUATE, 0, TRUE);
}

typedef struct { GCallback callback; gpointer data; GClosureNotify destroy; guint64 key; } MessageHook;

static void message_trampoline(gpointer manager, gpointer result, gpointer data) {
  MessageHook *hook = data;
  stamp(MESSAGE_ARRIVE, hook->key, TRUE);
  ((void (*)(gpointer, gpointer, gpointer))hook->callback)(manager, result, hook->data);
}

static void message_hook_free(gpointer data, GClosure *closure) {
  MessageHook *hook = data;
  if (hook->destroy) hook->destroy(hook->data, closure);
  g_free(hook);
}

gulong g_signal_connect_data(gpointer instance, const gchar *signal, GCallback handler, gpointer data,
                             GClosureNotify destroy, GConnectFlags flags) {
  REAL(g_signal_connect_data);
  static const char prefix[] = "script-message-received::";
  if (flags & G_CONNECT_SWAPPED || strncmp(signal, prefix, sizeof prefix - 1) != 0)
    return real(instance, signal, handler, data, destroy, flags);
  MessageHook *hook = g_new(MessageHook, 1);
  *hook = (MessageHook){handler, data, destroy, g_str_hash(signal + sizeof prefix - 1)};
  return real(instance, signal, G_CALLBACK(message_trampoline), hook, message_hook_free, flags);
}
