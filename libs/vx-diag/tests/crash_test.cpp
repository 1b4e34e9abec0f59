/*
 * Checks crash recording at three levels: the small pure helpers, write_crash_note called directly
 * with a fixed clock and trace, and whole processes that really crash. A real crash runs in a
 * forked child, and the parent then reads what the child left in a temporary folder both can see:
 * the note under crash, last-crash.json and the log. A fatal signal leaves only a reduced note and
 * a log line, so that test goes on to call complete_pending_crash_notes as the next start would.
 * Several tests also search the output for text that must not be there, such as the failure
 * message or an address.
 */
#include "vx/diag/crash.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "crash_internal.hpp"
#include "fifo_watch.hpp"
#include "planted_nodes.hpp"
#include "temp_dir.hpp"
#include "vx/diag/log.hpp"
#include "vx/diag/thread_name.hpp"

namespace vx::diag {
namespace {

using testing::kNow;
using testing::lines_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kVersion = "1.4.2";

std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorted, notes whose millisecond numbers have equally many
  // digits also stand in order of time, so front() is the oldest and back() the newest.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> panic_log_lines(const std::filesystem::path& logs) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(read_file(rotated_log_name(logs, 0)))) {
    // The spaces on both sides make this match the level and target columns of an entry, not the
    // word "panic" inside a message. Rotated generations are not searched.
    if (line.find(" ERROR panic ") != std::string::npos) out.push_back(line);
  }
  return out;
}

// Runs `body` in a forked child, as a crash ends the process, and returns how
// the child ended.
int run_in_child(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  // The child must not return from here, or it would carry on running the remaining tests as a
  // second copy of the runner. _exit also skips the exit handlers and static destructors inherited
  // from the parent.
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // This is the raw wait status, not an exit code; callers take it apart with WIFSIGNALED,
  // WTERMSIG and the like.
  return status;
}

// A nonzero exit counts as well as a signal, because a sanitizer's own handling of a fault can end
// the process by exit instead of by the signal.
bool ended_abnormally(int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0); }

// Kept on a single line so that the constant below can name the line of the check. The abort
// satisfies [[noreturn]] should the macro ever come back.
[[noreturn]] void failing_check() { VX_CHECK(1 + 1 == 3, "sums hold"); std::abort(); }
// Must stay directly under failing_check: the expected location is built from this number, and a
// line put between the two would shift it.
constexpr std::uint32_t kFailingCheckLine = __LINE__ - 1;

// Failing on a named second thread shows that the note takes the name of the thread that failed;
// on the child's first thread the name would be "main" without any setup.
void fail_check_on_sync_thread() {
  std::thread t([] {
    set_thread_name("sync");
    failing_check();
  });
  t.join();
}

// Not null, so the sanitizers see a plain store; nothing is mapped there.
volatile std::uintptr_t g_unmapped_address = 16;

// The name of this function matters: the completed note is searched for it. The store sits in a
// lambda, whose demangled symbol contains the enclosing function's name.
void segfault_on_sync_thread() {
  std::thread t([] {
    set_thread_name("sync");
    *reinterpret_cast<volatile int*>(g_unmapped_address) = 1;
  });
  t.join();
}

void start_with_hook(const std::filesystem::path& logs) {
  // Exit code 3 is no signal, so tests that assert WIFSIGNALED stop at the status when the log
  // could not be opened, before they look for a note.
  if (!init_log(logs, LogLevel::Info)) ::_exit(3);
  install_crash_hook(logs, kVersion);
}

// The clock reads through the pointer at each call, so a test can move time on between two notes
// with one config. The pointed-to variable must outlive the config; the trace is copied into its
// closure.
CrashHookConfig config_at(const std::filesystem::path& logs, std::uint64_t* now, std::string trace = {}) {
  return CrashHookConfig{logs, std::string(kVersion), [now] { return *now; }, [trace] { return trace; }};
}

TEST(CrashKindLabel, Table) {
  // The label is chosen by how the message begins, and several beginnings share one. Text that
  // fits no case, an empty message and no message at all give "panic".
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {"called `Option::unwrap()` on a `None` value", "unwrap on none"},
      {"called `Result::unwrap()` on an `Err` value: Io", "unwrap on err"},
      {"index out of bounds: the len is 3 but the index is 5", "index out of bounds"},
      {"attempt to divide by zero", "arithmetic overflow"},
      {"attempt to add with overflow", "arithmetic overflow"},
      {"already borrowed: BorrowMutError", "already borrowed"},
      {"already mutably borrowed", "already borrowed"},
      {"explicit panic", "explicit panic"},
      {"assertion failed: x == y", "assertion failed"},
      {"byte index 3 is not a char boundary", "string index"},
      {"something else entirely", "panic"},
      {"", "panic"},
      {std::nullopt, "panic"},
      {" index out of bounds", "panic"},  // the message must begin with the text
  };
  for (const auto& [message, label] : cases) EXPECT_EQ(crash_kind_label(message), label) << message.value_or("<none>");
}

