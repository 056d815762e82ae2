// The diagnostics buffer: the latest diagnostic entries in memory (at most 200, the oldest
// dropped first), and their plain-text export.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "json/value.hpp"

namespace tolvik::diagnostics {

struct DiagnosticEntry {
  std::string timestamp;
  std::string level;
  std::string message;
  std::optional<json::Value> detail;
};

struct DiagnosticBuffer {
  std::deque<DiagnosticEntry> entries;
  std::size_t capacity = 200;

  // Appends `entry`, dropping the oldest one when `capacity` entries are held.
  void push(DiagnosticEntry entry);
};

// "[timestamp] [level] message\n" per entry, then "  " + the detail as compact JSON + "\n" when
// the entry has one.
[[nodiscard]] std::string export_diagnostics(const DiagnosticBuffer& buffer);

}  // namespace tolvik::diagnostics
