// The top-level window "main": its size, icon and close request.
#include <span>
#include <string>

#include "framework/gtk/internal.hpp"

namespace tolvik::framework::gtk {

namespace {

// Returns null for empty input, a missing PNG loader or bad data. Otherwise it returns a pixbuf
// with its own reference, which the caller must unref. The loader owns the pixbuf it hands out, so
// the pixbuf is referenced before the loader is released.
GdkPixbuf* pixbuf_of_png(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

// The window is built hidden; show_as_configured or show makes it visible. The minimum size is set
// through geometry hints, and the icon also becomes the default for windows created later.
MainWindow::MainWindow(const WindowConfig& config, std::span<const unsigned char> icon_png,
                       GtkWidget* content, WindowEventHandler on_event)
    : label_(config.label),
      widget_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      on_event_(std::move(on_event)) {
  GtkWindow* window = GTK_WINDOW(widget_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = pixbuf_of_png(icon_png)) {
    gtk_window_set_default_icon(icon);
    gtk_window_set_icon(window, icon);
    // The window keeps its own reference to the icon, so the local one is dropped.
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(widget_), content);
  g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete), this);
}

// destroy does nothing once called, so destroying the window before the destructor runs is
// allowed.
MainWindow::~MainWindow() { destroy(); }

std::expected<void, std::string> MainWindow::show() {
  gtk_widget_show(widget_);
  gtk_window_present(GTK_WINDOW(widget_));
  return {};
}

std::expected<void, std::string> MainWindow::hide() {
  gtk_widget_hide(widget_);
  return {};
}

std::expected<void, std::string> MainWindow::set_focus() {
  gtk_window_present(GTK_WINDOW(widget_));
  return {};
}

// A window configured as not visible stays hidden; focus only has an effect when it is shown.
void MainWindow::show_as_configured(const WindowConfig& config) {
  if (!config.visible) return;
  gtk_widget_show(widget_);
  if (config.focus) gtk_window_present(GTK_WINDOW(widget_));
}

// Clearing widget_ makes a second call do nothing.
void MainWindow::destroy() {
  if (!widget_) return;
  gtk_widget_destroy(widget_);
  widget_ = nullptr;
}

// The handler may set close_prevented. TRUE stops GTK from destroying the window. Without a
// handler, the close goes ahead.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  WindowEvent event{WindowEventKind::CloseRequested};
  if (window->on_event_) window->on_event_(*window, event);
  return event.close_prevented ? TRUE : FALSE;
}

}  // namespace tolvik::framework::gtk
