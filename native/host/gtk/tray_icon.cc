/*
 * Builds the tray menu from tray::tray_menu(), hands it to an AppIndicator whose icon is looked up
 * in `icon_dir`, and keeps both objects until the TrayIcon is destroyed. Each labelled item's
 * "activate" signal carries a heap ItemContext and forwards to tray::handle_tray_menu_event. The
 * menu is built before the indicator. If the indicator cannot be created, the early return
 * destroys the half-built icon, and its destructor releases the menu.
 */
#include "native/host/gtk/tray_icon.h"

#include <libayatana-appindicator/app-indicator.h>

#include "native/host/tray.h"

namespace jb::host::gtk {
namespace {

// Per-item data for on_activate. Each one belongs to its signal connection and is deleted by that
// connection's destroy notify.
struct ItemContext {
  App* app;
  std::string id;
};

// Reads the context attached when the item was connected, and passes the item's id to the host's
// tray handler.
void on_activate(GtkMenuItem*, gpointer data) {
  const auto& context = *static_cast<ItemContext*>(data);
  tray::handle_tray_menu_event(*context.app, context.id);
}

}  // namespace

tl::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(App& app, const std::filesystem::path& icon_dir) {
  std::unique_ptr<TrayIcon> icon(new TrayIcon());
  GtkWidget* menu = gtk_menu_new();
  // gtk_menu_new returns a floating reference. Sinking it gives TrayIcon a reference of its own,
  // which the g_object_unref in the destructor balances.
  g_object_ref_sink(menu);
  icon->menu_ = menu;
  GtkWidget* open_item = nullptr;
  for (const auto& item : tray::tray_menu()) {
    // An empty id marks a separator: it gets no label and no handler.
    if (item.id.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    // Only the item with id "open" becomes the middle-click target. Without such an item, no
    // secondary target is set.
    if (item.id == "open") open_item = widget;
    // The closure's destroy notify deletes the ItemContext when the handler is disconnected, so
    // each context lives exactly as long as its connection.
    g_signal_connect_data(widget, "activate", G_CALLBACK(&on_activate), new ItemContext{&app, item.id},
                          [](gpointer data, GClosure*) { delete static_cast<ItemContext*>(data); }, GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  // Shows every item up front, because the indicator displays the menu as it is.
  gtk_widget_show_all(menu);

  AppIndicator* indicator = app_indicator_new_with_path("jotter-box", "jotter-box", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                        icon_dir.c_str());
  if (indicator == nullptr) return tl::unexpected(std::string("the status-area indicator could not be created"));
  icon->indicator_ = indicator;
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // The middle click is the one click an indicator passes on; it does what
  // a left click on the icon does.
  if (open_item != nullptr) app_indicator_set_secondary_activate_target(indicator, open_item);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return icon;
}

// The indicator is released before the menu. The menu is destroyed and then its sunk reference is
// dropped, which needs both calls.
TrayIcon::~TrayIcon() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }
}

}  // namespace jb::host::gtk
