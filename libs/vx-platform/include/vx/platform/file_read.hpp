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

// Whether the last part of a path may be a link. A path someone chose (in a
// dialog, a system file) is followed to what it names; where the program
// expects a file of its own (its working files, its notes, the backups it
// lists or prunes), a link there is refused, so no one who can put a node in
// such a folder makes the program read, keep or remove something else.
enum class LinkRule { Follow, Refuse };

// Opens the file at `path` for reading, only when it is a regular file: its
// type is looked at before the open, so a FIFO, a socket or a device is never
// opened (EINVAL; EISDIR for a folder; ELOOP for a link under
// LinkRule::Refuse), and one put in the file's place between the look and the
// open is refused the same way without the open waiting on it. The errno
// value otherwise (ENOENT when absent). The descriptor reads blocking. Every
// read of a file the program did not just make opens it through here.
std::expected<UniqueFd, int> open_regular_file(const std::filesystem::path& path, LinkRule links = LinkRule::Follow);

// Opens the file at `path` for writing, made with `mode` when absent (`flags`
// may add O_APPEND or O_TRUNC), where the program keeps a file of its own
// under a fixed name (its log, its crash notes, its markers): never through a
// link (ELOOP), and only a regular file (EINVAL; EISDIR for a folder), so a
// FIFO there neither holds the open until a reader comes nor takes what is
// written. The errno value otherwise. The descriptor writes blocking.
std::expected<UniqueFd, int> open_own_file_for_writing(const std::filesystem::path& path, int flags, unsigned mode);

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
                                                                        std::size_t max_bytes,
                                                                        LinkRule links = LinkRule::Follow);

// The same as text (the bytes unchanged, no encoding check).
std::expected<std::string, FileReadError> read_file_text(const std::filesystem::path& path, std::string_view role,
                                                         std::size_t max_bytes, LinkRule links = LinkRule::Follow);

// The rest of the file open as `fd` (a regular file, at its start when just
// opened), as text: the errno value when it cannot be read, EFBIG when it
// holds more than `max_bytes` bytes. For a file that must be read through
// the descriptor it was opened and locked with.
std::expected<std::string, int> read_open_file_text(int fd, std::size_t max_bytes);

}  // namespace vx::platform