// Both slash and backslash end a folder name, whatever platform the test runs on, and a bare file
// name passes through unchanged.
TEST(CrashLocation, LastPathComponentAndLine) {
  EXPECT_EQ(crash_location("/work/libs/vx-db/src/rows.cpp", 120), "rows.cpp:120");
  EXPECT_EQ(crash_location("C:\\src\\rows.cpp", 7), "rows.cpp:7");
  EXPECT_EQ(crash_location("rows.cpp", 1), "rows.cpp:1");
}

TEST(WriteCrashNote, NoteRecordAndLogEntry) {
  TempDir dir;
  std::uint64_t now = kNow;
  // The log outlives the test (the next ones write to it): its clock holds no local.
  ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
  const auto config = config_at(dir.path(), &now, "  0: vx::db::load\n        at rows.cpp:120\n  1: tel 0100123456\n");
  // The message carries details of the failure, here a length and an index. Each of the three
  // outputs below holds only its label, "index out of bounds".
  write_crash_note(config, CrashFailure{"index out of bounds: the len is 3 but the index is 5",
                                        crash_location("/src/deep/rows.cpp", 120), "sync"});

  // The trace is scrubbed on its way into the note: the phone number after "tel" becomes "#",
  // while the line number in rows.cpp:120 stays. The file name holds the clock's milliseconds, and
  // the time line shows the same instant.
  EXPECT_EQ(read_file(dir.path() / "crash" / "crash-1709633730123.txt"),
            "Quillora crash note\n"
            "version: 1.4.2\n"
            "time: 2024-03-05T10:15:30.123Z\n"
            "thread: sync\n"
            "location: rows.cpp:120\n"
            "kind: index out of bounds\n"
            "\n"
            "backtrace (symbols only, scrubbed):\n"
            "  0: vx::db::load\n"
            "        at rows.cpp:120\n"
            "  1: tel #\n");
  EXPECT_EQ(read_file(dir.path() / "last-crash.json"),
            R"({"atMs":1709633730123,"file":"crash-1709633730123.txt","location":"rows.cpp:120",)"
            R"("message":"index out of bounds"})");
  EXPECT_EQ(read_file(rotated_log_name(dir.path(), 0)),
            "2024-03-05T10:15:30.123Z ERROR panic index out of bounds at rows.cpp:120 thread=sync\n");
  // Reading the record back gives the four values just written, so writer and reader agree on the
  // format.
  EXPECT_EQ(read_last_crash(dir.path()),
            (CrashInfo{kNow, "crash-1709633730123.txt", "rows.cpp:120", "index out of bounds"}));
}

TEST(WriteCrashNote, EmptyTraceEndsWithTwoLineFeeds) {
  TempDir dir;
  std::uint64_t now = kNow;
  write_crash_note(config_at(dir.path(), &now), CrashFailure{std::nullopt, "a.cpp:1", "main"});
  const std::string note = read_file(dir.path() / "crash" / "crash-1709633730123.txt");
  // The title line's own line feed is followed by one more, so a note without frames ends in an
  // empty line. The missing message falls back to the kind "panic".
  EXPECT_TRUE(note.ends_with("kind: panic\n\nbacktrace (symbols only, scrubbed):\n\n")) << note;
}

TEST(WriteCrashNote, LongTraceKeepsSixtyScrubbedLines) {
  TempDir dir;
  std::uint64_t now = kNow;
  std::string trace;
  // Passes both limits at once: 80 lines against 60 kept, and 500 characters against 400. The
  // carriage return must not survive into the note either.
  for (int i = 0; i < 80; ++i) trace += std::string(500, 'f') + "\r\n";
  write_crash_note(config_at(dir.path(), &now, trace), CrashFailure{"explicit panic", "a.cpp:1", "main"});
  const auto lines = lines_of(read_file(dir.path() / "crash" / "crash-1709633730123.txt"));
  // The eight lines before the frames are the title, version, time, thread, location, kind, an
  // empty line and the backtrace heading; frames therefore start at index 8.
  ASSERT_EQ(lines.size(), 8u + 60u);
  for (std::size_t i = 8; i < lines.size(); ++i) EXPECT_EQ(lines[i], std::string(400, 'f') + "...");
}

