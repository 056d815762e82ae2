// The tray icon: Ayatana AppIndicator with its menu, its icon in a temporary folder.
#include <glib/gstdio.h>

#include <string>

#include "diagnostics/log.hpp"
#include "framework/gtk/internal.hpp"

namespace tolvik::framework::gtk {

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::build(const TrayOptions& options,
                                                                      ItemHandler on_item) {
  // Held by the unique_ptr from the start, so any early return below runs the destructor, which
  // removes a half-made folder and releases what was built.
  std::unique_ptr<TrayIcon> tray(new TrayIcon(options.id, std::move(on_item)));
  // The icon goes first because make_indicator needs both the folder in dir_ and the name in
  // icon_name_.
  if (auto ok = tray->write_icon(options.icon); !ok) return std::unexpected(ok.error());
  if (auto ok = tray->make_indicator(options); !ok) return std::unexpected(ok.error());
  // The menu needs the indicator that make_indicator just created; the status turns active only
  // once the menu is attached.
  tray->attach_menu(options);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

// Each member may still be null when build stopped early, so each release checks first.
TrayIcon::~TrayIcon() {
  remove_folder();
  if (indicator_) g_object_unref(indicator_);
  if (session_bus_) g_object_unref(session_bus_);
}

// The path is copied out of dir_ before g_free. The PNG is removed before the folder because
// g_rmdir only removes an empty folder. Nulling dir_ makes a second call do nothing. Example: id
// "demo" in "/tmp/tolvik-tray-ab12cd" removes "/tmp/tolvik-tray-ab12cd/tolvik-demo.png", then the
// folder.
void TrayIcon::remove_folder() {
  if (!dir_) return;
  std::string dir = dir_;
  g_remove((dir + "/" + icon_name_ + ".png").c_str());
  g_rmdir(dir.c_str());
  g_free(dir_);
  dir_ = nullptr;
}

// g_dir_make_tmp fills in the six X characters and creates the folder. If writing the PNG fails,
// dir_ stays set, so the destructor still removes the folder.
std::expected<void, std::string> TrayIcon::write_icon(std::span<const unsigned char> png) {
  GError* error = nullptr;
  dir_ = g_dir_make_tmp("tolvik-tray-XXXXXX", &error);
  if (!dir_) return std::unexpected(error_text(error));
  icon_name_ = "tolvik-" + id_;
  std::string icon_path = std::string(dir_) + "/" + icon_name_ + ".png";
  // The length is passed explicitly because the PNG bytes are binary and not NUL-terminated.
  if (!g_file_set_contents(icon_path.c_str(), reinterpret_cast<const gchar*>(png.data()),
                           static_cast<gssize>(png.size()), &error)) {
    return std::unexpected(error_text(error));
  }
  return {};
}

std::expected<void, std::string> TrayIcon::make_indicator(const TrayOptions& options) {
  // The indicator asks for the session bus on its own, asynchronously, and now and then builds its
  // proxy before that answer came (a NULL connection: the icon never registers). With the bus
  // connection made here first, its request is answered from the one the process already has.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    // Kept until the destructor so the process holds the connection. If the bus cannot be reached,
    // the indicator is still built.
    session_bus_ = bus;
  }
  // The indicator looks up the icon by name inside dir_, so this works only after write_icon has
  // succeeded.
  indicator_ = app_indicator_new_with_path(options.id.c_str(), icon_name_.c_str(),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir_);
  if (!indicator_) return std::unexpected(std::string("the tray icon cannot be built"));
  app_indicator_set_title(indicator_, options.tooltip.c_str());
  return {};
}

// Each item's id is stored on its widget and freed with it. The activate callback reads the id
// back and passes it to on_item_ through this TrayIcon, so the TrayIcon must outlive the menu.
void TrayIcon::attach_menu(const TrayOptions& options) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : options.menu) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    g_object_set_data_full(G_OBJECT(w), "tolvik-id", g_strdup(item.id.c_str()), g_free);
    // The unary + turns the captureless lambda into the plain function pointer that G_CALLBACK
    // casts.
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                       auto* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "tolvik-id"));
                       static_cast<TrayIcon*>(self)->on_item_(id);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    // The indicator's secondary activation triggers the item whose id matches activate_item; if
    // none matches, no target is set.
    if (item.id == options.activate_item) {
      app_indicator_set_secondary_activate_target(indicator_, w);
    }
  }
  // Items are shown before the menu is handed over; otherwise they stay hidden.
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // A disconnect only logs a warning; the icon object is kept as it is.
  g_signal_connect(indicator_, "connection-changed",
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer) {
                     if (!connected) {
                       diagnostics::log(diagnostics::Level::Warn, kTarget,
                                        "no tray host: the tray icon is not shown");
                     }
                   }),
                   nullptr);
}

}  // namespace tolvik::framework::gtk
