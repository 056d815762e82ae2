// The dispatcher fed any command name and any arguments. Every request must get exactly one
// reply: compact JSON on success, one JSON string (the error text) on failure.
//
// Input: the command name, then optionally a line break and the arguments as JSON text (text
// that is not JSON goes in as raw bytes, as the bridge admits). The commands run for real, so
// they run in a private folder: any text holding "/" or ".." is turned away before dispatch,
// which keeps every path inside it, and the folder is laid out anew for every input.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "json/json.hpp"
#include "startup/command_table.hpp"
#include "startup/startup.hpp"
#include "support/fake_app.hpp"
#include "watch/watch.hpp"

namespace {

using namespace tolvik;
namespace fs = std::filesystem;

fs::path g_root;  // the private folder: work/ (the current folder) and data/

// A 1 × 1 PNG, so image commands have an input to decode.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same files before every input, so each one runs alone and a crash reproduces from it.
void lay_out() {
  std::error_code ec;
  const fs::path work = g_root / "work";
  ::chmod(work.c_str(), 0755);
  for (const auto& e : fs::directory_iterator(work, ec)) fs::remove_all(e.path(), ec);
  fs::remove_all(g_root / "data", ec);
  fs::create_directories(g_root / "data", ec);
  write_file(work / "a.txt", "alpha\n");
  write_file(work / "B.TXT", "beta\n");
  write_file(work / "c.png", std::string_view(reinterpret_cast<const char*>(kPng), sizeof kPng));
  fs::create_directories(work / "d", ec);
  write_file(work / "d" / "e.txt", "epsilon\n");
}

bool escapes(const json::Value& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return s.find('/') != std::string::npos || s.find("..") != std::string::npos;
  }
  if (v.is_object()) {
    for (const auto& [key, member] : v.items()) {
      if (key.find('/') != std::string::npos || escapes(member)) return true;
    }
  }
  if (v.is_array()) {
    for (const auto& e : v) {
      if (escapes(e)) return true;
    }
  }
  return false;
}

[[noreturn]] void fail(const char* what, std::string_view name, std::string_view reply) {
  std::fprintf(stderr, "%s: command %.*s replied %.*s\n", what, static_cast<int>(name.size()),
               name.data(), static_cast<int>(reply.size()), reply.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/tolvik-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  g_root = tmpl;
  fs::create_directories(g_root / "work");
  fs::current_path(g_root / "work");
  ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  ::setenv("HOME", g_root.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);  // autostart entries land here
  ::setenv("PATH", (g_root / "no-programs").c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view name = input.substr(0, newline);
  if (name.find('/') != std::string_view::npos) return -1;

  commands::Payload payload{json::Value::object()};
  if (newline != std::string_view::npos) {
    std::string_view args_text = input.substr(newline + 1);
    auto parsed = json::parse(args_text);
    if (parsed) {
      if (escapes(*parsed)) return -1;
      payload = std::move(*parsed);
    } else {
      if (args_text.find('/') != std::string_view::npos) return -1;
      payload = commands::RawBytes{{args_text.begin(), args_text.end()}};
    }
  }

  lay_out();
  commands::StateRegistry registry;
  startup::register_states(registry);
  testing::FakeApp app(registry);
  auto reply = commands::dispatch(startup::command_table(), name, payload, app);
  auto value = json::parse(reply.json);
  if (!value) fail("reply is not JSON", name, reply.json);
  if (!reply.ok && !value->is_string()) fail("error reply is not one text", name, reply.json);
  if (!json::is_utf8(reply.json)) fail("reply is not UTF-8", name, reply.json);

  // Watchers started by this input end with it.
  std::vector<std::string> ids;
  {
    auto state = app.state<watch::SchedulerState>().lock();
    for (const auto& w : state->watchers) ids.push_back(w.id);
  }
  for (const auto& id : ids)
    (void)commands::dispatch(startup::command_table(), "stop_watcher",
                             commands::Payload(json::Value{{"id", id}}), app);
  return 0;
}
