/*
 * Checks the diagnostic report from the folder it reads to the JSON text it writes. write_fixture
 * fills a temporary logs folder, fixture_facts reads it back through read_last_crash,
 * crash_note_excerpts and read_log_tail, and build_diagnostic_report_json turns the facts into
 * text that is compared with a stored document. Further tests take the builder, the token filter
 * and the folder readers one at a time. Each test that touches the disk has its own TempDir.
 */
#include "vx/diag/report.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir.hpp"
#include "vx/diag/log.hpp"

namespace vx::diag {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::uint64_t kGeneratedAt = 1709633730123;  // 2024-03-05T10:15:30.123Z

// VX_SOURCE_DIR names the root of the source tree. Without it the path is relative, so the tests
// must then run with libs/vx-diag as the working directory.
std::filesystem::path expected_report_path() {
  const char* root = std::getenv("VX_SOURCE_DIR");
  const std::filesystem::path base = root ? std::filesystem::path(root) / "libs/vx-diag" : std::filesystem::path(".");
  return base / "tests/data/diagnostic_report.json";
}

// Both ends are included and each line ends in a newline, so 0 to 39 gives 40 lines.
std::string numbered_lines(const std::string& prefix, int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

// A logs folder as a clinic's computer leaves it: an older and a current log,
// two crash notes (one long), a folder and a file that is not UTF-8 among them,
// and the record of the last crash.
void write_fixture(const std::filesystem::path& logs) {
  std::filesystem::create_directories(logs / "crash" / "stray-folder");
  // Index 1 is the older log and index 0 the current one. Between them they hold a CRLF ending, LF
  // endings and a last line without a newline.
  write_file(rotated_log_name(logs, 1),
             "2024-03-04T08:00:00.000Z INFO  app start version=1.4.1 os=Windows 10.0.26100.4061\r\n"
             "2024-03-04T08:00:01.250Z WARN  command code=not_found\n");
  write_file(rotated_log_name(logs, 0),
             "2024-03-05T09:00:00.000Z INFO  app start version=1.4.2 os=windows\n"
             "2024-03-05T09:01:00.000Z INFO  command patient Mona Ali phone 01001234567\n"
             "2024-03-05T09:02:00.000Z INFO  sync device=0190A5B2-1C3D-7E4F-8A9B-0C1D2E3F4A5B ok\n"
             "2024-03-05T09:03:00.000Z ERROR panic assertion failed at rows.cpp:120 thread=sync");
  write_file(rotated_log_name(logs, 3), "not UTF-8 \xFF\n");
  std::string long_note =
      "Quillora crash note\nversion: 1.4.2\ntime: 2024-03-05T09:03:00.000Z\nthread: sync\n"
      "location: rows.cpp:120\nkind: assertion failed\n\nbacktrace (symbols only, scrubbed):\n";
  // Eight lines of heading plus these 40 frames make 48, more than the 40 lines an excerpt keeps.
  long_note += numbered_lines("  frame ", 0, 39);
  write_file(logs / "crash" / "crash-1709629380000.txt", long_note);
  write_file(logs / "crash" / "crash-1709000000000.txt",
             "Quillora crash note\nversion: 1.4.1\ntime: 2024-02-27T02:13:20.000Z\nthread: main\n"
             "location: SIGSEGV\nkind: panic\n\nbacktrace (symbols only, scrubbed):\n  0: <unknown>\n");
  // This is the oldest note by its name, so it would be the first excerpt if it were not skipped
  // for its encoding.
  write_file(logs / "crash" / "crash-1708000000000.txt", "\xFF\xFE not a note\n");
  write_file(logs / "last-crash.json",
             R"({"atMs":1709629380000,"file":"crash-1709629380000.txt","location":"rows.cpp:120",)"
             R"("message":"assertion failed"})");
}

// The folder must already hold the fixture, because the last three facts are read from it here.
// The other values are fixed, which keeps the report the same on each run.
DiagnosticFacts fixture_facts(const std::filesystem::path& logs) {
  DiagnosticFacts facts;
  facts.format = 1;
  facts.generated_at = format_log_timestamp(kGeneratedAt);
  facts.app_version = "1.4.2";
  facts.os = "Windows 10.0.26100.4061";
  facts.webview = "120.0.2210.91";
  facts.ram_mb = 16384;
  facts.schema_version = 20;
  facts.org_id = "0190a5b2-1c3d-7e4f-8a9b-0c1d2e3f4a5b";
  facts.device_id = "0190a5b2-1c3d-7e4f-8a9b-0c1d2e3f4a5c";
  facts.db_size_mb = 42;
  facts.counts = {{"patients", 12345}, {"a_table", 2}, {"Z_table", 1}};
  facts.sync = SyncFacts{true, 1709630000000, "ok", std::nullopt, 0};
  facts.backup = BackupFacts{std::nullopt, "disk_full"};
  facts.pending_update = "1.5.0";
  facts.crash = read_last_crash(logs);
  facts.crash_notes = crash_note_excerpts(logs);
  facts.log_tail = read_log_tail(logs);
  return facts;
}

TEST(DiagnosticReport, FixtureFolderGivesTheExpectedDocument) {
  TempDir dir;
  write_fixture(dir.path());
  const std::string report = build_diagnostic_report_json(fixture_facts(dir.path()));
  const std::string expected = read_file(expected_report_path());
  // read_file gives an empty string for a file it cannot read, so this stops with the path instead
  // of comparing the report against nothing.
  ASSERT_FALSE(expected.empty()) << expected_report_path();
  EXPECT_EQ(report, expected);
}

// Only the timestamp and the schema version are set; the rest shows the defaults, such as format
// 1. Optional facts become null, while plain strings stay "" and empty containers stay [] or {}.
TEST(DiagnosticReport, AbsentStateIsNullAndEmptyListsStayArrays) {
  DiagnosticFacts facts;
  facts.generated_at = format_log_timestamp(0);
  facts.schema_version = -1;
  EXPECT_EQ(build_diagnostic_report_json(facts),
            "{\n"
            "  \"crash\": null,\n"
            "  \"crash_notes\": [],\n"
            "  \"facts\": {\n"
            "    \"app_version\": \"\",\n"
            "    \"backup\": null,\n"
            "    \"counts\": {},\n"
            "    \"db_size_mb\": 0,\n"
            "    \"device_id\": \"\",\n"
            "    \"last_migration_failure\": null,\n"
            "    \"org_id\": null,\n"
            "    \"os\": \"\",\n"
            "    \"pending_update\": null,\n"
            "    \"ram_mb\": null,\n"
            "    \"schema_version\": -1,\n"
            "    \"sync\": null,\n"
            "    \"webview\": null\n"
            "  },\n"
            "  \"format\": 1,\n"
            "  \"generated_at\": \"1970-01-01T00:00:00.000Z\",\n"
            "  \"log_tail\": []\n"
            "}");
}

TEST(DiagnosticReport, StringsAreRedactedAtEveryDepth) {
  DiagnosticFacts facts;
  // The value is redacted without its key, so there is no os= before it to protect the version as
  // in a log line.
  facts.os = "Windows 10.0.26100";
  facts.last_migration_failure = "migration 12 failed for mona@example.com";
  // The same number appears twice: as the numeric atMs it is kept, inside the file name it becomes
  // #.
  facts.crash = CrashInfo{1700000000000, "crash-1700000000000.txt", "rows.cpp:120", "panic"};
  facts.crash_notes = {std::string(450, 'n')};
  facts.log_tail = {"line\twith \"quotes\""};
  const std::string report = build_diagnostic_report_json(facts);
  EXPECT_NE(report.find("\"atMs\": 1700000000000"), std::string::npos);
  EXPECT_NE(report.find("\"file\": \"crash-#.txt\""), std::string::npos);
  EXPECT_NE(report.find("\"os\": \"Windows #\""), std::string::npos);
  EXPECT_NE(report.find("\"last_migration_failure\": \"migration 12 failed for <email>\""), std::string::npos);
  EXPECT_NE(report.find("\"" + std::string(400, 'n') + "...\""), std::string::npos);
  EXPECT_NE(report.find(R"("line\twith \"quotes\"")"), std::string::npos);
}

TEST(DiagnosticReport, CounterNamesInByteOrder) {
  DiagnosticFacts facts;
  // Byte order puts Z (0x5A) before the underscore (0x5F) and that before a (0x61), unlike an
  // order that ignores case.
  facts.counts = {{"a_table", 2}, {"Z_table", 1}, {"_x", 3}};
  const std::string report = build_diagnostic_report_json(facts);
  const auto z = report.find("\"Z_table\"");
  const auto u = report.find("\"_x\"");
  const auto a = report.find("\"a_table\"");
  ASSERT_NE(z, std::string::npos);
  EXPECT_LT(z, u);
  EXPECT_LT(u, a);
}

TEST(DiagnosticReport, UnwritableMemberNameGivesEmptyText) {
  DiagnosticFacts facts;
  // One counter name that is not UTF-8 costs the whole report, not just that counter.
  facts.counts = {{"bad\xFF", 1}};
  EXPECT_EQ(build_diagnostic_report_json(facts), "");
}

TEST(FilterLogTail, Tokens) {
  // Words are kept or replaced whole by *, and the spacing between them is kept. Matching is
  // exact: os=windows passes but os=Windows does not, ABCDE passes but the six capitals of ABCDEF
  // do not, and one extra character after a timestamp or UUID loses the word.
  const std::pair<std::string, std::string> cases[] = {
      {"2024-03-05T10:15:30.123Z INFO  app start version=1.4.2 os=windows",
       "2024-03-05T10:15:30.123Z INFO  app start version=1.4.2 os=windows"},
      {"patient Mona and Ali came", "patient * and * came"},
      {"os=Windows 10.0.26100.4061", "* 10.0.26100.4061"},
      {"id 0190A5B2-1C3D-7E4F-8A9B-0C1D2E3F4A5B ok", "id 0190A5B2-1C3D-7E4F-8A9B-0C1D2E3F4A5B ok"},
      {"id 0190A5B2-1C3D-7E4F-8A9B-0C1D2E3F4A5BC ok", "id * ok"},
      {"ERROR WARN ABCDE ABCDEF", "ERROR WARN ABCDE *"},
      {"2024-03-05T10:15:30.123Zx", "*"},
      {"  ", "  "},
      {"", ""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(filter_log_tail(line), expected) << line;
}

TEST(ReadLogTail, KeepsTheLastThreeHundredLinesOldestFirst) {
  TempDir dir;
  write_file(rotated_log_name(dir.path(), 1), numbered_lines("old ", 1, 250));
  write_file(rotated_log_name(dir.path(), 0), numbered_lines("new ", 1, 100));
  const auto tail = read_log_tail(dir.path());
  // The files hold 250 + 100 = 350 lines, so the oldest 50 drop out and 200 old lines come before
  // the 100 new ones.
  ASSERT_EQ(tail.size(), 300u);
  EXPECT_EQ(tail.front(), "old 51");
  EXPECT_EQ(tail[199], "old 250");
  EXPECT_EQ(tail[200], "new 1");
  EXPECT_EQ(tail.back(), "new 100");
}

TEST(ReadLogTail, MissingFolderOrFilesGiveNothing) {
  TempDir dir;
  EXPECT_TRUE(read_log_tail(dir.path() / "absent").empty());
  // An empty log counts as no lines, not as one empty line.
  write_file(rotated_log_name(dir.path(), 0), "");
  EXPECT_TRUE(read_log_tail(dir.path()).empty());
}

TEST(CrashNoteExcerpts, FirstFortyLinesOfEachReadableNote) {
  TempDir dir;
  EXPECT_TRUE(crash_note_excerpts(dir.path()).empty());
  write_fixture(dir.path());
  const auto excerpts = crash_note_excerpts(dir.path());
  // The folder and the note that is not UTF-8 are left out; the remaining two come oldest first.
  ASSERT_EQ(excerpts.size(), 2u);
  EXPECT_TRUE(excerpts[0].starts_with("Quillora crash note\nversion: 1.4.1\n"));
  EXPECT_TRUE(excerpts[0].ends_with("  0: <unknown>"));
  const std::string& long_one = excerpts[1];
  // Forty lines joined without a final newline hold 39 of them. Eight are heading, which leaves 32
  // frames, numbered 0 to 31.
  EXPECT_EQ(std::count(long_one.begin(), long_one.end(), '\n'), 39);
  EXPECT_TRUE(long_one.ends_with("  frame 31"));
}

}  // namespace
}  // namespace vx::diag