TEST(WriteCrashNote, KeepsTheTenNewestNotesAndDropsForeignFilesFirst) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "crash");
  // "a-foreign.txt" sorts before any name that begins with "crash-", so pruning by name takes it
  // first.
  write_file(dir.path() / "crash" / "a-foreign.txt", "x");
  std::uint64_t now = 1700000000000;
  const auto config = config_at(dir.path(), &now);
  // The clock moves one millisecond per note, which gives each its own file name. The loop writes
  // ...000 to ...009 and leaves now at ...010 for the eleventh note.
  for (int i = 0; i < 10; ++i, ++now) write_crash_note(config, CrashFailure{"explicit panic", "a.cpp:1", "main"});
  auto names = entry_names(dir.path() / "crash");
  // Ten notes and the foreign file make eleven entries, one over the limit. The foreign file is
  // the one dropped, so all ten notes are still there.
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "crash-1700000000000.txt");  // the foreign file went first

  write_crash_note(config, CrashFailure{"explicit panic", "a.cpp:1", "main"});  // the eleventh
  names = entry_names(dir.path() / "crash");
  ASSERT_EQ(names.size(), 10u);
  // The eleventh note pushes out the oldest, ...000, and last-crash.json names the newest, ...010.
  EXPECT_EQ(names.front(), "crash-1700000000001.txt");
  EXPECT_EQ(names.back(), "crash-1700000000010.txt");
  EXPECT_EQ(read_last_crash(dir.path())->file, "crash-1700000000010.txt");
}

TEST(WriteCrashNote, BlockedCrashFolderStillWritesTheLogEntry) {
  TempDir dir;
  std::uint64_t now = kNow;
  // The log outlives the test (the next ones write to it): its clock holds no local.
  ASSERT_TRUE(init_log(dir.path(), LogLevel::Info, [] { return kNow; }));
  // A plain file at the folder's name makes it impossible to create the folder, which is the
  // failure this test needs.
  write_file(dir.path() / "crash", "a file where the folder belongs");
  write_crash_note(config_at(dir.path(), &now), CrashFailure{"attempt to divide by zero", "m.cpp:9", "worker"});
  EXPECT_EQ(read_file(dir.path() / "crash"), "a file where the folder belongs");
  // Without a note there is no record either, since it would name a file that does not exist. The
  // log entry does not depend on the two.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "last-crash.json"));
  EXPECT_EQ(panic_log_lines(dir.path()),
            std::vector<std::string>{"2024-03-05T10:15:30.123Z ERROR panic arithmetic overflow at m.cpp:9 thread=worker"});
}

