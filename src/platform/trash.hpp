// The desktop's trash, where a file the program replaces is kept so that the user (from the file
// manager) or an undo can bring it back; and the in-place replacement that puts it there.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/file_identity.hpp"

namespace tolvik::platform {

// A file in the trash: where it stands and the record that names its old place.
struct TrashedFile {
  std::string path;
  std::string info_path;  // empty where the system keeps no record apart
};

// Moves the entry at `path` itself (a link is not followed) into the trash of its own volume,
// never copying: the user's trash when the file is on the home volume, else one at the top of
// the file's volume. The system's error, or a description, when no trash can be used there.
[[nodiscard]] std::expected<TrashedFile, IoError> move_to_trash(const std::string& path);

// Moves a trashed file back to `to` without replacing anything there, and drops its record.
[[nodiscard]] std::expected<void, IoError> restore_from_trash(const TrashedFile& file,
                                                              const std::string& to);

// Where a replacement stopped.
enum class ReplaceStage {
  ReadOnly,  // the file is read-only and was not replaced
  Trash,     // the original could not be put in the trash; nothing changed
  Write,     // the new content could not be written or placed; the original is where it was
};
struct ReplaceError {
  ReplaceStage stage = ReplaceStage::Write;
  IoError error;
};

// What a replacement left: the new file as written and the original, in the trash.
struct Replacement {
  FileStamp written;
  TrashedFile original;
  FileId original_id;
};

// Writes `content` in place of the file at `path`: a new file with the old one's mode, owner
// (where permitted) and extended attributes (where possible) takes its name, and the old one goes
// to the trash. On failure the file at `path` is the original, untouched.
[[nodiscard]] std::expected<Replacement, ReplaceError> replace_keeping_original(
    const std::string& path, std::string_view content);

}  // namespace tolvik::platform
