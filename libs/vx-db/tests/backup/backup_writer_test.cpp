// Writing backups of a real store: what the file holds when read back, how
// the database is cut, which blob files are taken, and what every failure
// and every concurrent writer leaves behind.

#include "vx/db/backup/backup_writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "backup_file_builder.hpp"
#include "killed_backup_names.hpp"
#include "name_swapper.hpp"
#include "planted_nodes.hpp"
#include "clinic/clinic_fixture.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/core/ids.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// Lists entries of every type, not just files. A folder that is missing or cannot be read gives an
// empty set instead of throwing, so a test that expects an empty folder also passes when there is
// none.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// Adds to the clinic store what a backup test needs: a blob folder path, the key that opens
// backups and its wrapped form, which the header is compared with. The blob folder is not created
// here.
class BackupWriter : public ClinicFixture {
 protected:
  void SetUp() override {
    ClinicFixture::SetUp();
    blobs_ = root_ / "blobs";
    auto keys = read_org_keys(*db_);
    ASSERT_TRUE(keys) << outcome(keys);
    odk_ = keys->odk;
    wrapped_ = keys->wrapped_odk;
  }

  // Fills a table outside the registry until the store holds `bytes`.
  void grow_store(std::size_t bytes) {
    // The writer lock is held until all rows are in.
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("CREATE TABLE IF NOT EXISTS bulk (b BLOB)"));
    auto st = c->prepare("INSERT INTO bulk VALUES (randomblob(?1))");
    ASSERT_TRUE(st);
    // Rows of 1 MiB, rounded up: 5 << 20 gives five rows, and one byte more would give six.
    constexpr std::size_t kRow = 1 << 20;
    for (std::size_t done = 0; done < bytes; done += kRow) {
      // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
      // comes before each binding.
      st->reset();
      ASSERT_TRUE(st->bind_int64(1, kRow));
      ASSERT_TRUE(st->run());
    }
  }

  // The fixed-size span checks nothing at run time, so the key must really be 32 bytes long. The
  // same goes for odk(), and both views live only as long as the fixture.
  std::span<const std::uint8_t, 32> db_key() const { return std::span<const std::uint8_t, 32>(key_.data(), 32); }
  std::span<const std::uint8_t, 32> odk() const { return std::span<const std::uint8_t, 32>(odk_.data(), 32); }

  // With default options there is no notes folder, no scratch folder and no checkpoint; tests that
  // need one of them pass their own.
  DbResult<BackupInfo> write(const fs::path& dest, const BackupWriteOptions& options = {}) {
    return write_backup_file(*db_, db_key(), blobs_, dest, "1.0.0-test", options);
  }

  fs::path blobs_;
  vx::core::SecretBytes odk_;
  std::vector<std::uint8_t> wrapped_;
};

