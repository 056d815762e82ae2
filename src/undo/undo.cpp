#include "undo/undo.hpp"

#include <array>
#include <chrono>
#include <ctime>
#include <random>

#include <fmt/format.h>

#include "platform/random.hpp"

namespace tolvik::undo {

std::string_view data_key(std::string_view operation) {
  if (operation == "rename") return "renames";
  if (operation == "image_process") return "processed";
  if (operation == "file_move") return "moves";
  return {};
}

json::Value make_data(std::string_view operation, const std::vector<UndoItem>& items) {
  json::Value list = json::Value::array();
  for (const auto& item : items) {
    list.push_back({{"original_path", item.original_path}, {"new_path", item.new_path}});
  }
  return json::Value{{std::string(data_key(operation)), std::move(list)}};
}

std::string new_uuid() {
  std::array<std::byte, 16> b{};
  if (!platform::random_bytes(b)) {
    // The system source does not fail in practice; fall back rather than abort.
    std::random_device rd;
    for (auto& x : b) x = static_cast<std::byte>(rd());
  }
  b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};
  b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", std::to_integer<unsigned>(b[i]));
  }
  return out;
}

namespace {

std::string utc_timestamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  if (!::gmtime_r(&now, &tm)) return "unknown";
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::string push_undo(commands::State<UndoState>& state, std::string operation, json::Value data) {
  UndoRecord record{new_uuid(), utc_timestamp(), std::move(operation), std::move(data)};
  std::string id = record.id;
  auto locked = state.lock();
  locked->records.push_back(std::move(record));
  if (locked->records.size() > kMaxRecords) locked->records.erase(locked->records.begin());
  return id;
}

}  // namespace tolvik::undo
