/* raw_bridge_bench.c - bare WebKitGTK 4.1, the stick the bridge is measured against.
 *
 * Usage: raw_bridge_bench [URL]   (default ombrel://localhost/bench.html; flags after `#`, see
 *        raw_page.html, add one piece of the bridge each, to find what it costs)
 *
 * Loads raw_page.html (linked in) from its own scheme, or from URL (the same page served over
 * HTTPS by the driver), and prints one "name key=value ..." line per figure: start-up and memory
 * at the page's load-finished, message-handler and scheme round trips (median/p99 from native
 * inter-arrival times), 10 MiB up/down/echo over the scheme, peak memory.
 *
 * It carries only what the program needs for the page to work at all: `ombrel` and `ipc` are
 * secure schemes (an HTTPS page may then fetch `ipc:`), every `ipc:` reply allows the page's
 * origin, and the self-signed certificate of 127.0.0.1 is accepted, as the test builds of the
 * program accept it. No user scripts, no isolated world, no menu. */
#include <webkit2/webkit2.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define N_RT 2000
#define N_WARM 200
#define BULK (10 * 1024 * 1024)
#define N_STAMPS (N_RT + N_WARM + 1)

extern const char kRawPage_begin[], kRawPage_end[];

static WebKitWebView *view;
static const char *page_url = "ombrel://localhost/bench.html";
static char *page_origin;             /* Access-Control-Allow-Origin of every ipc: reply */
static int reply_as_bridge;
static gint64 t_main;                 /* monotonic us at main() entry */
static guint8 *bulk_buf;              /* 10 MiB response payload */

/* Per sequential call: when the request reached native code, and when its reply was handed
 * back to WebKit. The gap from one arrival to the next is one full round trip. */
typedef struct { gint64 arrive[N_STAMPS], reply[N_STAMPS]; int n; } Stamps;
static Stamps msg_s, rep_s, ipc_s;

static gint64 stamp_arrival(Stamps *s) {
  gint64 t = g_get_monotonic_time();
  if (s->n < N_STAMPS) s->arrive[s->n++] = t;
  return t;
}
static void stamp_reply(Stamps *s) { if (s->n && s->n <= N_STAMPS) s->reply[s->n - 1] = g_get_monotonic_time(); }

static int cmp_i64(const void *a, const void *b) { gint64 x = *(const gint64 *)a, y = *(const gint64 *)b; return x < y ? -1 : x > y; }

static void print_spread(const char *name, gint64 *d, int m) {
  double sum = 0; for (int i = 0; i < m; i++) sum += d[i];
  qsort(d, m, sizeof *d, cmp_i64);
  printf("%s median=%ld p99=%ld mean=%.1f n=%d\n", name, (long)d[m / 2], (long)d[m * 99 / 100], sum / m, m);
}

/* Round trip = arrival to next arrival; it splits into native time (arrival to reply handed
 * over) and away time (reply handed over to the next arrival: WebKit, web process, page). */
static void print_native_rt(const char *name, Stamps *s) {
  int m = s->n - 1 - N_WARM; if (m < 1) { printf("%s error=too_few_samples n=%d\n", name, s->n); return; }
  gint64 *d = g_new(gint64, m); char stage[96];
  for (int i = 0; i < m; i++) d[i] = s->arrive[N_WARM + i + 1] - s->arrive[N_WARM + i];
  print_spread(name, d, m);
  for (int i = 0; i < m; i++) d[i] = s->reply[N_WARM + i] - s->arrive[N_WARM + i];
  snprintf(stage, sizeof stage, "%s_native", name); print_spread(stage, d, m);
  for (int i = 0; i < m; i++) d[i] = s->arrive[N_WARM + i + 1] - s->reply[N_WARM + i];
  snprintf(stage, sizeof stage, "%s_away", name); print_spread(stage, d, m);
  g_free(d);
}

static double exec_age_ms(void) {    /* time since exec(), from /proc/self/stat starttime (clock ticks) */
  char buf[1024]; FILE *f = fopen("/proc/self/stat", "r"); if (!f) return -1;
  size_t len = fread(buf, 1, sizeof buf - 1, f); fclose(f); buf[len] = 0;
  char *p = strrchr(buf, ')'); unsigned long long start = 0; int field = 2;
  for (char *tok = strtok(p + 2, " "); tok; tok = strtok(NULL, " "))
    if (++field == 22) { start = strtoull(tok, NULL, 10); break; }
  struct timespec ts; clock_gettime(CLOCK_BOOTTIME, &ts);
  return (ts.tv_sec + ts.tv_nsec / 1e9) * 1000.0 - start * 1000.0 / sysconf(_SC_CLK_TCK);
}

