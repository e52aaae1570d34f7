/*
 * Turns menu::application_menu() into a GTK menu bar. Each submenu becomes a top-level item whose
 * entries share one accelerator group, which is then added to the window. Each entry carries a
 * heap ItemContext, freed with its signal connection. Activation sends custom entries to
 * menu::handle_menu_event, closes the window for kCloseWindow, and runs WebKit editing commands
 * for the other standard entries. If an accelerator is rejected, the partial bar and the group are
 * released and an error is returned.
 */
#include "native/host/gtk/menu_bar.h"

#include <string_view>

#include "native/host/menu.h"

namespace jb::host::gtk {
namespace {

// One per menu item. app, window and web_view are borrowed; only id is owned.
struct ItemContext {
  App* app;
  GtkWindow* window;
  WebKitWebView* web_view;
  std::string id;
  menu::Standard standard;
};

// "CmdOrCtrl+Shift+X" → GTK accelerator "<Control><Shift>X". Command maps to
// Control on this platform.
std::string gtk_accelerator(std::string_view accelerator) {
  // Tracing "CmdOrCtrl+Shift+X": "CmdOrCtrl" gives <Control>, "Shift" gives <Shift>, and the last
  // token "X" is appended as it is. Unrecognised modifier names are dropped without notice, so
  // "Super+K" becomes "K".
  std::string out;
  std::size_t start = 0;
  for (;;) {
    // Searching from start+1 keeps a "+" that opens a token inside it, so in "Ctrl++" the key is
    // "+".
    const auto plus = accelerator.find('+', start + 1);  // a lone "+" key would be the last token
    const std::string_view token =
        accelerator.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (plus == std::string_view::npos) {
      // GTK names these two keys rather than taking the characters; other keys pass through
      // unchanged.
      if (token == ",") out += "comma";
      else if (token == "\\") out += "backslash";
      else out += token;
      return out;
    }
    if (token == "CmdOrCtrl" || token == "Ctrl" || token == "Cmd") out += "<Control>";
    else if (token == "Shift") out += "<Shift>";
    else if (token == "Alt") out += "<Alt>";
    start = plus + 1;
  }
}

// Underscores mark mnemonics. The empty string for kNone and kSeparator is never used, since
// separators are skipped and custom items use their own label.
const char* standard_label(menu::Standard standard) {
  switch (standard) {
    case menu::Standard::kCloseWindow: return "Close Window";
    case menu::Standard::kUndo: return "_Undo";
    case menu::Standard::kRedo: return "_Redo";
    case menu::Standard::kCut: return "Cu_t";
    case menu::Standard::kCopy: return "_Copy";
    case menu::Standard::kPaste: return "_Paste";
    case menu::Standard::kSelectAll: return "Select _All";
    case menu::Standard::kNone:
    case menu::Standard::kSeparator: break;
  }
  return "";
}

// The platform's usual shortcuts for its predefined commands.
const char* standard_accelerator(menu::Standard standard) {
  // The caller asks only for standard, non-separator items, so the null result never reaches its
  // std::string.
  switch (standard) {
    case menu::Standard::kCloseWindow: return "<Control>w";
    case menu::Standard::kUndo: return "<Control>z";
    case menu::Standard::kRedo: return "<Control><Shift>z";
    case menu::Standard::kCut: return "<Control>x";
    case menu::Standard::kCopy: return "<Control>c";
    case menu::Standard::kPaste: return "<Control>v";
    case menu::Standard::kSelectAll: return "<Control>a";
    case menu::Standard::kNone:
    case menu::Standard::kSeparator: break;
  }
  return nullptr;
}

// No editing command exists for kCloseWindow, kNone or kSeparator, so the result is null.
const char* editing_command(menu::Standard standard) {
  switch (standard) {
    case menu::Standard::kUndo: return WEBKIT_EDITING_COMMAND_UNDO;
    case menu::Standard::kRedo: return WEBKIT_EDITING_COMMAND_REDO;
    case menu::Standard::kCut: return WEBKIT_EDITING_COMMAND_CUT;
    case menu::Standard::kCopy: return WEBKIT_EDITING_COMMAND_COPY;
    case menu::Standard::kPaste: return WEBKIT_EDITING_COMMAND_PASTE;
    case menu::Standard::kSelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

void on_activate(GtkMenuItem*, gpointer data) {
  const auto& context = *static_cast<ItemContext*>(data);
  if (context.standard == menu::Standard::kNone) return menu::handle_menu_event(*context.app, context.id);
  // gtk_window_close goes through delete-event like the title-bar button, so a delete handler on
  // the window still applies.
  if (context.standard == menu::Standard::kCloseWindow) return gtk_window_close(context.window);
  if (const char* command = editing_command(context.standard)) {
    webkit_web_view_execute_editing_command(context.web_view, command);
  }
}

}  // namespace

tl::expected<GtkWidget*, std::string> create_menu_bar(App& app, GtkWindow* window, WebKitWebView* web_view) {
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu::application_menu()) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const auto& item : submenu.items) {
      if (item.standard == menu::Standard::kSeparator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
        continue;
      }
      const bool standard = item.standard != menu::Standard::kNone;
      // Standard items get mnemonic labels, except Close Window, which is created with a plain
      // label.
      GtkWidget* widget = standard && item.standard != menu::Standard::kCloseWindow
                              ? gtk_menu_item_new_with_mnemonic(standard_label(item.standard))
                              : gtk_menu_item_new_with_label(standard ? standard_label(item.standard) : item.label.c_str());
      const std::string accelerator =
          standard ? standard_accelerator(item.standard) : item.accelerator.empty() ? "" : gtk_accelerator(item.accelerator);
      if (!accelerator.empty()) {
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
        // A key of 0 after parsing marks a string GTK could not read.
        if (key == 0) {
          // Sinking the floating reference lets the unref destroy the bar and the items built so
          // far, and their destroy notifies free each ItemContext.
          g_object_ref_sink(bar);
          g_object_unref(bar);
          g_object_unref(accelerators);
          return tl::unexpected("invalid accelerator " + accelerator);
        }
        gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
      }
      // Freed by the destroy notify when the handler is disconnected or the widget is finalized.
      auto* context = new ItemContext{&app, window, web_view, item.id, item.standard};
      g_signal_connect_data(widget, "activate", G_CALLBACK(&on_activate), context,
                            [](gpointer data, GClosure*) { delete static_cast<ItemContext*>(data); },
                            GConnectFlags{});
      gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  // Attached to the window so the shortcuts work while that window has focus.
  gtk_window_add_accel_group(window, accelerators);
  g_object_unref(accelerators);  // the window holds it now
  // The bar is still floating, so whatever container it is packed into takes ownership.
  return bar;
}

}  // namespace jb::host::gtk
