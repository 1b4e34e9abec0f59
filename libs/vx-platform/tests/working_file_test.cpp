#include "vx/platform/working_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fifo_watch.hpp"
#include "name_swapper.hpp"
#include "planted_nodes.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/clock.hpp"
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

fs::file_type type_at(const fs::path& p) { return fs::symlink_status(p).type(); }

// Only what a killed writer's note names goes, and of that only a regular
// file nobody holds: a node of another kind put at a noted name is neither
// opened nor followed nor removed, and nothing the note does not name is
// touched, whatever it looks like.
TEST(WorkingFiles, OnlyTheFilesAKilledWritersNoteNamesGoAndOnlyRegularOnes) {
  vx::test_support::TempDir dir;
  const fs::path notes = dir.path() / "data" / "working";
  const fs::path d = dir.path() / "drive";
  fs::create_directories(d);
  const auto working = [](const std::string& target, const std::string& ext) {
    return working_file_path(target, vx::core::new_uuid7_text(), ext).string();
  };
  const std::string gone = working("book.xlsx", "tmp");
  const std::string gone_stream = working("a.qlsync", "stream");
  const std::string gone_tmp = working("a.qlsync", "tmp");
  const std::string never_made = working("a.pdf", "tmp");
  const std::string piped = working("c.pdf", "tmp");
  const std::string socketed = working("s.pdf", "tmp");
  const std::string linked = working("v.pdf", "tmp");
  const std::string foldered = working("f.pdf", "tmp");
  const std::string held_elsewhere = working("h.pdf", "tmp");
  ASSERT_TRUE(testing::killed_writer(notes, d,
                {gone, gone_stream, gone_tmp, never_made, piped, socketed, linked, foldered, held_elsewhere},
                {gone, gone_stream, gone_tmp, piped, socketed, linked, foldered, held_elsewhere}));
  // Someone who can write into the folder puts other nodes at noted names.
  for (const std::string& name : {piped, socketed, linked, foldered}) fs::remove(d / name);
  testing::FifoWatch fifo(d / piped);
  ASSERT_TRUE(fifo.made());
  ASSERT_TRUE(testing::make_socket_file(d / socketed));
  std::ofstream(dir.path() / "victim") << "keep";
  fs::create_symlink(dir.path() / "victim", d / linked);
  fs::create_directory(d / foldered);
  // Another program holds one of the files.
  UniqueFd other(::open((d / held_elsewhere).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
  // A live writer's note and file, and files of the user's own that look like working files.
  const std::string live = working("b.qlsync", "stream");
  const WorkingFolderNote live_note(notes, d, {live});
  auto live_file = WorkingFile::create(d / live);
  ASSERT_TRUE(live_note.written() && live_file);
  const std::set<std::string> foreign = {working("mine.docx", "tmp"), working("book.xlsx", "stream"), "notes.tmp",
                                         "book.xlsx"};
  for (const std::string& n : foreign) std::ofstream(d / n) << "mine";

  const WorkingNoteSweep swept = sweep_working_notes(notes, 0);
  EXPECT_EQ(swept.removed, 3u);
  std::set<std::string> expected = foreign;
  expected.insert({piped, socketed, linked, foldered, held_elsewhere, live});
  EXPECT_EQ(names_in(d), expected);
  EXPECT_FALSE(fifo.opened_by_a_reader());
  EXPECT_EQ(type_at(d / piped), fs::file_type::fifo);
  EXPECT_EQ(type_at(d / socketed), fs::file_type::socket);
  EXPECT_EQ(type_at(d / linked), fs::file_type::symlink);
  EXPECT_EQ(type_at(d / foldered), fs::file_type::directory);
  EXPECT_EQ(text_of(dir.path() / "victim"), "keep");
  for (const std::string& n : foreign) EXPECT_EQ(text_of(d / n), "mine") << n;
  // The killed writer's note went; the live one's stays until its writer ends.
  EXPECT_EQ(names_in(notes).size(), 1u);
  EXPECT_EQ(sweep_working_notes(notes, 0).removed, 0u);
  EXPECT_TRUE(fs::exists(d / live));
}

// A note whose folder is not there (a flash drive not plugged in) waits for
// a later start that finds it, until it is too old to be worth it; a note
// that names no absolute folder goes unread, and what stands at a note's
// name and is no file is no note.
TEST(WorkingFiles, ANoteOfAFolderNotThereIsKeptForALaterSweepForAWhile) {
  vx::test_support::TempDir dir;
  const fs::path notes = dir.path() / "data" / "working";
  const fs::path drive = dir.path() / "drive";
  const fs::path share = dir.path() / "share";
  fs::create_directories(drive);
  fs::create_directories(share);
  const std::string on_drive = working_file_path("x.qlsync", vx::core::new_uuid7_text(), "stream").string();
  const std::string on_share = working_file_path("y.pdf", vx::core::new_uuid7_text(), "tmp").string();
  ASSERT_TRUE(testing::killed_writer(notes, drive, {on_drive}, {on_drive}));
  ASSERT_TRUE(testing::killed_writer(notes, share, {on_share}, {on_share}));
  fs::rename(drive, dir.path() / "unplugged");
  fs::rename(share, dir.path() / "gone");
  std::ofstream(notes / (vx::core::new_uuid7_text() + ".folder")) << "relative/drive";
  testing::FifoWatch fifo(notes / (vx::core::new_uuid7_text() + ".folder"));
  ASSERT_TRUE(fifo.made());
  fs::create_directory(notes / (vx::core::new_uuid7_text() + ".folder"));
  fs::create_symlink(dir.path() / "elsewhere", notes / (vx::core::new_uuid7_text() + ".folder"));
  const std::int64_t now = vx::platform::now_unix_ms();

  WorkingNoteSweep swept = sweep_working_notes(notes, now);
  EXPECT_EQ(swept.kept, 2u);
  EXPECT_EQ(names_in(notes).size(), 5u) << "the two kept, the FIFO, the folder and the link";
  EXPECT_FALSE(fifo.opened_by_a_reader());
  // Plugged in again: its leftover goes at the next sweep.
  fs::rename(dir.path() / "unplugged", drive);
  swept = sweep_working_notes(notes, now + 1000);
  EXPECT_EQ(swept.removed, 1u);
  EXPECT_EQ(swept.kept, 1u);
  EXPECT_TRUE(fs::is_empty(drive));
  // The share's note has waited long enough: it goes, and its folder, once
  // back, is no longer looked at.
  swept = sweep_working_notes(notes, now + kWorkingNoteKeptMs + 1000);
  EXPECT_EQ(swept.kept, 0u);
  fs::rename(dir.path() / "gone", share);
  EXPECT_EQ(sweep_working_notes(notes, now).removed, 0u);
  EXPECT_EQ(names_in(share), std::set<std::string>{on_share});
  EXPECT_EQ(names_in(notes).size(), 3u);
}

// Before a save, only the notes of the folder saved into are taken up.
TEST(WorkingFiles, ASaveTakesUpTheKilledWritersOfItsFolderAlone) {
  vx::test_support::TempDir dir;
  const fs::path notes = dir.path() / "working";
  const fs::path here = dir.path() / "here";
  const fs::path there = dir.path() / "there";
  fs::create_directories(here);
  fs::create_directories(there);
  const std::string left_here = working_file_path("a.pdf", vx::core::new_uuid7_text(), "tmp").string();
  const std::string left_there = working_file_path("b.pdf", vx::core::new_uuid7_text(), "tmp").string();
  ASSERT_TRUE(testing::killed_writer(notes, here / "." / "", {left_here}, {left_here}));
  ASSERT_TRUE(testing::killed_writer(notes, there, {left_there}, {left_there}));
  ASSERT_TRUE(save_file_replacing(here / "new.pdf", bytes_of("pdf"), notes));
  EXPECT_EQ(names_in(here), std::set<std::string>{"new.pdf"});
  EXPECT_EQ(names_in(there), std::set<std::string>{left_there});
  EXPECT_EQ(names_in(notes).size(), 1u);
}

TEST(WorkingFiles, ASaveReplacesTheFileWholeAndLeavesNoWorkingFile) {
  vx::test_support::TempDir dir;
  const fs::path target = dir.path() / "report.json";
  std::ofstream(target) << "old";
  ASSERT_TRUE(save_file_replacing(target, bytes_of("new contents"), dir.path() / "notes"));
  EXPECT_EQ(text_of(target), "new contents");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"notes", "report.json"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "notes"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Someone who can write into the folder swaps a node of their own in at the
// working file's name the moment it appears: the save either puts its own
// file under the final name or answers that the file is no file of its own;
// what the swap names is never written, nothing it planted is removed, and
// after the next start's sweep nothing of the save's is left.
TEST(WorkingFiles, ANameSwappedWhileTheSaveWritesIsNeverTurnedAgainstAnything) {
  // Long enough to write that the swap lands before the rename.
  const std::string contents(16 << 20, 'p');
  for (const testing::SwapKind kind : {testing::SwapKind::Link, testing::SwapKind::Fifo, testing::SwapKind::Folder}) {
    SCOPED_TRACE(testing::swap_kind_name(kind));
    vx::test_support::TempDir dir;
    const fs::path folder = dir.path() / "shared";
    const fs::path notes = dir.path() / "data" / "working";
    fs::create_directories(folder);
    std::ofstream(dir.path() / "victim") << "keep";
    const fs::path target = folder / "report.pdf";
    testing::NameSwapper swapper(folder, kind, dir.path() / "victim",
                                 [](const std::string& name) { return name != "report.pdf"; });
    ASSERT_TRUE(swapper.ready());
    auto saved = save_file_replacing(target, bytes_of(contents), notes);
    swapper.stop();
    if (saved) {
      // Never opened unless a regular file: a FIFO there would hold the test.
      EXPECT_EQ(type_at(target), fs::file_type::regular);
      EXPECT_TRUE(type_at(target) == fs::file_type::regular && text_of(target) == contents);
    } else {
      EXPECT_EQ(saved.error().kind, SaveFailure::NotAFile);
      EXPECT_FALSE(swapper.swapped().empty());
      EXPECT_EQ(type_at(target), fs::file_type::not_found);
    }
    EXPECT_EQ(text_of(dir.path() / "victim"), "keep");
    (void)sweep_working_notes(notes, 0);
    EXPECT_EQ(swapper.leftovers("report.pdf"), std::set<std::string>{});
    EXPECT_EQ(swapper.planted_gone(), std::set<std::string>{}) << "what the swap put there stays";
  }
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

// Writers in one folder at once, each noting its working file and taking up
// the folder's notes before it saves: no one's sweep takes another's file,
// and every save ends whole.
TEST(WorkingFiles, SavesInOneFolderAtOnceAllEndWhole) {
  vx::test_support::TempDir dir;
  vx::test_support::TempDir notes;
  constexpr int kWriters = 8;
  constexpr int kSaves = 250;
  std::vector<std::thread> writers;
  std::vector<int> failed(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kSaves; ++i) {
        const std::string contents = "writer " + std::to_string(w) + " save " + std::to_string(i);
        if (!save_file_replacing(dir.path() / ("file" + std::to_string(w)), bytes_of(contents), notes.path())) ++failed[w];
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
  EXPECT_TRUE(fs::is_empty(notes.path()));
}

}  // namespace
}  // namespace vx::platform
