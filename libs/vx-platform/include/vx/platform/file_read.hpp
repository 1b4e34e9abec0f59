#pragma once
// Reading a small file whole: the key file, the recovery file, markers,
// journals and stored blobs. A failure is a value naming the file's role and
// the system's reason, never an exception: a folder or a disk fault where a
// file should be must not end the program. Every read has a size bound, so a
// damaged or planted file is refused instead of read into memory. Stateless;
// safe from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vx/platform/unique_fd.hpp"

namespace vx::platform {

// Opens the file at `path` (a link followed) for reading, only when it is a
// regular file: its type is looked at before the open, so a FIFO, a socket or
// a device is never opened (EINVAL; EISDIR for a folder), and one put in the
// file's place between the look and the open is refused the same way. The
// errno value otherwise (ENOENT when absent). Every reader of a file someone
// chose opens it through here.
std::expected<UniqueFd, int> open_regular_file(const std::filesystem::path& path);

struct FileReadError {
  std::string role;  // what the file is to its caller ("key file"), for messages
  int code = 0;      // errno value: ENOENT when absent, EISDIR for a folder, EFBIG past the bound
};

// "<role> could not be read: <reason>", for logs and the key-store state.
std::string file_read_error_text(const FileReadError& e);

// The bytes of the regular file at `path`, opened as above; fails when it cannot be opened or
// read, is not a regular file, or holds more than `max_bytes` bytes.
std::expected<std::vector<std::uint8_t>, FileReadError> read_file_bytes(const std::filesystem::path& path,
                                                                        std::string_view role,
                                                                        std::size_t max_bytes);

// The same as text (the bytes unchanged, no encoding check).
std::expected<std::string, FileReadError> read_file_text(const std::filesystem::path& path, std::string_view role,
                                                         std::size_t max_bytes);

}  // namespace vx::platform