static long proc_kb(int pid, const char *file, const char *key) {   /* e.g. ("status", "VmHWM:") */
  char path[64], line[256]; long v = -1; snprintf(path, sizeof path, "/proc/%d/%s", pid, file);
  FILE *f = fopen(path, "r"); if (!f) return -1;
  while (fgets(line, sizeof line, f)) if (!strncmp(line, key, strlen(key))) { v = atol(line + strlen(key) + 1); break; }
  fclose(f); return v;
}
static int ppid_of(int pid) { return (int)proc_kb(pid, "status", "PPid:"); }

/* memory of this process and the sum over all descendants (web + network processes) */
static void print_mem(const char *name, const char *file, const char *key) {
  long self = proc_kb(getpid(), file, key), kids = 0; int nkids = 0; GString *detail = g_string_new("");
  int pids[4096], n = 0; pids[n++] = getpid();
  for (int scan = 0; scan < 4; scan++) {        /* a few passes catch nested descendants */
    DIR *d = opendir("/proc"); struct dirent *e;
    while ((e = readdir(d))) {
      int pid = atoi(e->d_name); if (pid <= 0) continue;
      gboolean known = FALSE; for (int i = 0; i < n; i++) if (pids[i] == pid) known = TRUE;
      if (known) continue;
      int pp = ppid_of(pid); for (int i = 0; i < n && n < 4096; i++) if (pids[i] == pp) { pids[n++] = pid; break; }
    }
    closedir(d);
  }
  for (int i = 1; i < n; i++) {
    long v = proc_kb(pids[i], file, key); char comm[64] = "?", path[64]; snprintf(path, sizeof path, "/proc/%d/comm", pids[i]);
    FILE *f = fopen(path, "r"); if (f) { if (fgets(comm, sizeof comm, f)) comm[strcspn(comm, "\n")] = 0; fclose(f); }
    if (v > 0) { kids += v; nkids++; g_string_append_printf(detail, " %s=%ld", comm, v); }
  }
  printf("%s main=%ld webkit_children=%ld total=%ld children=%d%s\n", name, self, kids, self + kids, nkids, detail->str);
  g_string_free(detail, TRUE);
}

/* ---------- custom schemes ---------- */
/* cors: 1 allows the page's origin; 2 adds the bridge's reply header, readable by the page. */
static void finish_bytes(WebKitURISchemeRequest *req, GBytes *b, const char *type, int cors) {
  GInputStream *s = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse *r = webkit_uri_scheme_response_new(s, g_bytes_get_size(b));
  webkit_uri_scheme_response_set_status(r, 200, "OK");
  webkit_uri_scheme_response_set_content_type(r, type);
  if (cors) {
    SoupMessageHeaders *h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Access-Control-Allow-Origin", page_origin);
    if (reply_as_bridge) soup_message_headers_append(h, "Content-Type", type);
    if (cors == 2) {
      soup_message_headers_append(h, "Access-Control-Expose-Headers", "Ombrel-Response");
      soup_message_headers_append(h, "Ombrel-Response", "ok");
    }
    webkit_uri_scheme_response_set_http_headers(r, h);  /* takes ownership */
  }
  webkit_uri_scheme_request_finish_with_response(req, r);
  g_object_unref(r); g_object_unref(s);
}

static void page_cb(WebKitURISchemeRequest *req, gpointer u) {   /* ombrel://localhost/... */
  GBytes *b = g_bytes_new_static(kRawPage_begin, kRawPage_end - kRawPage_begin);
  finish_bytes(req, b, "text/html", 0); g_bytes_unref(b);
}