TEST(ReadLastCrash, AcceptsOnlyTheWholeRecord) {
  const std::optional<CrashInfo> good = CrashInfo{5, "crash-5.txt", "a.cpp:1", "panic"};
  // Key order, surrounding white space and unknown keys do not matter, and an "atMs" nested inside
  // an unknown value is not a duplicate. The time must be a whole number that fits 64 bits:
  // 18446744073709551615 is accepted, one more is refused. A missing, repeated or wrongly typed
  // key, an outer array, a cut-off object, invalid UTF-8 and an empty file each give no record.
  const std::pair<std::string, std::optional<CrashInfo>> cases[] = {
      {R"({"atMs":5,"file":"crash-5.txt","location":"a.cpp:1","message":"panic"})", good},
      {" \n{\"message\":\"panic\",\"location\":\"a.cpp:1\",\"file\":\"crash-5.txt\",\"atMs\":5}\n ", good},
      {R"({"atMs":5,"file":"crash-5.txt","location":"a.cpp:1","message":"panic","extra":{"atMs":"x"}})", good},
      {R"({"atMs":18446744073709551615,"file":"f","location":"l","message":"m"})",
       CrashInfo{18446744073709551615u, "f", "l", "m"}},
      {R"({"atMs":-5,"file":"crash-5.txt","location":"a.cpp:1","message":"panic"})", std::nullopt},
      {R"({"atMs":5.5,"file":"crash-5.txt","location":"a.cpp:1","message":"panic"})", std::nullopt},
      {R"({"atMs":"5","file":"crash-5.txt","location":"a.cpp:1","message":"panic"})", std::nullopt},
      {R"({"atMs":18446744073709551616,"file":"f","location":"l","message":"m"})", std::nullopt},
      {R"({"atMs":5,"file":"crash-5.txt","location":"a.cpp:1"})", std::nullopt},
      {R"({"atMs":5,"atMs":6,"file":"crash-5.txt","location":"a.cpp:1","message":"panic"})", std::nullopt},
      {R"({"atMs":5,"file":["x"],"location":"a.cpp:1","message":"panic"})", std::nullopt},
      {R"({"atMs":5,"file":"crash-5.txt","location":"a.cpp:1","message":null})", std::nullopt},
      {R"([{"atMs":5,"file":"crash-5.txt","location":"a.cpp:1","message":"panic"}])", std::nullopt},
      {R"({"atMs":5,"file":"crash-5.txt","location":"a.cpp:1","message":"panic")", std::nullopt},
      {"{\"atMs\":5,\"file\":\"\xFF\",\"location\":\"a.cpp:1\",\"message\":\"panic\"}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    TempDir dir;
    write_file(dir.path() / "last-crash.json", text);
    EXPECT_EQ(read_last_crash(dir.path()), expected) << text;
  }
  // A folder without the file gives the same empty answer as a damaged record, not an error.
  TempDir empty;
  EXPECT_EQ(read_last_crash(empty.path()), std::nullopt);
}

TEST(ThreadName, NamedMainAndUnnamed) {
  EXPECT_EQ(current_thread_name(), "main");
  // The threads write this local through a reference. It is read only after join(), so there is no
  // race.
  std::string other;
  std::thread([&] { other = current_thread_name(); }).join();
  EXPECT_EQ(other, "unnamed");
  // Each name belongs to its thread: a new thread starts unnamed, and naming this one leaves the
  // test's own thread as it was.
  std::thread([&] {
    set_thread_name("sync");
    other = current_thread_name();
  }).join();
  EXPECT_EQ(other, "sync");
}

TEST(CrashHook, FailedCheckOnSyncThreadLeavesNoteRecordAndLogLine) {
  TempDir dir;
  const int status = run_in_child([&] {
    start_with_hook(dir.path());
    fail_check_on_sync_thread();
  });
  // The hook records the failure and still lets the abort through, so the parent sees SIGABRT and
  // not a normal exit.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;

  const std::string location = "crash_test.cpp:" + std::to_string(kFailingCheckLine);
  const auto record = read_last_crash(dir.path());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->location, location);
  EXPECT_EQ(record->message, "assertion failed");
  // The note's name is derived from the record's time, so the two must come from one reading of
  // the clock.
  EXPECT_EQ(record->file, crash_note_file_name(record->at_ms));
  EXPECT_EQ(entry_names(dir.path() / "crash"), std::vector<std::string>{record->file});

  const auto note = lines_of(read_file(dir.path() / "crash" / record->file));
  // More than nine lines means the eight header lines and at least two lines of trace.
  ASSERT_GT(note.size(), 9u);
  EXPECT_EQ(note[0], "Quillora crash note");
  EXPECT_EQ(note[1], "version: 1.4.2");
  EXPECT_EQ(note[2], "time: " + format_log_timestamp(record->at_ms));
  EXPECT_EQ(note[3], "thread: sync");
  EXPECT_EQ(note[4], "location: " + location);
  EXPECT_EQ(note[5], "kind: assertion failed");
  EXPECT_EQ(note[6], "");
  EXPECT_EQ(note[7], "backtrace (symbols only, scrubbed):");
  const std::string trace = read_file(dir.path() / "crash" / record->file);
  EXPECT_NE(trace.find("failing_check"), std::string::npos) << trace;  // frames carry symbol names
  EXPECT_EQ(trace.find("sums hold"), std::string::npos);               // the message is never written
  EXPECT_EQ(trace.find("0x"), std::string::npos);                      // nor addresses

  // The abort that follows is the hook's own: recorded once.
  EXPECT_EQ(panic_log_lines(dir.path()).size(), 1u);
  // The log line carries the same label, location and thread as the note, so each can be matched
  // to the other.
  EXPECT_TRUE(panic_log_lines(dir.path())[0].ends_with(" ERROR panic assertion failed at " + location + " thread=sync"));
}

