#pragma once
// The window "main": a GtkWindow holding the WebKit web view that shows the
// embedded web UI under the app scheme, with the channel transport wired to
// it. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "native/host/blob_store.h"
#include "native/host/channels.h"
#include "native/host/gtk/gobject_ptr.h"

namespace jb::host::gtk {

struct MainWindowOptions {
  bool automation = false;               // let WebKitWebDriver drive the web view
  std::filesystem::path data_dir;        // the web view keeps its storage below it
};

class MainWindow {
 public:
  // Creates the window (visible, focused) and starts loading the entry page.
  // `router` and `blobs` must outlive the window.
  MainWindow(GtkApplication* app, const MainWindowOptions& options, const ChannelRouter& router, BlobStore& blobs);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // From then on a close request hides the window instead of destroying it.
  void attach_close_handler();

  // Show, leave the minimised state, take keyboard focus (in this order).
  void bring_forward();

  // Sends {"channel", "message"} to the page's dispatcher. Lost when no page
  // is loaded.
  void emit(std::string_view channel, const Json& message);

  // Puts the application menu bar above the web view.
  void set_menu_bar(GtkWidget* menu_bar);

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession* session, gpointer self);

  bool is_app_page() const;

  const ChannelRouter& router_;
  BlobStore& blobs_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GtkWindow* window_ = nullptr;      // owned by GTK (the application's window list)
  WebKitWebView* web_view_ = nullptr;  // owned by window_
  GtkBox* layout_ = nullptr;           // owned by window_
  gulong delete_handler_ = 0;
  gulong message_handler_ = 0;
};

}  // namespace jb::host::gtk
