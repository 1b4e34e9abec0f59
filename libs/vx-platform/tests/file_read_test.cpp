#include "vx/platform/file_read.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>

#include "fifo_watch.hpp"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;

class FileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vx-file-read-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

fs::path write_at(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

TEST_F(FileRead, GivesTheWholeFileOrTheReasonWithItsRole) {
  // Read with a bound of 8 bytes.
  struct Case {
    std::string name;
    std::function<fs::path(const fs::path& dir)> make;
    std::variant<std::string, int> result;  // the contents, or the errno of the failure
  };
  const std::vector<Case> cases = {
      {"a file within the bound", [](const fs::path& d) { return write_at(d / "a", std::string("ab\0cd", 5)); },
       std::string("ab\0cd", 5)},
      {"exactly at the bound", [](const fs::path& d) { return write_at(d / "b", "12345678"); }, std::string("12345678")},
      {"an empty file", [](const fs::path& d) { return write_at(d / "c", ""); }, std::string()},
      {"one byte past the bound", [](const fs::path& d) { return write_at(d / "d", "123456789"); }, EFBIG},
      {"absent", [](const fs::path& d) { return d / "none"; }, ENOENT},
      {"a folder in its place",
       [](const fs::path& d) {
         fs::create_directory(d / "e");
         return d / "e";
       },
       EISDIR},
      {"under a file instead of a folder", [](const fs::path& d) { return write_at(d / "f", "x") / "g"; }, ENOTDIR},
      {"a FIFO in its place, refused without waiting for a writer",
       [](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "h").c_str(), 0600), 0);
         return d / "h";
       },
       EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = c.make(dir_);
    auto text = read_file_text(p, "key file", 8);
    auto bytes = read_file_bytes(p, "key file", 8);
    if (const auto* contents = std::get_if<std::string>(&c.result)) {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, *contents);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *contents);
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error().code, std::get<int>(c.result));
      EXPECT_EQ(text.error().role, "key file");
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().code, std::get<int>(c.result));
    }
  }
}

TEST_F(FileRead, AFileWithoutReadPermissionIsRefusedWithItsReason) {
  // Root reads any file whatever its mode; the case only exists unprivileged.
  if (::geteuid() == 0) GTEST_SKIP() << "running as root";
  const fs::path p = write_at(dir_ / "secret", "x");
  fs::permissions(p, fs::perms::none);
  auto text = read_file_text(p, "recovery file", 64);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, EACCES);
}

// What is no regular file is refused by its kind before any open: a FIFO's
// waiting writer never gets through, so nothing waits on its other end.
TEST_F(FileRead, OnlyARegularFileIsOpenedAndNoOtherKindIsOpenedAtAll) {
  testing::FifoWatch fifo(dir_ / "pipe");
  ASSERT_TRUE(fifo.made());
  const fs::path socket_path = dir_ / "socket";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const fs::path file = write_at(dir_ / "file", "abc");
  fs::create_symlink(file, dir_ / "link");
  fs::create_symlink(fifo.path(), dir_ / "link-to-pipe");
  struct Case {
    fs::path path;
    int code;  // 0: opened
  };
  for (const Case& c : {Case{file, 0}, Case{dir_ / "link", 0}, Case{fifo.path(), EINVAL}, Case{dir_ / "link-to-pipe", EINVAL},
                        Case{socket_path, EINVAL}, Case{"/dev/null", EINVAL}, Case{"/dev/zero", EINVAL},
                        Case{dir_, EISDIR}, Case{dir_ / "absent", ENOENT}}) {
    SCOPED_TRACE(c.path.string());
    auto fd = open_regular_file(c.path);
    if (c.code == 0) {
      ASSERT_TRUE(fd);
      char buf[4] = {};
      EXPECT_EQ(::read(fd->get(), buf, sizeof buf), 3);  // blocking reads again
    } else {
      ASSERT_FALSE(fd);
      EXPECT_EQ(fd.error(), c.code);
    }
    auto text = read_file_text(c.path, "picked file", 64);
    EXPECT_EQ(text ? 0 : text.error().code, c.code);
  }
  EXPECT_FALSE(fifo.opened_by_a_reader());
  ::close(sock);
}

TEST(FileReadError, TheTextNamesTheFileAndTheReason) {
  EXPECT_EQ(file_read_error_text({"key file", EISDIR}), "key file could not be read: Is a directory");
  EXPECT_EQ(file_read_error_text({"update marker", EFBIG}), "update marker could not be read: File too large");
}

}  // namespace
}  // namespace vx::platform
