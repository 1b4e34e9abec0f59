/*
 * Opens files only if they are regular ones and reads them whole up to a size limit. The public
 * readers go through read_whole, which opens with open_regular_file and hands the descriptor to
 * read_open; read_open_file_text starts from a descriptor the caller already has. Failures travel
 * as errno values, to which read_whole adds the caller's role for the message.
 */
#include "vx/platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "vx/platform/unique_fd.hpp"

namespace vx::platform {

namespace {

// Reads into any contiguous byte container with resize().
template <class Bytes>
std::expected<Bytes, int> read_open(int fd, std::size_t max_bytes) {
  auto failed = [](int code) { return std::unexpected(code); };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(errno);
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > max_bytes) return failed(EFBIG);

  // One byte more than the bound is asked for, so a file that grew since
  // fstat is still caught past its bound.
  Bytes out;
  // With 10 bytes and a limit of 100 the buffer gets 11, so the spare byte lets the next read
  // report end of file without growing. A file that reports size 0 but has content also works: the
  // buffer grows from 1 to 2 to 4.
  out.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got > max_bytes) return failed(EFBIG);
      // Growth stops at one byte past the limit. With a limit of 100, filling all 101 bytes proves
      // the file too large.
      out.resize(std::min(out.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return failed(EFBIG);
  out.resize(got);
  return out;
}

template <class Bytes>
std::expected<Bytes, FileReadError> read_whole(const std::filesystem::path& path, std::string_view role,
                                               std::size_t max_bytes, LinkRule links) {
  auto failed = [&](int code) { return std::unexpected(FileReadError{std::string(role), code}); };
  auto opened = open_regular_file(path, links);
  if (!opened) return failed(opened.error());
  auto read = read_open<Bytes>(opened->get(), max_bytes);
  if (!read) return failed(read.error());
  return std::move(*read);
}

// ELOOP for a link is also what open() gives under O_NOFOLLOW, so both ways of meeting a link
// report the same code.
int not_regular_code(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  return S_ISLNK(mode) ? ELOOP : EINVAL;
}

}  // namespace

std::expected<UniqueFd, int> open_regular_file(const std::filesystem::path& path, LinkRule links) {
  const bool follow = links == LinkRule::Follow;
  struct stat looked {};
  // The kind is checked before opening, because opening a device or FIFO can itself have effects.
  if ((follow ? ::stat(path.c_str(), &looked) : ::lstat(path.c_str(), &looked)) != 0) return std::unexpected(errno);
  if (!S_ISREG(looked.st_mode)) return std::unexpected(not_regular_code(looked.st_mode));
  // Non-blocking and without a terminal, so that whatever replaced the file
  // since the look cannot hold the caller in open() or become its terminal;
  // it is refused below.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!fd.ok()) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_code(st.st_mode));
  // Another regular file may have taken the name between the look and the open; device and inode
  // numbers show whether it is still the same one.
  if (st.st_dev != looked.st_dev || st.st_ino != looked.st_ino) return std::unexpected(EINVAL);
  // O_NONBLOCK was wanted for the open alone, so the caller gets a descriptor in ordinary blocking
  // mode.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return fd;
}

// The file may not exist yet, so its kind is checked only after the open. flags are added to the
// fixed ones, and mode matters only when the file is created.
std::expected<UniqueFd, int> open_own_file_for_writing(const std::filesystem::path& path, int flags, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | flags,
                     static_cast<mode_t>(mode)));
  // A FIFO nobody reads refuses a non-blocking writer.
  if (!fd.ok()) return std::unexpected(errno == ENXIO ? EINVAL : errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular_code(st.st_mode));
  const int now = ::fcntl(fd.get(), F_GETFL);
  if (now < 0 || ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return fd;
}

std::string file_read_error_text(const FileReadError& e) {
  return e.role + " could not be read: " + std::generic_category().message(e.code);
}

std::expected<std::vector<std::uint8_t>, FileReadError> read_file_bytes(const std::filesystem::path& path,
                                                                        std::string_view role,
                                                                        std::size_t max_bytes, LinkRule links) {
  return read_whole<std::vector<std::uint8_t>>(path, role, max_bytes, links);
}

std::expected<std::string, FileReadError> read_file_text(const std::filesystem::path& path, std::string_view role,
                                                         std::size_t max_bytes, LinkRule links) {
  return read_whole<std::string>(path, role, max_bytes, links);
}

// Reads from the descriptor's current offset and leaves it open for the caller.
std::expected<std::string, int> read_open_file_text(int fd, std::size_t max_bytes) {
  return read_open<std::string>(fd, max_bytes);
}

}  // namespace vx::platform
