/*
 * Keeps a bounded queue of diagnostic entries and renders them as plain text for export.
 */
#include "diagnostics/buffer.hpp"

#include "json/json.hpp"

namespace tolvik::diagnostics {

void DiagnosticBuffer::push(DiagnosticEntry entry) {
  if (capacity == 0) return;
  while (entries.size() >= capacity) entries.pop_front();
  entries.push_back(std::move(entry));
}

std::string export_diagnostics(const DiagnosticBuffer& buffer) {
  std::string out;
  for (const auto& e : buffer.entries) {
    out += "[" + e.timestamp + "] [" + e.level + "] " + e.message + "\n";
    if (e.detail) out += "  " + json::dump(*e.detail) + "\n";
  }
  return out;
}

}  // namespace tolvik::diagnostics
