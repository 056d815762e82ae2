/*
 * Builds the Context from the embedded JSON configuration. It also answers two access questions:
 * whether a page address belongs to the program's own origin, and whether a window may call a
 * service command. parse_context reports any missing member or wrong type as an error text.
 * generate_context treats such an error as a broken build and aborts, and otherwise adds the
 * window icon.
 */
#include "framework/context.hpp"

#include "json/json.hpp"

#include <cstdio>
#include <cstdlib>
#include <expected>

#include <nlohmann/json.hpp>

namespace tolvik::framework {

bool PermissionSet::allows(std::string_view window, std::string_view service,
                           std::string_view command) const {
  // A window not in the set is refused every command. Example: allows("main", "fs", "read") needs
  // "main" among the windows and "fs|read" among the commands.
  if (!windows_.contains(window)) return false;
  std::string key(service);
  key += '|';
  key += command;
  return commands_.contains(key);
}

bool is_own_origin(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  uri.remove_prefix(kOrigin.size());
  return uri.empty() || uri.front() == '/';
}

std::expected<Context, std::string> parse_context(std::string_view manifest,
                                                  std::span<const embedded::Entry> files,
                                                  std::string_view script_hash) {
  // Without exceptions, invalid text is marked as discarded. The try block then catches members
  // missing at at() and type mismatches at get().
  auto doc = nlohmann::json::parse(manifest, nullptr, false);
  if (doc.is_discarded()) return std::unexpected(std::string("not valid JSON"));
  try {
    const auto& w = doc.at("window");
    WindowConfig window{w.at("label").get<std::string>(), w.at("url").get<std::string>(),
                        w.at("title").get<std::string>(), w.at("width").get<int>(),
                        w.at("height").get<int>(),        w.at("minWidth").get<int>(),
                        w.at("minHeight").get<int>(),     w.at("center").get<bool>(),
                        w.at("visible").get<bool>(),      w.at("focus").get<bool>(),
                        w.at("resizable").get<bool>(),    w.at("fileDrop").get<bool>()};

    std::string csp;
    // Each directive is an array of words joined by spaces, and directives are joined by "; ".
    // Example: [["default-src","'self'"],["img-src","data:"]] gives "default-src 'self'; img-src
    // data:".
    for (const auto& directive : doc.at("security").at("csp")) {
      if (!csp.empty()) csp += "; ";
      bool first = true;
      for (const auto& part : directive) {
        if (!first) csp += ' ';
        csp += part.get<std::string>();
        first = false;
      }
    }

    const auto& p = doc.at("permissions");
    std::set<std::string, std::less<>> windows;
    for (const auto& w : p.at("windows")) windows.insert(w.get<std::string>());
    std::set<std::string, std::less<>> commands;
    for (const auto& [service, names] : p.at("allow").items()) {
      // Each service's command names become "service|name" keys, the form allows() looks up.
      for (const auto& name : names) commands.insert(service + "|" + name.get<std::string>());
    }

    // The asset table gets the full header with script-src added, while csp keeps only the
    // directives. The icon is left empty for generate_context to fill in.
    return Context{doc.at("productName").get<std::string>(),
                   doc.at("version").get<std::string>(),
                   doc.at("identifier").get<std::string>(),
                   doc.at("description").get<std::string>(),
                   doc.at("packageName").get<std::string>(),
                   std::move(window),
                   csp,
                   PermissionSet(std::move(windows), std::move(commands)),
                   AssetTable(files, page_policy(csp, script_hash)),
                   {}};
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Context generate_context(std::span<const embedded::Entry> files, std::string_view script_hash) {
  auto context = parse_context(embedded::manifest_json(), files, script_hash);
  if (!context) {
    std::fprintf(stderr, "the embedded application configuration is broken: %s\n",
                 context.error().c_str());
    std::abort();
  }
  // Only generate_context sets the icon, so a context taken straight from parse_context has none.
  context->default_window_icon = embedded::window_icon_png();
  return std::move(*context);
}

Context create_context(std::span<const embedded::Entry> files, std::string_view script_hash) {
  return generate_context(files, script_hash);
}

}  // namespace tolvik::framework
