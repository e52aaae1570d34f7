/*
 * Builds the window "main": a WebKit view with its own web context, whose storage lies under the
 * data directory, showing pages served by the app scheme. Scheme requests are answered only for
 * this view and the app origin. Paths under the native prefix also need the view to be showing the
 * app page, and their bodies are read asynchronously before serve_native answers. Script messages
 * to the "jb" handler pass to the ChannelRouter, and each gets exactly one reply through
 * PendingReply. emit works the other way, by evaluating a dispatch call in the page. Navigation
 * off the app origin is cancelled, and some links go to the desktop's default handler.
 */
#include "native/host/gtk/main_window.h"

#include <libsoup/soup.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "native/common/log.h"
#include "native/common/wipe.h"
#include "native/host/app_scheme.h"
#include "native/host/build_settings.h"
#include "native/host/native_endpoints.h"

namespace jb::host::gtk {
namespace {

// The signal detail "::jb" in the constructor is written out by hand and must match this name.
constexpr const char* kMessageHandlerName = "jb";
constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 700;
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 500;
// Bodies posted to /_native/ larger than this are refused.
constexpr gsize kMaxRequestBody = gsize{1} << 30;

// A null text never matches, so a view or request with no URI yet fails every prefix check.
bool starts_with(const char* text, std::string_view prefix) {
  return text != nullptr && std::string_view(text).starts_with(prefix);
}

// The trailing slash makes prefix checks need the exact origin followed by a path, so a longer
// host name that begins with the same text does not pass.
std::string app_prefix() { return std::string(kAppOrigin) + "/"; }

// Reads a request body to its end without blocking the main loop: the body
// may still be arriving from the web process, which needs the loop to run.
struct BodyRead {
  // Holds a reference so the scheme request outlives the asynchronous reads until done has run.
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;
  std::function<void(std::optional<Bytes>)> done;  // nullopt: unreadable or too large
  // Grows chunk by chunk in arrival order.
  Bytes body;
};

// The state travels through the async call as a raw pointer (release) and is re-adopted in the
// callback. Each callback either calls done once and frees the state, or passes it on to the next
// read of up to 65536 bytes.
void continue_reading(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream.get();
  g_input_stream_read_bytes_async(
      stream, 1 << 16, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // From here the state and its references are freed when the callback returns, unless it is
        // moved on to the next read.
        std::unique_ptr<BodyRead> pending(static_cast<BodyRead*>(data));
        GError* error = nullptr;
        GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        // A read error is reported like an oversize body, as nullopt.
        if (chunk == nullptr) {
          g_error_free(error);
          return pending->done(std::nullopt);
        }
        gsize size = 0;
        const auto* data_bytes = static_cast<const guint8*>(g_bytes_get_data(chunk, &size));
        // A zero-length chunk marks the end of the stream, so the collected body is handed over.
        if (size == 0) {
          g_bytes_unref(chunk);
          return pending->done(std::move(pending->body));
        }
        // Checked before appending, so exactly 1 GiB is accepted. With 1 GiB minus 100 bytes
        // already held, a 65536-byte chunk is refused.
        if (pending->body.size() + size > kMaxRequestBody) {
          g_bytes_unref(chunk);
          return pending->done(std::nullopt);
        }
        pending->body.insert(pending->body.end(), data_bytes, data_bytes + size);
        g_bytes_unref(chunk);
        // This only schedules another read and returns, so a long body does not deepen the stack.
        continue_reading(std::move(pending));
      },
      read.release());
}

void read_body(WebKitURISchemeRequest* request, std::function<void(std::optional<Bytes>)> done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  // With no body stream, done runs at once with an empty body.
  if (stream == nullptr) return done(Bytes{});
  auto read = std::make_unique<BodyRead>();
  read->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  read->stream.reset(G_INPUT_STREAM(g_object_ref(stream)));
  read->done = std::move(done);
  continue_reading(std::move(read));
}

// The body is moved onto the heap and the GBytes owns it, deleting it when its last reference
// goes. WebKit streams from the same memory without a copy.
void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new Bytes(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<Bytes*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* scheme_response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(scheme_response, static_cast<guint>(response.status),
                                        response.reason.c_str());
  webkit_uri_scheme_response_set_content_type(scheme_response, response.content_type.c_str());
  // WebKit takes the MIME type from the header map once one is set, so the
  // type goes into both.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  // Headers are appended, so repeated names are all kept, and a Content-Type here is added after
  // the one set above.
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, scheme_response);
  // These unrefs drop only this function's own references.
  g_object_unref(scheme_response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Zeroes the text up to its terminator, so the message does not stay in memory after g_free.
void wipe_c_string(char* text) {
  if (text != nullptr) ::explicit_bzero(text, std::strlen(text));
}

// Only http, https and mailto URIs reach the default handler. Any other scheme is dropped
// silently, and a launch failure is only logged.
void open_externally(const char* uri) {
  if (!starts_with(uri, "https://") && !starts_with(uri, "http://") && !starts_with(uri, "mailto:")) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    log_line("host", std::string("cannot open link: ") + error->message);
    g_error_free(error);
  }
}

// One page request awaiting its answer. The page's promise settles when the
// reply is returned; a handler that never answers would leave it pending,
// so the reply is sent with an error if the last copy is dropped unanswered.
struct PendingReply {
  // The reply and the context each hold a reference taken in the constructor and released in the
  // destructor.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Set by send, so the destructor does not reply a second time.
  bool answered = false;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  // Runs when the last shared copy, held by the answer closures, is dropped.
  ~PendingReply() {
    if (!answered) send(ChannelRouter::encode_reply(tl::unexpected(std::string("No answer from native code"))));
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Builds a JavaScript string in the page's context and returns it as the value the page's
  // promise resolves with.
  void send(const std::string& text) {
    answered = true;
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

}  // namespace

MainWindow::MainWindow(GtkApplication* app, const MainWindowOptions& options, const ChannelRouter& router,
                       BlobStore& blobs)
    : router_(router), blobs_(blobs) {
  // Local storage, IndexedDB and caches live in the application data
  // directory so they survive restarts and stay with the rest of the data.
  const auto web_data = options.data_dir / "webview" / "data";
  const auto web_cache = options.data_dir / "webview" / "cache";
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  // The context is built on this data manager, so all of the view's storage goes to the two
  // directories above.
  context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));

