// Native dialogs: open and save through the desktop's file chooser, message boxes.
#include <optional>
#include <string>
#include <vector>

#include "framework/gtk/internal.hpp"
#include "platform/fs.hpp"

namespace tolvik::framework::gtk {

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A file dialog opens in the given folder, else in the home folder. GTK's own default is the
// recent-files list, where a typed path goes to a location entry that is never shown: nothing
// can be typed, and GTK asserts for every key.
void start_in(GtkFileChooser* chooser, const std::string& folder) {
  gtk_file_chooser_set_current_folder(chooser, folder.empty() ? g_get_home_dir() : folder.c_str());
}

// Once a dialog has closed, the window takes the keyboard back (no window has it otherwise).
void refocus(GtkWindow* parent) {
  if (parent) gtk_window_present(parent);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = files; it; it = it->next) {
    paths.push_back(platform::to_display(static_cast<char*>(it->data)));
    g_free(it->data);
  }
  g_slist_free(files);
  return paths;
}

std::optional<std::string> chosen_path(GtkFileChooser* chooser) {
  std::optional<std::string> path;
  if (char* name = gtk_file_chooser_get_filename(chooser)) {
    path = platform::to_display(name);
    g_free(name);
  }
  return path;
}

template <class T>
struct ChooserClosure {
  std::function<void(T)> done;
  GtkWindow* parent;
  T (*answer)(GtkFileChooser*);
};

template <class T>
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer p) {
  auto* c = static_cast<ChooserClosure<T>*>(p);
  T value = response == GTK_RESPONSE_ACCEPT ? c->answer(GTK_FILE_CHOOSER(dialog)) : T{};
  refocus(c->parent);
  c->done(std::move(value));
  delete c;
  g_object_unref(dialog);
}

// Shows a file chooser; once it closes, `done` gets what was chosen (`answer`), or nothing.
template <class T>
void show_chooser(GtkFileChooserNative* chooser, GtkWindow* parent, std::function<void(T)> done,
                  T (*answer)(GtkFileChooser*)) {
  auto* closure = new ChooserClosure<T>{std::move(done), parent, answer};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response<T>), closure);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void open_dialog(GtkWindow* parent, const OpenDialogOptions& options,
                 std::function<void(std::vector<std::string>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.multiple);
  start_in(GTK_FILE_CHOOSER(chooser), options.default_path);
  add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
  show_chooser(chooser, parent, std::move(done), chosen_paths);
}

void save_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                 std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // A proposed file: its folder to start in and its name in the name field.
  if (g_path_is_absolute(options.default_path.c_str())) {
    gchar* folder = g_path_get_dirname(options.default_path.c_str());
    gchar* name = g_path_get_basename(options.default_path.c_str());
    start_in(GTK_FILE_CHOOSER(chooser), folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name);
    g_free(folder);
    g_free(name);
  } else {
    start_in(GTK_FILE_CHOOSER(chooser), "");
    if (!options.default_path.empty()) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), options.default_path.c_str());
    }
  }
  add_filters(GTK_FILE_CHOOSER(chooser), options.filters);
  show_chooser(chooser, parent, std::move(done), chosen_path);
}

void message_dialog(GtkWindow* parent, const std::string& default_title,
                    const MessageDialogOptions& options, std::function<void(bool)> done) {
  GtkMessageType type = options.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : options.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, GTK_DIALOG_DESTROY_WITH_PARENT, type,
      options.ok_cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       options.title.empty() ? default_title.c_str() : options.title.c_str());
  // The answer arrives through the "response" signal; the closure lives until then.
  auto* closure = new std::function<void(bool)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer p) {
                     auto* done = static_cast<std::function<void(bool)>*>(p);
                     (*done)(response == GTK_RESPONSE_OK);
                     delete done;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   closure);
  gtk_widget_show(dialog);
}

}  // namespace tolvik::framework::gtk