TEST(CrashHook, ElevenCrashingRunsLeaveTenNotes) {
  TempDir dir;
  for (int run = 0; run < 11; ++run) {
    const int status = run_in_child([&] {
      start_with_hook(dir.path());
      // Fails on the child's first thread; eleven separate processes show that pruning works from
      // the files on disk and not from a count in memory.
      failing_check();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // Notes are named by millisecond; keep the runs apart.
    const auto last = read_last_crash(dir.path());
    ASSERT_TRUE(last.has_value());
    while (system_now_ms() <= last->at_ms) std::this_thread::yield();
  }
  EXPECT_EQ(entry_names(dir.path() / "crash").size(), 10u);
  // The limit of ten applies to notes only; the log keeps a line for each of the eleven crashes.
  EXPECT_EQ(panic_log_lines(dir.path()).size(), 11u);
}

TEST(CrashHook, TerminateIsRecorded) {
  TempDir dir;
  const int status = run_in_child([&] {
    start_with_hook(dir.path());
    std::thread([] {
      set_thread_name("worker");
      // An exception that leaves a thread's function makes the runtime call std::terminate on that
      // thread, which is how the hook comes to run here. Its text stands for private data.
      throw std::runtime_error("patient Mona Ali");
    }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  const auto record = read_last_crash(dir.path());
  ASSERT_TRUE(record.has_value());
  // No source line belongs to a terminate, so this fixed text takes the place of file and line.
  // The kind is the general "panic", and the exception's text must not reach the note.
  EXPECT_EQ(record->location, "std::terminate");
  EXPECT_EQ(record->message, "panic");
  EXPECT_EQ(read_file(dir.path() / "crash" / record->file).find("Mona"), std::string::npos);
  ASSERT_EQ(panic_log_lines(dir.path()).size(), 1u);
  EXPECT_TRUE(panic_log_lines(dir.path())[0].ends_with(" ERROR panic panic at std::terminate thread=worker"));
}

TEST(CrashHook, FatalSignalLeavesReducedNoteThatTheNextStartCompletes) {
  TempDir dir;
  const int status = run_in_child([&] {
    start_with_hook(dir.path());
    segfault_on_sync_thread();
  });
  // Accepts any abnormal end, because under a sanitizer the child may exit with a code instead of
  // dying by SIGSEGV.
  ASSERT_TRUE(ended_abnormally(status)) << status;

  // What the signal path could write: header, raw frames, the log line.
  const auto names = entry_names(dir.path() / "crash");
  ASSERT_EQ(names.size(), 1u);
  const std::filesystem::path note_path = dir.path() / "crash" / names[0];
  auto note = lines_of(read_file(note_path));
  ASSERT_GT(note.size(), 9u);
  EXPECT_EQ(note[0], "Quillora crash note");
  EXPECT_EQ(note[1], "version: 1.4.2");
  EXPECT_EQ(note[3], "thread: sync");
  EXPECT_EQ(note[4], "location: SIGSEGV");
  EXPECT_EQ(note[5], "kind: panic");
  EXPECT_EQ(note[7], "backtrace (symbols only, scrubbed):");
  // The marker stands where the first frame would be and says that raw frames follow, which the
  // next start must turn into symbols.
  EXPECT_EQ(note[8], detail::kPendingFramesMarker);
  // The record is not written while crashing; its absence here shows that the one read further
  // down comes from the completion.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "last-crash.json"));
  ASSERT_EQ(panic_log_lines(dir.path()).size(), 1u);
  EXPECT_TRUE(panic_log_lines(dir.path())[0].ends_with(" ERROR panic panic at SIGSEGV thread=sync"));
  // Everything before the marker, kept so that completion can be shown to replace the frames and
  // leave the header byte for byte.
  const std::string header_before = read_file(note_path).substr(0, read_file(note_path).find(detail::kPendingFramesMarker));

  // The next start, from the same unchanged binary.
  complete_pending_crash_notes(dir.path());
  const std::string completed = read_file(note_path);
  EXPECT_TRUE(completed.starts_with(header_before));
  EXPECT_EQ(completed.find(detail::kPendingFramesMarker), std::string::npos);
  EXPECT_EQ(completed.find("0x"), std::string::npos);
  // The symbol is found from the module and offset saved at the crash, in a process other than the
  // one that crashed.
  EXPECT_NE(completed.find("segfault_on_sync_thread"), std::string::npos) << completed;
  EXPECT_LE(lines_of(completed).size(), 8u + kCrashTraceLines);
  const auto record = read_last_crash(dir.path());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->file, names[0]);
  // The completed record takes the time of the crash, not of the completion, or its file name
  // would not match the note.
  EXPECT_EQ(crash_note_file_name(record->at_ms), names[0]);
  EXPECT_EQ(record->location, "SIGSEGV");
  EXPECT_EQ(record->message, "panic");

  // A second start finds nothing left to do.
  complete_pending_crash_notes(dir.path());
  EXPECT_EQ(read_file(note_path), completed);
}

TEST(CompletePendingCrashNotes, FramesOfAChangedBinaryStayUnknown) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "crash");
  const std::filesystem::path binary = dir.path() / "old-binary";
  // A file does stand at the path in the module line, but it is not the binary that crashed.
  // Looking symbols up in it could give wrong names, so its frame must stay unknown.
  write_file(binary, "not the file the crash ran");
  const std::string header =
      "Quillora crash note\nversion: 1.4.1\ntime: 2023-11-14T22:13:20.000Z\nthread: main\n"
      "location: SIGBUS\nkind: panic\n\nbacktrace (symbols only, scrubbed):\n";
  write_file(dir.path() / "crash" / "crash-1700000000000.txt",
             header + std::string(detail::kPendingFramesMarker) + "\nmodule 0 1 2 3 4 5 " + binary.string() +
                 "\nframe 0 0x1234\nframe -\n");
  // A newer record is not replaced by the completion of an older note.
  write_file(dir.path() / "last-crash.json",
             R"({"atMs":1800000000000,"file":"crash-1800000000000.txt","location":"b.cpp:2","message":"panic"})");

  complete_pending_crash_notes(dir.path());
  // The marker and the module line are gone, and each frame line becomes a numbered entry, counted
  // from 0. "frame -" has no module to look in and is unknown for that reason.
  EXPECT_EQ(read_file(dir.path() / "crash" / "crash-1700000000000.txt"),
            header + "  0: <unknown>\n  1: <unknown>\n");
  // The old note is from 1700000000000 and the record from 1800000000000, so the record stays.
  EXPECT_EQ(read_last_crash(dir.path())->at_ms, 1800000000000u);
}

// What stands in the crash folder or at the last crash's name and is no
// note of the program's is neither opened nor followed at start: a FIFO
// there would hold the start, a link would have a note completed wherever it
// points. The notes beside them are still completed.
TEST(CompletePendingCrashNotes, NodesThatAreNoNoteAreLeftAlone) {
  TempDir dir;
  const std::filesystem::path crash = dir.path() / "crash";
  std::filesystem::create_directories(crash);
  // The single "frame -" needs no binary to resolve, so the note can be completed without any
  // module on disk.
  const std::string pending =
      "Quillora crash note\nversion: 1.4.1\ntime: 2023-11-14T22:13:20.000Z\nthread: main\n"
      "location: SIGBUS\nkind: panic\n\nbacktrace (symbols only, scrubbed):\n" +
      std::string(detail::kPendingFramesMarker) + "\nframe -\n";
  write_file(crash / "crash-1700000000000.txt", pending);
  const std::filesystem::path elsewhere = dir.path() / "elsewhere.txt";
  // The link's target is itself a valid pending note. Following the link would change it, which
  // the comparison further down would show.
  write_file(elsewhere, pending);
  vx::platform::testing::FifoWatch fifo(crash / "crash-1700000000001.txt");
  ASSERT_TRUE(fifo.made());
  std::filesystem::create_symlink(elsewhere, crash / "crash-1700000000002.txt");
  ASSERT_TRUE(vx::platform::testing::make_socket_file(crash / "crash-1700000000003.txt"));
  vx::platform::testing::FifoWatch last(dir.path() / "last-crash.json");
  ASSERT_TRUE(last.made());

  complete_pending_crash_notes(dir.path());
  // The one real note is completed although three other nodes beside it have names of the same
  // form.
  EXPECT_EQ(read_file(crash / "crash-1700000000000.txt").find(detail::kPendingFramesMarker), std::string::npos);
  EXPECT_EQ(read_file(elsewhere), pending);
  EXPECT_FALSE(fifo.opened_by_a_reader());
  EXPECT_FALSE(last.opened_by_a_reader());
  // Reading the record with a FIFO at its name returns nothing at once instead of waiting for a
  // writer.
  EXPECT_FALSE(read_last_crash(dir.path()));
  // symlink_status looks at the node itself and not at what it points to. Both nodes must still be
  // there, neither removed nor replaced by a file.
  EXPECT_EQ(std::filesystem::symlink_status(crash / "crash-1700000000002.txt").type(), std::filesystem::file_type::symlink);
  EXPECT_EQ(std::filesystem::symlink_status(dir.path() / "last-crash.json").type(), std::filesystem::file_type::fifo);
}

}  // namespace
}  // namespace vx::diag
