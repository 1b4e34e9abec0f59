#pragma once
// The files an import refuses before it stores anything, as a case table
// shared by the attachments' and the clinical images' tests, and a special
// file to refuse.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::app::testing {

struct RefusedFile {
  const char* what;
  std::filesystem::path path;
  const char* code;
};

// A socket's name at `path` (bound, then closed: the name stays), so a test
// has a special file of its own instead of pointing at a system path.
inline bool make_socket_file(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Each file sent alone by `send` is refused with its code as a validation failure.
template <class Send>
void expect_each_refused(const std::vector<RefusedFile>& cases, Send&& send) {
  for (const RefusedFile& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = send(c.path.string());
    EXPECT_EQ(a.code, c.code);
    EXPECT_EQ(a.message, std::string("validation failed: ") + c.code);
  }
}

}  // namespace vx::app::testing
