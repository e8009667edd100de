#pragma once
// Whole-file reads and replacements for the files the system keeps for the
// user (manifests, project skeletons): a reader that never blocks on a FIFO
// or reads a device without end, and a writer that never leaves half a file.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qorv::support {

struct FileError {
  int code = 0;      // errno, or 0 for a refusal of our own
  std::string text;  // the system's error text, or ours
};

// The whole content of a regular file of at most `max_bytes` bytes.
std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `content` to a new file beside the target and renames it over the
// target, so readers see the old file or the new one, never a mix. The
// target is what `path` names after following symbolic links (a manifest
// kept elsewhere behind a link stays there). An existing file keeps its
// permission bits and, where the process may set it, its owner; a new one
// gets 0666 less the umask. Anything but a regular file in the way is
// refused, not replaced.
std::expected<void, FileError> write_file_atomically(const std::filesystem::path& path, std::string_view content);

}  // namespace qorv::support