static void ipc_cb(WebKitURISchemeRequest *req, gpointer u) {    /* ipc://localhost/<cmd> */
  const char *path = webkit_uri_scheme_request_get_path(req);
  /* `/call-s` is `/call-h` that the page times itself (its `steps` flag) */
  gboolean timed = !strcmp(path, "/call") || !strcmp(path, "/call-h");
  gboolean call = timed || !strcmp(path, "/call-s");
  if (timed) stamp_arrival(&ipc_s);
  GInputStream *in = webkit_uri_scheme_request_get_http_body(req);
  GByteArray *body = g_byte_array_new(); guint8 chunk[65536]; gssize k;
  while (in && (k = g_input_stream_read(in, chunk, sizeof chunk, NULL, NULL)) > 0) g_byte_array_append(body, chunk, k);
  if (in) g_object_unref(in);
  GBytes *out;
  if (call) {
    out = g_bytes_new_static("{\"ok\":true,\"result\":42}", 23);
  } else if (!strcmp(path, "/echo")) {            /* send the body back */
    out = g_byte_array_free_to_bytes(body); body = NULL;
  } else if (!strcmp(path, "/down")) {            /* 10 MiB down */
    out = g_bytes_new_static(bulk_buf, BULK);
  } else {                                        /* /up: report received length */
    char *s = g_strdup_printf("{\"len\":%u,\"last\":%u}", body->len, body->len ? body->data[body->len - 1] : 0);
    out = g_bytes_new_take(s, strlen(s));
  }
  finish_bytes(req, out, call || !strcmp(path, "/up") ? "application/json" : "application/octet-stream",
               !strcmp(path, "/call-h") || !strcmp(path, "/call-s") || (reply_as_bridge && !call) ? 2 : 1);
  if (timed) stamp_reply(&ipc_s);
  g_bytes_unref(out); if (body) g_byte_array_unref(body);
}

/* ---------- message handlers ---------- */
static void on_msg(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer u) {
  stamp_arrival(&msg_s);
  char *s = jsc_value_to_string(webkit_javascript_result_get_js_value(r));   /* the JSON string */
  /* relayed through the isolated world, the message follows the frame's URL and a newline */
  const char *p = strstr(s, "\"id\":");
  if (p) p += 5;
  long id = p ? atol(p) : -1;
  char js[128]; snprintf(js, sizeof js, "__reply(%ld,'{\"ok\":true,\"result\":42}')", id);
  webkit_web_view_evaluate_javascript(view, js, -1, NULL, NULL, NULL, NULL, NULL);  /* fire and forget */
  stamp_reply(&msg_s);
  g_free(s);
}

static gboolean on_msg_reply(WebKitUserContentManager *m, JSCValue *v, WebKitScriptMessageReply *reply, gpointer u) {
  stamp_arrival(&rep_s);
  JSCValue *ans = jsc_value_new_string(jsc_value_get_context(v), "{\"ok\":true,\"result\":42}");
  webkit_script_message_reply_return_value(reply, ans); g_object_unref(ans);
  stamp_reply(&rep_s);
  return TRUE;
}

static void on_done(WebKitUserContentManager *m, WebKitJavascriptResult *r, gpointer u) {
  char *s = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  print_native_rt("msg_roundtrip_us", &msg_s);
  print_native_rt("msg_reply_roundtrip_us", &rep_s);
  print_native_rt("scheme_roundtrip_us", &ipc_s);
  printf("%s", s);                                  /* page-measured lines, already formatted */
  print_mem("peak_rss_kb", "status", "VmHWM:");
  print_mem("end_pss_kb", "smaps_rollup", "Pss:");
  fflush(stdout); g_free(s); gtk_main_quit();
}

/* ---------- loading ---------- */
static gboolean startup_done, load_failed;

/* As the program's test builds do: trust the loopback's certificate, then load again. */
static gboolean on_tls_error(WebKitWebView *v, char *uri, GTlsCertificate *cert, GTlsCertificateFlags f, gpointer u) {
  GUri *parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, NULL);
  gboolean loopback = parsed && !g_strcmp0(g_uri_get_host(parsed), "127.0.0.1");
  if (parsed) g_uri_unref(parsed);
  load_failed = TRUE;
  if (!loopback) return FALSE;
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(v), cert, "127.0.0.1");
  webkit_web_view_load_uri(v, uri);
  return TRUE;
}

static gboolean on_failed(WebKitWebView *v, WebKitLoadEvent ev, char *uri, GError *error, gpointer u) {
  load_failed = TRUE;
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    printf("error load_failed uri=%s message=%s\n", uri, error->message);
    fflush(stdout); gtk_main_quit();
  }
  return FALSE;
}

/* Start-up ends at the page's load-finished; a failed load (the certificate's first try) does
 * not count. The page starts measuring only once the memory is read. */
