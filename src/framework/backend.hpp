// What the bridge and its services need of the native side: the UI thread, the page's script
// engine, native dialogs, the desktop's default handler and the application's exit. The GTK
// backend implements it; tests fake it.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvik::framework {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::string title;
  std::string default_path;  // the folder to start in; the home folder when empty
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  bool ok_cancel = false;  // a confirm box: OK and Cancel
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  virtual ~Backend() = default;

  // Runs `task` on the UI thread, after the tasks posted before it. Any thread.
  virtual void post(std::function<void()> task) = 0;
  // Runs a script in the page. UI thread.
  virtual void evaluate(std::string script) = 0;

  // Native dialogs, answered later on the UI thread: the chosen paths (empty: cancelled), the
  // chosen save path, whether OK was pressed.
  virtual void open_dialog(const OpenDialogOptions& options,
                           std::function<void(std::vector<std::string>)> done) = 0;
  virtual void save_dialog(const SaveDialogOptions& options,
                           std::function<void(std::optional<std::string>)> done) = 0;
  virtual void message_dialog(const MessageDialogOptions& options,
                              std::function<void(bool)> done) = 0;

  // Opens an address in the desktop's default handler (no shell).
  [[nodiscard]] virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;

  // Ends the event loop with `code`; restart starts the program anew once the loop has ended.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace tolvik::framework