TEST_F(BackupWriter, ABackupOfARealStoreReadsBackWhole) {
  add_user("reception", "4321");
  std::vector<std::string> hashes;
  // The empty blob is the edge case here: it has a name and a stored file like the others and must
  // be listed too.
  for (std::string content : {std::string(), std::string("x-ray of 36"), std::string(300'000, 'p')}) {
    auto h = put_blob(blobs_, *db_, span_of(content), "application/octet-stream");
    ASSERT_TRUE(h) << outcome(h);
    hashes.push_back(*h);
  }
  // More than one 4 MiB chunk, which the check for at least two chunks below depends on.
  grow_store(5 << 20);
  // Neither folder exists yet, so the writer has to create both.
  const fs::path dest = root_ / "backups" / "auto" / "quillora-test.qlbak";
  // Taken before the backup starts, as the lower bound for the manifest's creation time.
  const std::int64_t before = vx::platform::system_clock().now_ms();
  auto info = write(dest);
  ASSERT_TRUE(info) << outcome(info);

  const fs::path image = root_ / "image.db", out_blobs = root_ / "restored-blobs";
  auto read = read_backup_file(dest, odk(), {image, out_blobs});
  ASSERT_TRUE(read) << outcome(read);
  const Manifest& m = read->manifest;
  EXPECT_GE(m.db_chunks, 2u);
  EXPECT_EQ(fs::file_size(image), m.db_bytes);
  EXPECT_EQ(sha256_hex(read_bytes(image)), m.db_sha256);
  EXPECT_EQ(m.org_id, kOrgId);
  EXPECT_EQ(m.device_id, db_->device_id());
  EXPECT_EQ(m.schema_version, static_cast<std::int64_t>(SCHEMA_VERSION));
  EXPECT_GE(m.created_at, before);
  EXPECT_EQ(m.db_key_hex.view(), vx::core::to_hex(key_.span()));
  // The user added above and one that the clinic had already.
  EXPECT_EQ(m.counts.at("users"), 2);
  // Counts cover registered tables only. The bulk table still travels in the image but is not
  // counted.
  EXPECT_FALSE(m.counts.contains("bulk"));
  {
    auto key = vx::core::from_hex(m.db_key_hex.view());
    // The key comes from the manifest and not from the fixture, which shows that the backup alone
    // is enough to open its database.
    auto conn = open_keyed_database_file(image.string(), *key);
    ASSERT_TRUE(conn) << outcome(conn);
    EXPECT_EQ(query_text(*conn, "PRAGMA integrity_check"), "ok");
    // The image has to stand alone as one file. In WAL mode it would want a second file beside it,
    // which a backup does not carry.
    EXPECT_EQ(query_text(*conn, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(count_registry_rows(*conn).value(), m.counts);
  }
  ASSERT_EQ(m.blobs.size(), 3u);
  // Compares the files as stored, still sealed: blobs go into a backup and come out of it byte for
  // byte.
  for (const std::string& h : hashes) EXPECT_EQ(read_bytes(blob_file_path(out_blobs, h)), read_bytes(blob_file_path(blobs_, h)));
  EXPECT_TRUE(std::is_sorted(m.blobs.begin(), m.blobs.end(),
                             [](const BlobEntry& a, const BlobEntry& b) { return a.sha < b.sha; }));

  // What the writer reports must be what a reader can work out later from the manifest and the
  // file size.
  EXPECT_EQ(*info, backup_summary_from_manifest(m, fs::file_size(dest)));
  EXPECT_EQ(names_in(dest.parent_path()), std::set<std::string>{"quillora-test.qlbak"});

  // The header needs no key.
  vx::platform::UniqueFd fd(::open(dest.c_str(), O_RDONLY));
  auto head = read_backup_header(fd.get());
  ASSERT_TRUE(head) << outcome(head);
  EXPECT_EQ(head->header.org_id, kOrgId);
  EXPECT_EQ(head->header.wrapped_odk, vx::core::to_hex(wrapped_));
}

TEST_F(BackupWriter, ImagesAreCutInto4MiBChunks) {
  struct Case {
    std::size_t size;
    std::vector<std::uint32_t> lengths;  // plaintext per chunk
  };
  // The edges of the cut: an empty image gives no chunk at all rather than an empty one, a full
  // chunk is not followed by an empty one, and one byte more starts a second chunk of length 1.
  const std::vector<Case> cases = {
      {0, {}},
      {1, {1}},
      {BACKUP_CHUNK_BYTES, {static_cast<std::uint32_t>(BACKUP_CHUNK_BYTES)}},
      {BACKUP_CHUNK_BYTES + 1, {static_cast<std::uint32_t>(BACKUP_CHUNK_BYTES), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint8_t> image(c.size);
    // The shift makes neighbouring 512-byte blocks differ, so data that is moved or repeated by a
    // block changes the image.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    write_bytes(root_ / "image", image);
    BackupFileBuilder b;
    {
      auto out = BufferedFileWriter::create(root_ / "chunks");
      ASSERT_TRUE(out);
      // Writes the chunk records alone, with no header or manifest, so the test wraps them in a
      // file of the builder's afterwards.
      auto sealed = write_database_chunks(*out, root_ / "image", b.key(), kBackupOrg);
      ASSERT_TRUE(sealed) << outcome(sealed);
      // Closed before the file is read back below, since bytes still in the buffer would be
      // missing from it.
      ASSERT_TRUE(out->close());
      EXPECT_EQ(sealed->chunks, c.lengths.size());
      EXPECT_EQ(sealed->bytes, c.size);
      EXPECT_EQ(sealed->sha256, sha256_hex(image));
      // The builder takes the figures that the writer reported, so the read at the end fails if
      // any of them is wrong.
      b.manifest.db_chunks = sealed->chunks;
      b.manifest.db_bytes = sealed->bytes;
      b.manifest.db_sha256 = sealed->sha256;
    }
    auto chunks = read_bytes(root_ / "chunks");
    std::size_t at = 0;
    for (std::uint32_t length : c.lengths) {
      // Makes sure that the five bytes of the record head are there before they are read.
      ASSERT_LE(at + 5, chunks.size());
      EXPECT_EQ(chunks[at], 1);
      std::uint32_t l = get_u32_le(std::span<const std::uint8_t, 4>(chunks.data() + at + 1, 4));
      // The length in the record is that of the sealed payload. The last chunk of the fourth case,
      // for example, stores 1 + SEAL_OVERHEAD_BYTES.
      EXPECT_EQ(l, length + vx::core::SEAL_OVERHEAD_BYTES);
      b.records.emplace_back(chunks.begin() + static_cast<long>(at), chunks.begin() + static_cast<long>(at + 5 + l));
      at += 5 + l;
    }
    // Nothing may follow the last chunk, and for the empty image the file itself must be empty.
    EXPECT_EQ(at, chunks.size());
    write_bytes(root_ / "c.qlbak", b.build().bytes);
    auto read = read_backup_file(root_ / "c.qlbak", b.key(), {root_ / "back.db", std::nullopt});
    ASSERT_TRUE(read) << outcome(read);
    EXPECT_EQ(read_bytes(root_ / "back.db"), image);
  }
}

TEST_F(BackupWriter, OnlyStoreFilesAtTheirPlaceAreTaken) {
  // Both are 64 lower-case hex digits, which is what makes a file name count. The 0 at the end of
  // `b` brings a digit in.
  const std::string a(64, 'a'), b = std::string(63, 'b') + "0";
  auto file = [&](const fs::path& rel) {
    fs::create_directories((blobs_ / rel).parent_path());
    write_bytes(blobs_ / rel, {1, 2, 3});
  };
  file("bb/bb/" + b);
  file("aa/aa/" + a);
  file("zz/yy/" + a);                    // any folder names
  file("aa/aa/" + std::string(64, 'A'));  // the store never names a file in upper case
  file("aa/aa/" + std::string(63, 'a'));
  file("aa/aa/" + a + ".tmp");
  file("aa/" + a);                       // too shallow
  file("aa/aa/aa/" + a);                 // too deep
  fs::create_directories(blobs_ / "cc/cc" / std::string(64, 'c'));  // a folder
  auto found = list_stored_blobs(blobs_);
  std::vector<std::string> seen;
  for (const auto& f : found) seen.push_back(f.path.lexically_relative(blobs_).string());
  // Sorted by file name first and by folder second: both files named `a` come before `b`, although
  // "zz" sorts after "bb". The same name in two folders is listed twice.
  EXPECT_EQ(seen, (std::vector<std::string>{"aa/aa/" + a, "zz/yy/" + a, "bb/bb/" + b}));
  EXPECT_TRUE(list_stored_blobs(root_ / "no-such-folder").empty());
}

TEST_F(BackupWriter, NoBlobsFolderGivesAnEmptyBlobList) {
  // write() passes blobs_ on, so this changes where the backup looks for blobs. A missing folder
  // counts as no blobs and not as an error.
  blobs_ = root_ / "no-blobs-here";
  const fs::path dest = root_ / "b.qlbak";
  auto info = write(dest);
  ASSERT_TRUE(info) << outcome(info);
  EXPECT_EQ(info->blob_count, 0u);
  auto read = read_backup_file(dest, odk(), {});
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_TRUE(read->manifest.blobs.empty());
}

TEST_F(BackupWriter, AFailedVerificationLeavesTheOldBackupAndNoWorkingFile) {
  const fs::path dest = root_ / "backups" / "x.qlbak";
  fs::create_directories(dest.parent_path());
  write_bytes(dest, {7, 7, 7});
  BackupWriteOptions options;
  // The writer calls the checkpoint with the name of the point it has reached, and an error
  // returned from it ends the backup as if that step had failed.
  options.checkpoint = [](std::string_view point) -> DbResult<void> {
    if (point == "verification") return std::unexpected(DbError::io(EIO));
    return {};
  };
  auto info = write(dest, options);
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().is(DbErrorKind::Io));
  EXPECT_EQ(names_in(dest.parent_path()), std::set<std::string>{"x.qlbak"});
  // The new file takes the destination's name only after it has been verified, so until then the
  // old backup keeps its content.
  EXPECT_EQ(read_bytes(dest), (std::vector<std::uint8_t>{7, 7, 7}));
}

TEST_F(BackupWriter, TwoWritersToOneDestinationLeaveOneWholeFile) {
  const fs::path dest = root_ / "shared" / "x.qlbak";
  // The two promises fix the order: the first writer stops once its temporary file exists, the
  // second runs from start to end, and then the first goes on and finishes last.
  std::promise<void> second_done;
  std::promise<void> first_waiting;
  BackupWriteOptions held;
  // `waited` lets the pause happen once. A second set_value on the same promise would throw.
  held.checkpoint = [&, waited = false](std::string_view point) mutable -> DbResult<void> {
    if (point == "temporary file created" && !waited) {
      waited = true;
      first_waiting.set_value();
      second_done.get_future().wait();
    }
    return {};
  };
  std::thread first([&] { EXPECT_EQ(outcome(write(dest, held)), "ok"); });
  first_waiting.get_future().wait();
  // An EXPECT, because leaving the test here would keep the first writer waiting and destroy a
  // thread that has not been joined, which ends the program.
  EXPECT_EQ(outcome(write(dest)), "ok");
  second_done.set_value();
  first.join();
  // Each writer has a temporary file of its own, so whichever renames last leaves a whole backup
  // and never a mixture of the two.
  EXPECT_EQ(outcome(read_backup_file(dest, odk(), {})), "ok");
  EXPECT_EQ(names_in(dest.parent_path()), std::set<std::string>{"x.qlbak"});
}

// A killed backup's files are removed by the next backup into the folder,
// however recent, as its note names them; a live writer's stay, and so do
// files of anyone else's that look like working files, and any node that is
// no regular file at a noted name (never opened: a FIFO there would hold the
// backup for ever).
TEST_F(BackupWriter, TheNextBackupRemovesWhatAKilledBackupsNoteNamesAndNothingElse) {
  const fs::path folder = root_ / "auto";
  const fs::path notes = root_ / "working";
  fs::create_directories(folder);
  const std::string killed = vx::core::new_uuid7_text();
  const std::vector<std::string> killed_names = killed_backup_names(folder / "a.qlbak", killed);
  // Leaves the named files in the folder and a note in `notes` that lists them, as a writer that
  // died halfway would.
  ASSERT_TRUE(vx::platform::testing::killed_writer(notes, folder, killed_names, killed_names));
  // Another killed backup whose files were replaced by nodes of every kind.
  const std::string planted = vx::core::new_uuid7_text();
  const std::vector<std::string> planted_names = killed_backup_names(folder / "p.qlbak", planted);
  ASSERT_TRUE(vx::platform::testing::killed_writer(notes, folder, planted_names, planted_names));
  write_bytes(root_ / "victim", {7});
  std::map<std::string, vx::platform::testing::NodeKind> nodes;
  // Each kind of node takes the place of one noted file. The last name is not replaced: it stays a
  // regular file, and `expected` below counts on its removal.
  for (std::size_t i = 0; i < std::size(vx::platform::testing::kPlantedKinds); ++i) {
    const auto kind = vx::platform::testing::kPlantedKinds[i];
    fs::remove(folder / planted_names[i]);
    ASSERT_TRUE(vx::platform::testing::plant_node(kind, folder / planted_names[i], root_ / "victim"));
    nodes[planted_names[i]] = kind;
  }
  // Files of the user's own named like a backup's working files, and an empty
  // folder so named.
  const std::string stem = "b." + vx::core::new_uuid7_text();
  // These fit the pattern of working names or come close to it, but no note lists them, and that
  // alone must keep them.
  const std::set<std::string> foreign = {stem + ".snap.tmp", stem + ".qlbak.tmp", stem + ".qlbak.verify.tmp",
                                         "notes.snap.tmp"};
  for (const std::string& name : foreign) write_bytes(folder / name, {1});
  fs::create_directory(folder / ("c." + vx::core::new_uuid7_text() + ".qlbak.tmp"));
  // Taken after everything has been planted and before the backup runs, then reduced by just the
  // regular files that the notes name.
  std::set<std::string> expected = names_in(folder);
  for (const std::string& name : killed_names) expected.erase(name);
  expected.erase(planted_names.back());
  expected.insert("d.qlbak");

  BackupWriteOptions options;
  // The notes folder is how the new backup learns of the killed ones, and its own note goes there
  // too.
  options.notes_folder = notes;
  ASSERT_EQ(outcome(write(folder / "d.qlbak", options)), "ok");
  EXPECT_EQ(names_in(folder), expected);
  for (const auto& [name, kind] : nodes) {
    // symlink_status looks at the node itself. Following a planted link would report the type of
    // its target.
    EXPECT_EQ(fs::symlink_status(folder / name).type(), vx::platform::testing::node_file_type(kind)) << name;
  }
  EXPECT_EQ(read_bytes(root_ / "victim"), std::vector<std::uint8_t>{7});
  EXPECT_TRUE(fs::is_empty(notes)) << "the killed backups' notes go, and the backup's own";
}

// Someone who can write into the chosen folder swaps a node of their own in
// at each name the backup makes there, the moment it appears: a link to a
// file outside the folder or to the live store, a FIFO, a folder. The backup
// either puts a whole backup of its own under the final name or answers
// `backup_write_failed`; what the links name stays as it was, the store
// whole, and after the next start's sweep nothing of the backup's is left in
// the folder or in its scratch folder.
TEST_F(BackupWriter, NamesSwappedWhileABackupWritesAreNeverTurnedAgainstAnything) {
  using vx::platform::testing::SwapKind;
  add_user("reception", "4321");
  for (std::string content : {std::string("x-ray of 36"), std::string(200'000, 'p')})
    ASSERT_TRUE(put_blob(blobs_, *db_, span_of(content), "application/octet-stream"));
  std::map<std::string, std::int64_t> counts;
  {
    // The block gives the reader connection back before the backups start.
    auto c = db_->lock_reader();
    counts = count_registry_rows(*c).value();
  }
  const fs::path victim = root_ / "victim.bin";
  struct Case {
    SwapKind kind;
    fs::path link_target;
  };
  // The second link points at the live store, where writing through the link would destroy the
  // clinic's own data.
  for (const Case& c : {Case{SwapKind::Link, victim}, Case{SwapKind::Link, db_path()}, Case{SwapKind::Fifo, {}},
                        Case{SwapKind::Folder, {}}}) {
    SCOPED_TRACE(std::string(vx::platform::testing::swap_kind_name(c.kind)) + " " + c.link_target.string());
    // A new folder for each case, so nodes planted in one round cannot turn up in the next. The
    // notes folder is shared, and each round has to leave it empty.
    const fs::path folder = root_ / ("shared-" + vx::core::new_uuid7_text());
    const fs::path notes = root_ / "data" / "working";
    fs::create_directories(folder);
    write_bytes(victim, {7, 7, 7});
    const fs::path dest = folder / "quillora-x.qlbak";
    BackupWriteOptions options;
    options.notes_folder = notes;
    // The snapshot is made here, out of reach of whoever can write to the chosen folder.
    options.scratch_folder = notes;
    // The filter leaves the final name alone, so the swaps hit the working names only.
    vx::platform::testing::NameSwapper swapper(folder, c.kind, c.link_target,
                                               [](const std::string& name) { return name != "quillora-x.qlbak"; });
    // The swapper has to be watching before the backup starts, or the first names could appear
    // unseen.
    ASSERT_TRUE(swapper.ready());
    auto info = write(dest, options);
    swapper.stop();
    // Timing decides whether a swap hits in time, so both outcomes are allowed, each with its own
    // conditions.
    if (info) {
      // Never opened unless a regular file: a FIFO there would hold the test.
      const bool whole = fs::is_regular_file(fs::symlink_status(dest));
      EXPECT_TRUE(whole) << "the final name is no file of the backup's";
      if (whole) EXPECT_EQ(outcome(read_backup_file(dest, odk(), {})), "ok");
    } else {
      EXPECT_EQ(outcome(info), "backup_write_failed");
      // A failure is accepted only if a swap really took place; otherwise the backup failed for a
      // reason of its own.
      EXPECT_FALSE(swapper.swapped().empty());
      EXPECT_EQ(fs::symlink_status(dest).type(), fs::file_type::not_found);
    }
    EXPECT_EQ(read_bytes(victim), (std::vector<std::uint8_t>{7, 7, 7}));
    {
      // A fresh connection to the file, separate from the fixture's, so the check is of what is on
      // disk.
      auto store = open_keyed_database_file(db_path(), key_.span());
      ASSERT_TRUE(store) << outcome(store);
      EXPECT_EQ(query_text(*store, "PRAGMA integrity_check"), "ok");
      EXPECT_EQ(count_registry_rows(*store).value(), counts);
    }
    (void)vx::platform::sweep_working_notes(notes, vx::platform::system_clock().now_ms());
    EXPECT_EQ(swapper.leftovers("quillora-x.qlbak"), std::set<std::string>{});
    EXPECT_EQ(swapper.planted_gone(), std::set<std::string>{}) << "what the swap put there stays";
    EXPECT_EQ(names_in(notes), std::set<std::string>{}) << "the snapshot and the notes go";
  }
}

// The snapshot needs room for the store in the scratch folder: without it
// the backup says so before anything is written into the chosen folder.
// Run in a child with a 1 MiB file system of its own mounted at the scratch
// folder (skipped where mounts cannot be made).
TEST_F(BackupWriter, ABackupWithoutRoomForItsSnapshotSaysSoBeforeWritingAnything) {
  // At least twice the size of the 1 MiB file system mounted below, so the snapshot cannot fit.
  grow_store(2 << 20);
  const fs::path folder = root_ / "chosen";
  const fs::path scratch = root_ / "data" / "working";
  fs::create_directories(folder);
  fs::create_directories(scratch);
  // Told of every name made in the chosen folder, however briefly.
  vx::platform::UniqueFd made(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // The watch is set before the fork and keeps its events queued, so a file that was created and
  // removed again still shows up after the child has ended.
  ASSERT_TRUE(made.ok() && ::inotify_add_watch(made.get(), folder.c_str(), IN_CREATE) >= 0);
  int answer[2];
  // Carries the outcome to the parent as text, since a failed expectation in the child would never
  // reach the parent's test result.
  ASSERT_EQ(::pipe(answer), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit. Returning would run the fixture's teardown and the
  // remaining tests a second time.
  if (child == 0) {
    ::close(answer[0]);
    // The order matters: first a mount namespace of its own, then its mounts made private, so that
    // the tmpfs does not spread to the host.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", scratch.c_str(), "tmpfs", 0, "size=1m") != 0)
      ::_exit(77);
    // A connection of the child's own: none is carried across a fork.
    auto db = open_database(db_path(), key_.span(), "1.0.0-test");
    // Stays in place if the store cannot be opened in the child, so that failure is not mistaken
    // for the backup's answer.
    std::string told = "no store";
    if (db) {
      BackupWriteOptions options;
      options.notes_folder = scratch;
      options.scratch_folder = scratch;
      told = outcome(write_backup_file(**db, db_key(), blobs_, folder / "x.qlbak", "1.0.0-test", options));
    }
    (void)!::write(answer[1], told.data(), told.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string told;
  char buffer[256];
  // Reads until the pipe ends, which works only because the parent has closed its own writing end
  // above.
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) told.append(buffer, static_cast<std::size_t>(n));
  ::close(answer[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 77 is the child's exit code for mounts that could not be made; any other code goes on to the
  // checks.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(told, std::generic_category().message(ENOSPC));
  char event[4096];
  // The descriptor does not block, so a read with no event waiting fails at once, and that failure
  // is the result wanted here.
  EXPECT_LT(::read(made.get(), event, sizeof event), 0) << "a name was made in the chosen folder";
  EXPECT_EQ(names_in(folder), std::set<std::string>{});
  // The tmpfs was mounted in the child's namespace alone, so what the parent lists is the folder
  // underneath it.
  EXPECT_EQ(names_in(scratch), std::set<std::string>{});
}

TEST(BackupWorkingNames, AreTheDestinationsOwnWithAUniquePart) {
  const std::string u = "0194a000-0000-7000-8000-0000000000aa";
  // The unique part replaces only the last extension: "x.qlbak" gives "x", "x.y.vxbak" gives
  // "x.y", and a name without an extension is kept whole.
  EXPECT_EQ(backup_working_path("/b/x.qlbak", u, "snap.tmp"), fs::path("/b/x." + u + ".snap.tmp"));
  EXPECT_EQ(backup_working_path("/b/x", u, "qlbak.tmp"), fs::path("/b/x." + u + ".qlbak.tmp"));
  EXPECT_EQ(backup_working_path("/b/x.y.vxbak", u, "qlbak.tmp"), fs::path("/b/x.y." + u + ".qlbak.tmp"));
  // SQLite's side files with -journal, -wal and -shm count as working files as well, and the part
  // before the UUID may be empty. A missing UUID, one with letters that are not hex, or a missing
  // dot after it rules a name out.
  for (const auto& [name, form] : std::vector<std::pair<std::string, bool>>{
           {"x." + u + ".snap.tmp", true},
           {"." + u + ".qlbak.tmp", true},
           {"x." + u + ".qlbak.verify.tmp", true},
           {"x." + u + ".snap.tmp-journal", true},
           {"x." + u + ".snap.tmp-wal", true},
           {"x." + u + ".qlbak.tmp-shm", true},
           {"x." + u + ".snap.tmp-other", false},
           {"x." + u + ".other.tmp", false},
           {"x.snap.tmp", false},
           {"x.0194a000-0000-7000-8000-0000000000zz.snap.tmp", false},
           {"x." + u + "snap.tmp", false},
       }) {
    EXPECT_EQ(is_backup_working_file_name(name), form) << name;
  }
}

TEST_F(BackupWriter, TracingWritesFiveLinesOnlyWhenAsked) {
  ::setenv("VX_BACKUP_TRACE", "", 1);
  ::testing::internal::CaptureStderr();
  // The variable is set but empty, so its presence is what turns tracing on, not its value.
  auto traced = write(root_ / "t.qlbak");
  std::string lines = ::testing::internal::GetCapturedStderr();
  ::unsetenv("VX_BACKUP_TRACE");
  ASSERT_TRUE(traced) << outcome(traced);
  std::istringstream in(lines);
  std::vector<std::string> steps;
  // Seven characters of "backup ", a step name padded to 28, then the seconds with one decimal.
  // The substr below relies on these widths.
  const std::regex form(R"(^backup .{28} +[0-9]+\.[0-9] s$)");
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_match(line, form)) << line;
    std::string step = line.substr(7, 28);
    // Cuts the padding: "row counts" has 10 characters, so 18 spaces go.
    steps.push_back(step.substr(0, step.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"snapshot written", "row counts", "database sealed", "file written",
                                             "verified"}));

  ::testing::internal::CaptureStderr();
  // The variable has been unset by now, so the same call must print nothing.
  auto quiet = write(root_ / "q.qlbak");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(quiet);
}

TEST_F(BackupWriter, ABusyStoresBackupEndsAndReadsBackWhole) {
  // Large enough that the copy takes a while and the other thread gets commits in during it.
  grow_store(50 << 20);
  {
    auto c = db_->lock_writer();
    ASSERT_TRUE(c->exec("CREATE TABLE ticks (n INTEGER)"));
  }
  // Commits back to back while the copy runs: each one would restart an
  // online backup that does not hold its read transaction across steps.
  constexpr int kCap = 200'000;
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  std::thread committer([&] {
    while (!stop.load() && commits.load() < kCap) {
      // Taken anew for each insert and released after it, so the lock is free again between two
      // commits.
      auto c = db_->lock_writer();
      ASSERT_TRUE(c->exec("INSERT INTO ticks VALUES (1)"));
      commits.fetch_add(1);
    }
  });
  auto info = write(root_ / "busy.qlbak");
  // Read before the committer is told to stop, so it counts only commits made up to the end of the
  // backup.
  const int during = commits.load();
  // Stopped and joined before the assertion on `info`, which would otherwise leave the test with a
  // thread still running.
  stop.store(true);
  committer.join();
  ASSERT_TRUE(info) << outcome(info);
  EXPECT_GT(during, 0);
  // Below the cap means that the commits were still coming when the backup ended: it did not have
  // to wait for them to run out.
  EXPECT_LT(during, kCap);
  auto read = read_backup_file(root_ / "busy.qlbak", odk(), {root_ / "busy.db", std::nullopt});
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_GT(read->manifest.db_bytes, 50u << 20);
  auto conn = open_keyed_database_file((root_ / "busy.db").string(), key_.span());
  ASSERT_TRUE(conn);
  EXPECT_EQ(query_text(*conn, "PRAGMA integrity_check"), "ok");
}

// A bare store with no clinic set up in it, and so with no organization keys for a backup to use.
class BackupWriterWithoutOrganisation : public StoreFixture {};

TEST_F(BackupWriterWithoutOrganisation, IsForbiddenAndWritesNothing) {
  auto db = open();
  ASSERT_TRUE(db);
  const fs::path dest = root_ / "backups" / "x.qlbak";
  auto info = write_backup_file(*db, std::span<const std::uint8_t, 32>(key_.data(), 32), root_ / "blobs", dest, "1");
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().is(DbErrorKind::Forbidden));
  EXPECT_EQ(info.error().text(), "no organization on this device");
  // The refusal comes before the destination's folder is created, so not even an empty folder is
  // left.
  EXPECT_FALSE(fs::exists(root_ / "backups"));
}

}  // namespace
}  // namespace vx::db
