/*
 * Checks bounded whole-file reads and the opens that accept only regular files, using real nodes
 * made in a new folder under /tmp for each fixture test. Failures are compared as errno values,
 * and the role a caller passes in comes back in the error. Tables pair a path with its expected
 * code and run it through both the text and the byte reader, both link rules or both write modes.
 * The two tests on node kinds also look at the nodes afterwards, because a refusal has to leave
 * them unread, unwritten and in place.
 */
#include "vx/platform/file_read.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "planted_nodes.hpp"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;

class FileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vx-file-read-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // Removing entries needs write and search rights on the folder itself, so the owner's rights
    // are put back first. A file left at mode 0 inside does not get in the way of its removal.
    // With ec, neither call throws out of the teardown.
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before the path is returned. Returning the path lets a case create a file and build on its name
// in one expression, as in write_at(d / "f", "x") / "g".
fs::path write_at(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

TEST_F(FileRead, GivesTheWholeFileOrTheReasonWithItsRole) {
  // Read with a bound of 8 bytes.
  struct Case {
    std::string name;
    // Called at the case's own turn, after its trace is set, so a failed setup step is reported
    // under that case's name.
    std::function<fs::path(const fs::path& dir)> make;
    std::variant<std::string, int> result;  // the contents, or the errno of the failure
  };
  // The bound is inclusive: 8 bytes come back whole, while 9 fail with EFBIG and are not cut to 8.
  // The explicit length 5 keeps the zero byte in "ab\0cd"; built from the plain literal, the
  // string would end after "ab" and the case would prove nothing about binary content.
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
         // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
         // return a path.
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
  // Mode 0 denies the owner too, so an unprivileged open fails with EACCES.
  fs::permissions(p, fs::perms::none);
  auto text = read_file_text(p, "recovery file", 64);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().code, EACCES);
}

// What is no regular file is refused by its kind before any open: a FIFO's
// waiting writer never gets through, so nothing waits on its other end. A
// link is followed to what it names, or refused where the program expects
// its own file.
TEST_F(FileRead, OnlyARegularFileIsOpenedAndNoOtherKindIsOpenedAtAll) {
  testing::FifoWatch fifo(dir_ / "pipe");
  ASSERT_TRUE(fifo.made());
  const fs::path socket_path = dir_ / "socket";
  ASSERT_TRUE(testing::make_socket_file(socket_path));
  const fs::path file = write_at(dir_ / "file", "abc");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(file, dir_ / "link");
  fs::create_symlink(fifo.path(), dir_ / "link-to-pipe");
  fs::create_symlink(dir_ / "folder", dir_ / "link-to-folder");
  fs::create_symlink(dir_ / "absent", dir_ / "dangling");
  struct Case {
    fs::path path;
    int followed;  // the errno with LinkRule::Follow; 0: opened
    int refused;   // with LinkRule::Refuse
  };
  // The two columns differ only where the last name is a link. Follow judges the target, so a link
  // to a folder gives EISDIR and a dangling one ENOENT; Refuse judges the link itself and gives
  // ELOOP for both, whether or not a target exists.
  const Case cases[] = {
      {file, 0, 0},
      {dir_ / "link", 0, ELOOP},
      {fifo.path(), EINVAL, EINVAL},
      {dir_ / "link-to-pipe", EINVAL, ELOOP},
      {socket_path, EINVAL, EINVAL},
      {"/dev/null", EINVAL, EINVAL},
      {"/dev/zero", EINVAL, EINVAL},
      {dir_ / "folder", EISDIR, EISDIR},
      {dir_ / "link-to-folder", EISDIR, ELOOP},
      {dir_ / "dangling", ENOENT, ELOOP},
      {dir_ / "absent", ENOENT, ENOENT},
  };
  for (const Case& c : cases) {
    for (const LinkRule rule : {LinkRule::Follow, LinkRule::Refuse}) {
      SCOPED_TRACE(c.path.string() + (rule == LinkRule::Follow ? " followed" : " not followed"));
      const int code = rule == LinkRule::Follow ? c.followed : c.refused;
      auto fd = open_regular_file(c.path, rule);
      if (code == 0) {
        ASSERT_TRUE(fd);
        // One byte more than "abc" needs, so a longer file would read as 4 and not 3. Both paths
        // expected to open lead to this same file.
        char buf[4] = {};
        EXPECT_EQ(::read(fd->get(), buf, sizeof buf), 3);  // blocking reads again
        EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
      } else {
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.error(), code);
      }
      auto text = read_file_text(c.path, "picked file", 64, rule);
      EXPECT_EQ(text ? 0 : text.error().code, code);
    }
  }
  // Open events queue up in the watch, so this one check covers the eight attempts on the pipe:
  // its own name and the link to it, under both rules, by open and by read.
  EXPECT_FALSE(fifo.opened_by_a_reader());
  EXPECT_EQ(fs::symlink_status(fifo.path()).type(), fs::file_type::fifo);
}

