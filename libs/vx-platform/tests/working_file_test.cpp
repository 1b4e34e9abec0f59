#include "vx/platform/working_file.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fifo_watch.hpp"
#include "vx/core/ids.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::platform {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(WorkingFiles, TheLeftoversOfGoneWritersGoAndNothingElse) {
  vx::test_support::TempDir dir;
  const fs::path d = dir.path();
  const std::string gone = vx::core::new_uuid7_text();
  const std::string gone_pair = vx::core::new_uuid7_text();
  const std::string live = vx::core::new_uuid7_text();
  const std::string piped = vx::core::new_uuid7_text();
  // A killed export's, a killed sync export's pair, a live writer's pair (only
  // its stream held), and names that are no working file of ours.
  std::ofstream(working_file_path(d / "book.xlsx", gone, "tmp")) << "x";
  std::ofstream(working_file_path(d / "a.qlsync", gone_pair, "stream")) << "x";
  std::ofstream(working_file_path(d / "a.qlsync", gone_pair, "tmp")) << "x";
  auto held = WorkingFile::create(working_file_path(d / "b.qlsync", live, "stream"));
  ASSERT_TRUE(held);
  std::ofstream(working_file_path(d / "b.qlsync", live, "tmp")) << "x";
  const std::set<std::string> foreign = {"notes.tmp", "book.xlsx.1234.tmp", "book.xlsx." + gone + ".bak",
                                         "." + gone + ".tmp", "book.xlsx"};
  for (const std::string& n : foreign) std::ofstream(d / n) << "mine";
  // A FIFO and a link under working names: neither opened nor followed.
  testing::FifoWatch fifo(working_file_path(d / "c.pdf", piped, "tmp"));
  ASSERT_TRUE(fifo.made());
  std::ofstream(d / "victim") << "keep";
  fs::create_symlink(d / "victim", working_file_path(d / "v.pdf", gone, "tmp"));

  remove_unheld_working_files(d);
  std::set<std::string> expected = foreign;
  expected.insert({"victim", working_file_path("b.qlsync", live, "stream").string(),
                   working_file_path("b.qlsync", live, "tmp").string(), working_file_path("c.pdf", piped, "tmp").string(),
                   working_file_path("v.pdf", gone, "tmp").string()});
  EXPECT_EQ(names_in(d), expected);
  EXPECT_FALSE(fifo.opened_by_a_reader());
  EXPECT_EQ(text_of(d / "victim"), "keep");

  // Once the live writer is gone, its pair goes too.
  held->close();
  remove_unheld_working_files(d);
  EXPECT_FALSE(fs::exists(working_file_path(d / "b.qlsync", live, "tmp")));
  EXPECT_FALSE(fs::exists(working_file_path(d / "b.qlsync", live, "stream")));
  // A working name is made once only.
  ASSERT_TRUE(WorkingFile::create(d / "once.tmp"));
  EXPECT_EQ(WorkingFile::create(d / "once.tmp").error(), EEXIST);
}

