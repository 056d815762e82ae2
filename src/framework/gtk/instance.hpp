// One program per data folder in the GTK backend: GApplication's single-instance registration
// on the session bus. The first start holds the name; a later start asks it to bring its window
// to the front and ends.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "framework/framework.hpp"

namespace tolvik::framework::gtk {

class SingleInstance {
 public:
  // Claims the name of `key` under `identifier`. Where no session bus answers or it refuses the
  // name, the program runs alone: the guard holds nothing, and log_warning says so. An empty key
  // claims nothing.
  [[nodiscard]] static std::unique_ptr<SingleInstance> claim(const std::string& identifier,
                                                             const std::string& key);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // Gives the name back at once (a restart's new process claims it next).
  ~SingleInstance();

  // A running program holds the name and has been asked to bring its window to the front.
  [[nodiscard]] bool handed_over() const { return handed_over_; }

  // The WARN line of a guard that holds nothing, once the log has started (the setup hook
  // starts it); nothing for a guard that holds its name.
  void log_warning() const;

  // From now on a later start shows, raises and focuses `window`.
  void present_on_activate(GtkWindow* window);

 private:
  SingleInstance() = default;
  GApplication* app_ = nullptr;
  bool handed_over_ = false;
  std::string warning_;
};

// What Builder::build returns to a start that handed over: no window, and `run` returns 0
// without calling the setup hook.
[[nodiscard]] std::unique_ptr<App> handed_over_app(Builder::Parts parts, Context context);

}  // namespace tolvik::framework::gtk