// A file of the program's own under a fixed name is written only when it is
// a regular file or absent: no link is followed, and a FIFO (with nobody or
// somebody reading), a socket, a device or a folder there is refused at once
// and left as it was.
TEST_F(FileRead, AnOwnFileIsWrittenOnlyWhenItIsARegularFile) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir_ / "read-pipe").c_str(), 0600), 0);
  // Someone reads this one: a writer's open would get through.
  UniqueFd reader(::open((dir_ / "read-pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(testing::make_socket_file(dir_ / "socket"));
  const fs::path victim = write_at(dir_ / "victim", "keep");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(victim, dir_ / "link");
  fs::create_symlink(dir_ / "absent-target", dir_ / "dangling");
  write_at(dir_ / "file", "old");
  struct Case {
    fs::path path;
    int code;  // 0: written
  };
  // A plain non-blocking open for writing would fail with ENXIO on the pipe nobody reads and
  // succeed on the one with a reader. Both have to give EINVAL, so the outcome must not depend on
  // who is at the other end.
  const Case cases[] = {
      {dir_ / "file", 0},         {dir_ / "new", 0},          {dir_ / "pipe", EINVAL},  {dir_ / "read-pipe", EINVAL},
      {dir_ / "socket", EINVAL},  {"/dev/null", EINVAL},      {dir_ / "folder", EISDIR}, {dir_ / "link", ELOOP},
      {dir_ / "dangling", ELOOP}, {dir_ / "absent" / "x", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // The order decides the final text of "file": O_TRUNC replaces "old" with "new", then O_APPEND
    // makes it "newnew". The other way round it would end as "new". A refused path is tried twice,
    // so the second try also shows that the first changed nothing that matters to the answer.
    for (const int flags : {O_TRUNC, O_APPEND}) {
      auto fd = open_own_file_for_writing(c.path, flags, 0600);
      if (c.code == 0) {
        ASSERT_TRUE(fd);
        EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_EQ(::write(fd->get(), "new", 3), 3);
      } else {
        ASSERT_FALSE(fd);
        EXPECT_EQ(fd.error(), c.code);
      }
    }
  }
  EXPECT_EQ(read_file_text(dir_ / "file", "file", 64).value_or(""), "newnew");
  // Through a followed link, O_TRUNC would have emptied this file.
  EXPECT_EQ(read_file_text(victim, "file", 64).value_or(""), "keep");
  // Opening a dangling link with O_CREAT creates its target, so a target that is still absent
  // shows the link was not followed.
  EXPECT_FALSE(fs::exists(dir_ / "absent-target"));
  char none[4];
  // A non-blocking read of a FIFO gives 0 only when it is empty and no writer holds it. Data would
  // give a positive count, and a writer still open would give -1 with EAGAIN.
  EXPECT_EQ(::read(reader.get(), none, sizeof none), 0) << "nothing was written into the FIFO";
  EXPECT_EQ(fs::symlink_status(dir_ / "pipe").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::symlink_status(dir_ / "socket").type(), fs::file_type::socket);
}

// The reasons are worded as the C library words these codes in the C locale, so another locale or
// library could change the expected text.
TEST(FileReadError, TheTextNamesTheFileAndTheReason) {
  EXPECT_EQ(file_read_error_text({"key file", EISDIR}), "key file could not be read: Is a directory");
  EXPECT_EQ(file_read_error_text({"update marker", EFBIG}), "update marker could not be read: File too large");
}

}  // namespace
}  // namespace vx::platform