TEST(WorkingFiles, ASaveReplacesTheFileWholeAndLeavesNoWorkingFile) {
  vx::test_support::TempDir dir;
  const fs::path target = dir.path() / "report.json";
  const std::string left = vx::core::new_uuid7_text();
  std::ofstream(working_file_path(target, left, "tmp")) << "killed";
  std::ofstream(target) << "old";
  ASSERT_TRUE(save_file_replacing(target, bytes_of("new contents"), {}));
  EXPECT_EQ(text_of(target), "new contents");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"report.json"});
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A writer killed while it saves into a folder leaves its note of that
// folder beside its working files; the sweep of the notes clears the
// folder's unheld working files and removes the note, and a note of a
// writer that ended, of a folder that is gone or of no absolute path leaves
// nothing to sweep.
TEST(WorkingFiles, AKilledWritersNoteLeadsTheSweepToItsFolder) {
  vx::test_support::TempDir dir;
  const fs::path notes = dir.path() / "data" / "working";
  const fs::path drive = dir.path() / "drive";
  fs::create_directories(drive);
  std::ofstream(drive / "earlier.qlsync") << "kept";
  const fs::path target = drive / "new.qlsync";
  const fs::path working = working_file_path(target, vx::core::new_uuid7_text(), "stream");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer, killed between its working file and its rename: nothing
    // of it is destroyed.
    auto* note = new WorkingFolderNote(notes, drive);
    auto file = WorkingFile::create(working);
    ::kill(::getpid(), file && note ? SIGKILL : SIGTERM);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(fs::exists(working));
  { const WorkingFolderNote ended(notes, dir.path() / "elsewhere"); }
  ASSERT_EQ(names_in(notes).size(), 1u);
  std::ofstream(notes / (vx::core::new_uuid7_text() + ".folder")) << "relative/drive";
  std::ofstream(notes / (vx::core::new_uuid7_text() + ".folder")) << (dir.path() / "gone").string();

  std::set<fs::path> swept;
  sweep_noted_folders(notes, [&](const fs::path& folder) {
    swept.insert(folder);
    remove_unheld_working_files(folder);
  });
  EXPECT_EQ(swept, (std::set<fs::path>{dir.path() / "gone", drive}));
  EXPECT_EQ(names_in(drive), std::set<std::string>{"earlier.qlsync"});
  EXPECT_TRUE(fs::is_empty(notes));
}

// What stands at the chosen name and is no file is refused before anything
// is written, and stays as it was: never written into, never renamed over.
TEST(WorkingFiles, ASaveRefusesWhatIsNoFileAtTheNameAndAMissingFolder) {
  vx::test_support::TempDir dir;
  const fs::path d = dir.path();
  fs::create_directories(d / "folder.pdf");
  std::ofstream(d / "folder.pdf" / "inside") << "keep";
  testing::FifoWatch fifo(d / "pipe.pdf");
  ASSERT_TRUE(fifo.made());
  std::ofstream(d / "plain") << "x";
  struct Case {
    fs::path target;
    SaveFailure kind;
  };
  for (const Case& c : {Case{d / "folder.pdf", SaveFailure::NotAFile}, Case{d / "pipe.pdf", SaveFailure::NotAFile},
                        Case{d / "absent" / "x.pdf", SaveFailure::NoFolder},
                        Case{d / "plain" / "x.pdf", SaveFailure::NoFolder}}) {
    SCOPED_TRACE(c.target.string());
    EXPECT_EQ(check_save_target(c.target).error().kind, c.kind);
    auto failed = save_file_replacing(c.target, bytes_of("new contents"), {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, c.kind);
  }
  EXPECT_EQ(names_in(d), (std::set<std::string>{"folder.pdf", "pipe.pdf", "plain"}));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(d / "pipe.pdf")));
  EXPECT_FALSE(fifo.opened_by_a_reader());
  EXPECT_EQ(names_in(d / "folder.pdf"), std::set<std::string>{"inside"});
  EXPECT_TRUE(check_save_target(d / "new.pdf"));
  EXPECT_TRUE(check_save_target(d / "plain"));
}

// Writers in one folder at once: each one's sweep may find another's working
// file in the moment between its making and its lock, and every save still
// ends whole.
TEST(WorkingFiles, SavesInOneFolderAtOnceAllEndWhole) {
  vx::test_support::TempDir dir;
  constexpr int kWriters = 8;
  constexpr int kSaves = 250;
  std::vector<std::thread> writers;
  std::vector<int> failed(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kSaves; ++i) {
        const std::string contents = "writer " + std::to_string(w) + " save " + std::to_string(i);
        if (!save_file_replacing(dir.path() / ("file" + std::to_string(w)), bytes_of(contents), {})) ++failed[w];
      }
    });
  }
  for (auto& t : writers) t.join();
  std::set<std::string> expected;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(failed[w], 0) << "writer " << w;
    EXPECT_EQ(text_of(dir.path() / ("file" + std::to_string(w))), "writer " + std::to_string(w) + " save " + std::to_string(kSaves - 1));
    expected.insert("file" + std::to_string(w));
  }
  EXPECT_EQ(names_in(dir.path()), expected);
}

}  // namespace
}  // namespace vx::platform
