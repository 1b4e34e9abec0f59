/*
 * Checks the process-wide log through the files it leaves: the form of a line, the minimum level,
 * rotation, and what happens when the log cannot be opened. Each test calls init_log on a
 * temporary folder of its own, most with a fixed clock so that whole lines can be compared. The
 * log outlives the test that opened it, until the next init_log replaces it, so the clocks passed
 * in capture nothing. Rotation tests write files of a chosen length first and then open the log on
 * them, because the length found at opening decides when the next entry rotates.
 */
#include "vx/diag/log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "planted_nodes.hpp"
#include "temp_dir.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::diag {
namespace {

using testing::kNow;
using testing::lines_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

int log_file_count(const std::filesystem::path& dir) {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise; files with another extension are not
  // counted.
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".log";
  return n;
}

// Runs first in its process (ctest starts one process per test).
TEST(LogWriter, EntryBeforeInitIsDroppedAndCreatesNoFile) {
  TempDir dir;
  log_write(LogLevel::Error, "app", "too early");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
  ASSERT_TRUE(init_log(dir.path() / "logs", LogLevel::Info, [] { return kNow; }));
  // Opening creates an empty file. The entry written before it was dropped and not held back for
  // later.
  EXPECT_EQ(read_file(rotated_log_name(dir.path() / "logs", 0)), "");
}

TEST(LogWriter, LineFormat) {
  TempDir dir;
  // Neither "a" nor "logs" exists yet, so opening must create the whole path.
  ASSERT_TRUE(init_log(dir.path() / "a" / "logs", LogLevel::Info, [] { return kNow; }));
  log_write(LogLevel::Warn, "command", "code=not_found");
  log_write(LogLevel::Info, "app", "start version=1.4.2");
  log_write(LogLevel::Error, "panic", "explicit panic at x.cpp:12 thread=main");
  log_write(LogLevel::Info, "\xD9\x85\xD9\x86\xD9\x89", "name=\xD8\xB9\xD9\x84\xD9\x8A phone 0100123456 a@b.co");
  const std::string text = read_file(rotated_log_name(dir.path() / "a" / "logs", 0));
  EXPECT_EQ(text,
            "2024-03-05T10:15:30.123Z WARN  command code=not_found\n"
            "2024-03-05T10:15:30.123Z INFO  app start version=1.4.2\n"
            "2024-03-05T10:15:30.123Z ERROR panic explicit panic at x.cpp:12 thread=main\n"
            "2024-03-05T10:15:30.123Z INFO  ??? name=??? phone # <email>\n");
}

TEST(LogWriter, EveryLineHasTimestampAndLevelForm) {
  TempDir dir;
  ASSERT_TRUE(init_log(dir.path(), LogLevel::Info));  // the real clock
  log_write(LogLevel::Info, "app", "a");
  log_write(LogLevel::Warn, "update", "b");
  log_write(LogLevel::Error, "startup", "c d");
  // Four-letter levels are padded to five characters, so the target starts in the same column on
  // each line. The real clock is used here, so only the form can be checked.
  const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z (INFO |WARN |ERROR) [a-z_]+ .*)");
  const auto lines = lines_of(read_file(rotated_log_name(dir.path(), 0)));
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(LogWriter, MinimumLevelDropsLowerEntries) {
  TempDir dir;
  ASSERT_TRUE(init_log(dir.path(), LogLevel::Warn, [] { return kNow; }));
  log_write(LogLevel::Info, "app", "dropped");
  log_write(LogLevel::Warn, "app", "kept");
  log_write(LogLevel::Error, "app", "kept too");
  // The minimum itself is kept: Warn and Error are written, Info is not.
  EXPECT_EQ(lines_of(read_file(rotated_log_name(dir.path(), 0))).size(), 2u);
}

TEST(LogWriter, InitFailsWhenFolderCannotBeCreated) {
  TempDir dir;
  // A plain file in the middle of the path makes creating the folder fail.
  write_file(dir.path() / "file", "x");
  EXPECT_FALSE(init_log(dir.path() / "file" / "logs", LogLevel::Info));
}

// A node that is no file at the log's name gives no log, at once: a FIFO
// there would otherwise hold the start in its open until a reader came, and
// a link would have the log written wherever it points.
TEST(LogWriter, InitRefusesWhatIsNoFileAtTheLogsName) {
  for (const auto kind : vx::platform::testing::kPlantedKinds) {
    SCOPED_TRACE(vx::platform::testing::node_kind_name(kind));
    TempDir dir;
    const std::filesystem::path victim = dir.path() / "victim";
    write_file(victim, "keep");
    ASSERT_TRUE(vx::platform::testing::plant_node(kind, rotated_log_name(dir.path(), 0), victim));
    // The call must also return at once: on a FIFO, an open that waited would hang the test here.
    EXPECT_FALSE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
    log_write(LogLevel::Error, "app", "nowhere");
    // The planted node must be neither replaced nor removed, not by the failed opening and not by
    // the entry after it. symlink_status examines a link itself.
    EXPECT_EQ(std::filesystem::symlink_status(rotated_log_name(dir.path(), 0)).type(),
              vx::platform::testing::node_file_type(kind));
    // Catches a write that went through a link.
    EXPECT_EQ(read_file(victim), "keep");
  }
}

// A start whose log cannot be opened says so once on stderr, at once, and
// the next log that opens says it first; a later start says nothing more.
TEST(LogWriter, ALogThatCouldNotBeOpenedIsToldOnStderrAndInTheNextLog) {
  using vx::platform::testing::NodeKind;
  const std::pair<NodeKind, std::string> cases[] = {
      {NodeKind::Fifo, "something that is not a file (a FIFO, a socket or a device) stands at its name"},
      {NodeKind::Socket, "something that is not a file (a FIFO, a socket or a device) stands at its name"},
      {NodeKind::Link, "a link stands at its name"},
      {NodeKind::Folder, "a folder stands at its name"},
  };
  for (const auto& [kind, cause] : cases) {
    SCOPED_TRACE(vx::platform::testing::node_kind_name(kind));
    TempDir dir;
    const std::filesystem::path current = rotated_log_name(dir.path(), 0);
    ASSERT_TRUE(vx::platform::testing::plant_node(kind, current, dir.path() / "victim"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
    log_write(LogLevel::Error, "app", "nowhere");
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The whole text is compared, so the entry dropped in between must not add a second complaint.
    EXPECT_EQ(said, "quillora: the log " + current.string() + " could not be opened (" + cause +
                        "); this run keeps no log\n");

    // Frees the name, so that the next opening succeeds and can report the earlier failure.
    std::filesystem::remove(current);
    ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
    log_write(LogLevel::Info, "app", "next");
    const auto lines = lines_of(read_file(current));
    ASSERT_EQ(lines.size(), 2u);
    // The time in brackets is that of the failed start. It equals the entry's own time only
    // because both clocks are fixed.
    EXPECT_EQ(lines[0], "2024-03-05T10:15:30.123Z WARN  app the log could not be opened at an earlier start "
                        "(2024-03-05T10:15:30.123Z " + cause + "); that run kept no log");
    EXPECT_EQ(lines[1], "2024-03-05T10:15:30.123Z INFO  app next");
    ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
    // Still two lines: the report is given once and then forgotten. That also lets the next kind
    // in this loop start clean.
    EXPECT_EQ(lines_of(read_file(current)).size(), 2u);
  }
}

TEST(LogWriter, SecondInitReplacesTheLog) {
  TempDir first, second;
  ASSERT_TRUE(init_log(first.path(), LogLevel::Info, [] { return kNow; }));
  log_write(LogLevel::Info, "app", "one");
  ASSERT_TRUE(init_log(second.path(), LogLevel::Info, [] { return kNow; }));
  log_write(LogLevel::Info, "app", "two");
  // The second entry went only to the second log, and the first file keeps what it had.
  EXPECT_EQ(lines_of(read_file(rotated_log_name(first.path(), 0))).size(), 1u);
  EXPECT_EQ(read_file(rotated_log_name(second.path(), 0)), "2024-03-05T10:15:30.123Z INFO  app two\n");
}

// Line of target "t" and message "m": 24 + 1 + 5 + 1 + 1 + 1 + 1 + 1 bytes.
constexpr std::size_t kShortLine = 35;

TEST(LogWriter, RotatesBeforeAnEntryWouldPassTheLimit) {
  struct Case {
    std::uint64_t existing;
    bool rotates;
  };
  // An entry adds 35 bytes. 999,965 + 35 is exactly 1,000,000 and stays; 999,966 + 35 is 1,000,001
  // and rotates first. The old file is moved before the write, so no entry is split between two
  // files.
  const Case cases[] = {
      {999'990, true},                          // any entry takes this file past 1,000,000
      {kLogRotateBytes - kShortLine + 1, true},  // one byte too many
      {kLogRotateBytes - kShortLine, false},     // lands exactly on the limit
      {999'999, true},                          // left by an earlier run: the first entry rotates
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(rotated_log_name(dir.path(), 0), std::string(c.existing, 'x'));
    ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
    log_write(LogLevel::Info, "t", "m");
    const std::string current = read_file(rotated_log_name(dir.path(), 0));
    if (c.rotates) {
      EXPECT_EQ(current, "2024-03-05T10:15:30.123Z INFO  t m\n") << c.existing;
      // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of a million
      // characters.
      EXPECT_TRUE(read_file(rotated_log_name(dir.path(), 1)) == std::string(c.existing, 'x')) << c.existing;
    } else {
      EXPECT_EQ(current.size(), kLogRotateBytes) << c.existing;
      EXPECT_FALSE(std::filesystem::exists(rotated_log_name(dir.path(), 1))) << c.existing;
    }
  }
}

TEST(LogWriter, RotationSkipsMissingGenerations) {
  TempDir dir;
  write_file(rotated_log_name(dir.path(), 0), std::string(999'999, 'c'));
  write_file(rotated_log_name(dir.path(), 2), "gen2");
  ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
  log_write(LogLevel::Info, "t", "m");
  EXPECT_TRUE(read_file(rotated_log_name(dir.path(), 1)) == std::string(999'999, 'c'));
  EXPECT_EQ(read_file(rotated_log_name(dir.path(), 3)), "gen2");
  // Each existing file moves up by one: 2 becomes 3, the current one becomes 1, and the gap moves
  // to 2. With the new current file that makes three.
  EXPECT_FALSE(std::filesystem::exists(rotated_log_name(dir.path(), 2)));
  EXPECT_EQ(log_file_count(dir.path()), 3);
}

TEST(LogWriter, NeverMoreThanSixFilesAndTheOldestIsDropped) {
  TempDir dir;
  ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
  log_write(LogLevel::Info, "t", "first-file");
  // Each round rotates once, so the first file is generation 5 after round 5 and falls off the end
  // in round 6. The seventh round shows that the count stays at six.
  for (int round = 1; round <= 7; ++round) {
    // Pad the current file to the limit and reopen it so the log takes the new
    // length; the next entry must rotate it.
    std::ofstream(rotated_log_name(dir.path(), 0), std::ios::binary | std::ios::app)
        << std::string(kLogRotateBytes - std::filesystem::file_size(rotated_log_name(dir.path(), 0)), 'p');
    ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
    log_write(LogLevel::Info, "t", "round");
    EXPECT_TRUE(read_file(rotated_log_name(dir.path(), 0)) == "2024-03-05T10:15:30.123Z INFO  t round\n") << round;
    EXPECT_LE(log_file_count(dir.path()), 6) << round;
    bool first_seen = false;
    for (int g = 0; g <= kLogOldGenerations; ++g) {
      first_seen = first_seen || read_file(rotated_log_name(dir.path(), g)).find("first-file") != std::string::npos;
    }
    // Searches all generations, so the text must survive exactly as long as its file is among the
    // five old ones.
    EXPECT_EQ(first_seen, round < 6) << round;
  }
  EXPECT_EQ(log_file_count(dir.path()), 6);
}

TEST(LogTimestamp, Format) {
  // Covers the epoch, a leap day in a century year, the last millisecond of year 9999 and the one
  // after it, where the year grows to five digits instead of wrapping.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1709633730123, "2024-03-05T10:15:30.123Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {253402300800000, "10000-01-01T00:00:00.000Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(format_log_timestamp(ms), text) << ms;
}

TEST(RotatedLogName, Generations) {
  // Generation 0 is the file being written and carries no number.
  EXPECT_EQ(rotated_log_name("/l", 0), std::filesystem::path("/l/quillora.log"));
  EXPECT_EQ(rotated_log_name("/l", 1), std::filesystem::path("/l/quillora.1.log"));
  EXPECT_EQ(rotated_log_name("/l", 5), std::filesystem::path("/l/quillora.5.log"));
}

TEST(TestLog, SeesTheLinesWritten) {
  TestLog log;
  ASSERT_TRUE(log.open());
  log_write(LogLevel::Warn, "command", "code=not_found");
  EXPECT_TRUE(log.contains(LogLevel::Warn, "command", "code=not_found"));
  EXPECT_FALSE(log.contains(LogLevel::Info, "command", "code=not_found"));
  // The message must match in full; a prefix of it is not enough, and neither is the right message
  // at another level.
  EXPECT_FALSE(log.contains(LogLevel::Warn, "command", "code=not"));
}

}  // namespace
}  // namespace vx::diag