static void on_load(WebKitWebView *v, WebKitLoadEvent ev, gpointer u) {
  if (ev == WEBKIT_LOAD_COMMITTED) load_failed = FALSE;
  if (ev != WEBKIT_LOAD_FINISHED || startup_done || load_failed) return;
  startup_done = TRUE;
  printf("startup_ms main_to_load_finished=%.1f exec_to_load_finished=%.1f\n",
         (g_get_monotonic_time() - t_main) / 1000.0, exec_age_ms());
  print_mem("startup_rss_kb", "status", "VmRSS:");
  print_mem("startup_pss_kb", "smaps_rollup", "Pss:");
  webkit_web_view_evaluate_javascript(view, "__start()", -1, NULL, NULL, NULL, NULL, NULL);
}

static char *origin_of(const char *url) {
  GUri *u = g_uri_parse(url, G_URI_FLAGS_NONE, NULL);
  if (!u) { fprintf(stderr, "not a URL: %s\n", url); exit(2); }
  int port = g_uri_get_port(u);
  char *origin = port > 0 ? g_strdup_printf("%s://%s:%d", g_uri_get_scheme(u), g_uri_get_host(u), port)
                          : g_strdup_printf("%s://%s", g_uri_get_scheme(u), g_uri_get_host(u));
  g_uri_unref(u);
  return origin;
}

int main(int argc, char **argv) {
  t_main = g_get_monotonic_time();
  gtk_init(&argc, &argv);
  setvbuf(stdout, NULL, _IOLBF, 0);
  if (argc > 1) page_url = argv[1];
  page_origin = origin_of(page_url);
  /* The page's flags, in its URL's fragment; those below are the program's part. */
  const char *fragment = strchr(page_url, '#') ? strchr(page_url, '#') : "";
  /* `reply`: replies as the bridge writes them (any origin allowed, the content type also among
   * the headers, the bridge's reply header on the bulk replies too). */
  if (strstr(fragment, "reply")) {
    reply_as_bridge = 1;
    g_free(page_origin);
    page_origin = g_strdup("*");
  }
  bulk_buf = g_malloc(BULK); for (int i = 0; i < BULK; i++) bulk_buf[i] = i & 255;
  printf("webkit_version value=%u.%u.%u\n", webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version());
  printf("page url=%s\n", page_url);

  /* `context`: a web context with a website data manager of its own, as the program's. */
  WebKitWebContext *ctx = webkit_web_context_get_default();
  if (strstr(fragment, "context")) {
    char *dir = g_dir_make_tmp("raw-bench-XXXXXX", NULL);
    WebKitWebsiteDataManager *manager = webkit_website_data_manager_new(
        "base-data-directory", dir, "base-cache-directory", dir, NULL);
    ctx = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    g_free(dir);
  }
  /* `sandbox`: web processes under the engine's bubblewrap sandbox, as the program's. */
  if (strstr(fragment, "sandbox")) webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  webkit_web_context_register_uri_scheme(ctx, "ombrel", page_cb, NULL, NULL);
  webkit_web_context_register_uri_scheme(ctx, "ipc", ipc_cb, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ombrel");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");

  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::x", G_CALLBACK(on_msg), NULL);
  if (strstr(fragment, "isolated")) {
    /* The page's `isolated` flag: messages reach `x` through a script of an isolated world,
     * stamped with the frame's URL, as the bridge relays them. */
    WebKitUserScript *relay = webkit_user_script_new_for_world(
        "document.addEventListener('raw-ipc', (e) => { e.stopImmediatePropagation();"
        " window.webkit.messageHandlers.x.postMessage(location.href + '\\n' + e.detail); }, true);",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "raw", NULL, NULL);
    webkit_user_content_manager_add_script(ucm, relay);
    webkit_user_script_unref(relay);
    webkit_user_content_manager_register_script_message_handler_in_world(ucm, "x", "raw");
  } else {
    webkit_user_content_manager_register_script_message_handler(ucm, "x");
  }
  g_signal_connect(ucm, "script-message-received::done", G_CALLBACK(on_done), NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::r", G_CALLBACK(on_msg_reply), NULL);
  webkit_user_content_manager_register_script_message_handler(ucm, "done");
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "r", NULL);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager", ucm, NULL));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_failed), NULL);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), NULL);
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  /* `big`: the program's window size. */
  if (strstr(fragment, "big")) gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  else gtk_window_set_default_size(GTK_WINDOW(win), 800, 600);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, page_url);
  gtk_main();
  return 0;
}
