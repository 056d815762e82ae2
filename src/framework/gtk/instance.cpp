#include "framework/gtk/instance.hpp"

#include <string_view>

#include "diagnostics/log.hpp"
#include "framework/gtk/internal.hpp"
#include "framework/instance.hpp"

namespace tolvik::framework::gtk {

namespace {

constexpr const char* kStartupKey = "desktop-startup-id";
constexpr int kReleaseTimeoutMs = 2000;

// A GApplication that carries the launch's startup id from a later start to the running
// program, which then ends the desktop's launch feedback and may take the focus the launch was
// given (GtkApplication does the same; the program is no GtkApplication, it runs its own loop).
struct TolvikInstance {
  GApplication parent_instance;
  GtkWindow* window;  // presented on activation; not owned
  gchar* startup_id;  // of the activation being delivered
};

struct TolvikInstanceClass {
  GApplicationClass parent_class;
};

G_DEFINE_TYPE(TolvikInstance, tolvik_instance, G_TYPE_APPLICATION)

TolvikInstance* instance_of(gpointer app) { return reinterpret_cast<TolvikInstance*>(app); }

void tolvik_instance_init(TolvikInstance*) {}

void instance_finalize(GObject* object) {
  g_free(instance_of(object)->startup_id);
  G_OBJECT_CLASS(tolvik_instance_parent_class)->finalize(object);
}

// The later start: its startup id goes along with the activation.
void instance_add_platform_data(GApplication* app, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(tolvik_instance_parent_class)->add_platform_data(app, builder);
  const gchar* id = g_getenv("DESKTOP_STARTUP_ID");
  if (!id || !*id) id = g_getenv("XDG_ACTIVATION_TOKEN");
  if (id && *id) g_variant_builder_add(builder, "{sv}", kStartupKey, g_variant_new_string(id));
}

// The running program, before the activation: the startup id it came with.
void instance_before_emit(GApplication* app, GVariant* platform_data) {
  G_APPLICATION_CLASS(tolvik_instance_parent_class)->before_emit(app, platform_data);
  auto* self = instance_of(app);
  g_clear_pointer(&self->startup_id, g_free);
  g_variant_lookup(platform_data, kStartupKey, "s", &self->startup_id);
}

// Shown, raised and focused, as the tray's "show" item does.
void instance_activate(GApplication* app) {
  auto* self = instance_of(app);
  if (!self->window) return;
  if (self->startup_id) gtk_window_set_startup_id(self->window, self->startup_id);
  gtk_widget_show(GTK_WIDGET(self->window));
  gtk_window_present(self->window);
}

void tolvik_instance_class_init(TolvikInstanceClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = instance_finalize;
  auto* app = G_APPLICATION_CLASS(klass);
  app->add_platform_data = instance_add_platform_data;
  app->before_emit = instance_before_emit;
  app->activate = instance_activate;
}

std::string alone(const std::string& reason) {
  return "running alone: " + reason + "; a second start on this data folder will not find this one";
}

class HandedOverApp final : public App {
 public:
  HandedOverApp(Builder::Parts parts, Context context)
      : App(*parts.registry), parts_(std::move(parts)), context_(std::move(context)) {}

  const Context& context() const override { return context_; }
  Window* window(std::string_view) override { return nullptr; }
  std::expected<void, std::string> build_tray(const TrayOptions&, TrayIconEventHandler) override {
    return std::unexpected(std::string("the program runs in another process"));
  }
  void on_menu_event(MenuEventHandler) override {}
  void exit(int) override {}
  int run(RunEventHandler) override { return 0; }
  void emit(std::string_view, const nlohmann::json&) override {}

 private:
  Builder::Parts parts_;  // owns the registry the handle refers to
  Context context_;
};

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier,
                                                      const std::string& key) {
  std::unique_ptr<SingleInstance> guard(new SingleInstance);
  if (key.empty()) return guard;
  GError* error = nullptr;
  // GApplication itself runs as a non-unique program, silently, when there is no bus.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    guard->warning_ = alone("no session bus (" + error_text(error) + ")");
    return guard;
  }
  g_object_unref(bus);
  std::string id = instance_id(identifier, key);
  auto* app = G_APPLICATION(g_object_new(tolvik_instance_get_type(), "application-id", id.c_str(),
                                         "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
  if (!g_application_register(app, nullptr, &error)) {
    guard->warning_ = alone("the session bus refused " + id + " (" + error_text(error) + ")");
    g_object_unref(app);
    return guard;
  }
  guard->app_ = app;
  if (g_application_get_is_remote(app)) {
    g_application_activate(app);
    // The activation is a message without a reply: it must have left before the process ends.
    g_dbus_connection_flush_sync(g_application_get_dbus_connection(app), nullptr, nullptr);
    guard->handed_over_ = true;
  }
  return guard;
}

SingleInstance::~SingleInstance() {
  if (!app_) return;
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  if (bus && !handed_over_) {
    // GApplication releases the name without waiting; a restart's new process may ask for it
    // before the bus has seen that.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_application_get_application_id(app_)), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kReleaseTimeoutMs, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  instance_of(app_)->window = nullptr;
  g_object_unref(app_);
}

void SingleInstance::log_warning() const {
  if (!warning_.empty()) diagnostics::log(diagnostics::Level::Warn, kTarget, warning_);
}

void SingleInstance::present_on_activate(GtkWindow* window) {
  if (app_ && !handed_over_) instance_of(app_)->window = window;
}

std::unique_ptr<App> handed_over_app(Builder::Parts parts, Context context) {
  return std::make_unique<HandedOverApp>(std::move(parts), std::move(context));
}

}  // namespace tolvik::framework::gtk