  // The handler gets a raw this with no destroy notify.
  webkit_web_context_register_uri_scheme(context_.get(), std::string(kAppScheme).c_str(), &on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  // Secure lets the app origin count as a secure context. CORS-enabled lets its pages make
  // cross-origin requests under the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&on_automation_started), this);
  }

  // Created before the view, which takes its content manager at construction.
  content_manager_.reset(webkit_user_content_manager_new());
  // The page recognises the desktop host by this flag, set before any of
  // its own scripts run.
  WebKitUserScript* marker = webkit_user_script_new(
      "window.__JOTTERBOX_DESKTOP__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_.get(), marker);
  webkit_user_script_unref(marker);
  // With a reply, the page's postMessage returns a promise that the handler must settle. A null
  // world name means the page's default world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(), kMessageHandlerName,
                                                                          nullptr);
  // The id is kept so the destructor can disconnect before this object goes away.
  message_handler_ = g_signal_connect(content_manager_.get(),
                                      "script-message-with-reply-received::jb",
                                      G_CALLBACK(&on_script_message), this);

  // Developer tools and console-to-stdout turn on when JB_DEVTOOLS or JB_CONSOLE is set to any
  // value. File-URL access and windows opened by script stay off.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", g_getenv("JB_DEVTOOLS") != nullptr, "enable-write-console-messages-to-stdout",
      g_getenv("JB_CONSOLE") != nullptr, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "javascript-can-open-windows-automatically", FALSE, nullptr);

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                           "user-content-manager", content_manager_.get(), "settings", settings,
                                           "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                           nullptr));
  // The view keeps its own reference to the settings.
  g_object_unref(settings);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  // The minimum inner size is the web view's minimum size.
  gtk_widget_set_size_request(GTK_WIDGET(web_view_), kMinWidth, kMinHeight);

  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, kProductName);
  gtk_window_set_default_size(window_, kDefaultWidth, kDefaultHeight);
  gtk_window_set_resizable(window_, TRUE);
  gtk_window_set_decorated(window_, TRUE);
  gtk_window_set_deletable(window_, TRUE);
  gtk_widget_set_name(GTK_WIDGET(window_), "main");
  // The view is packed at the end and fills the box, so set_menu_bar's pack_start puts a menu bar
  // above it.
  layout_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_box_pack_end(layout_, GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));

  webkit_web_view_load_uri(web_view_, std::string(kEntryUrl).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

// Handlers that point at this object are disconnected first, so no late callback reaches a freed
// window. Destroying the window also destroys the view and the box it contains.
MainWindow::~MainWindow() {
  if (message_handler_ != 0) g_signal_handler_disconnect(content_manager_.get(), message_handler_);
  if (delete_handler_ != 0) g_signal_handler_disconnect(window_, delete_handler_);
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  g_signal_handlers_disconnect_by_data(web_view_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// Repeat calls do nothing once a handler id is stored.
void MainWindow::attach_close_handler() {
  if (delete_handler_ == 0) delete_handler_ = g_signal_connect(window_, "delete-event", G_CALLBACK(&on_delete), this);
}

void MainWindow::set_menu_bar(GtkWidget* menu_bar) {
  gtk_box_pack_start(layout_, menu_bar, FALSE, FALSE, 0);
  // Needed because the window was already shown in the constructor.
  gtk_widget_show_all(menu_bar);
}

void MainWindow::bring_forward() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

// The replace error handler turns invalid UTF-8 into U+FFFD rather than throwing. The __jbNative
// guard makes the call a no-op before the page has installed its dispatcher.
void MainWindow::emit(std::string_view channel, const Json& message) {
  const Json envelope = {{"channel", channel}, {"message", message}};
  // A JSON text is a JavaScript expression; U+2028/2029 are legal in string
  // literals since ES2019.
  const std::string script = "window.__jbNative && window.__jbNative.dispatch(" +
                             envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  // Emission errors are ignored: a page that is not loaded has no listeners.
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// Uses the view's current URI, which is null before the first load, so this returns false then.
bool MainWindow::is_app_page() const { return starts_with(webkit_web_view_get_uri(web_view_), app_prefix()); }

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Only our own view, and only the origin jotterbox-app://localhost.
  if (webkit_uri_scheme_request_get_web_view(request) != self->web_view_ ||
      !starts_with(webkit_uri_scheme_request_get_uri(request), app_prefix())) {
    return finish(request, error_response(403, "Forbidden"));
  }
  // Paths under the native prefix go to serve_native; every other path goes to serve_embedded.
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with(kNativePrefix)) {
    // Large bodies are for the app's own page only.
    if (!self->is_app_page()) return finish(request, error_response(403, "Forbidden"));
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    // Falls back to GET when WebKit reports no method.
    const std::string method = method_text != nullptr ? method_text : "GET";
    // The request is kept alive by the read until `done` runs.
    return read_body(request, [self, request, method, path](std::optional<Bytes> body) {
      // nullopt covers both a read error and a body over the limit, and both become 413.
      if (!body) return finish(request, error_response(413, "Payload Too Large"));
      finish(request, serve_native(method, path, std::move(*body), self->blobs_));
    });
  }
  finish(request, serve_embedded(path));
}

// Every copy of answer shares one PendingReply. The first call sends the reply and later calls are
// ignored. If no copy ever answers, the destructor sends an error. Returning TRUE tells WebKit the
// reply is taken care of.
gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const auto answer = [pending](ChannelResult result) {
    if (pending->answered) return;
    pending->send(ChannelRouter::encode_reply(result));
  };
  if (!self->is_app_page()) {
    answer(tl::unexpected(std::string("Refused: the sender is not the application's page")));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer(tl::unexpected(std::string("Malformed channel message: expected a JSON text")));
    return TRUE;
  }
  // The JSC copy is wiped and freed at once, and the std::string copy is wiped after dispatch
  // returns.
  char* text = jsc_value_to_string(value);
  std::string envelope(text);
  wipe_c_string(text);
  g_free(text);
  self->router_.dispatch(envelope, answer);
  wipe(envelope);
  return TRUE;
}

// Returning TRUE stops GTK's default handling, so the window survives hidden and bring_forward can
// show it again.
gboolean MainWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return TRUE;  // cancel the close
}

// Only navigation and new-window decisions are handled; the rest keep WebKit's default. Only a
// navigation into the app origin may go ahead. A clicked https link opens in the browser and the
// view stays put. A scripted redirect is cancelled and opens nothing. Every new-window request is
// cancelled, and its URI goes to open_externally.
gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && starts_with(uri, app_prefix())) return FALSE;
  // The window only ever shows the app; everything else opens in the
  // user's browser (web links only).
  if (webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_externally(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Names the session after the product. create-web-view hands WebDriver the existing view, so
// automation drives this window rather than a new one.
void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_create_web_view), data);
}

WebKitWebView* MainWindow::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<MainWindow*>(data)->web_view_;
}

}  // namespace jb::host::gtk
