// Sync files between stores of one clinic: export, import with blobs, the
// folder listing and the checks made before anything is decrypted.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "fifo_watch.hpp"
#include "name_swapper.hpp"
#include "planted_nodes.hpp"
#include "clinic_rows.hpp"
#include "file_stores.hpp"
#include "sync_stores.hpp"
#include "vx/core/hex.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync::testing {
namespace {

// Stores the content as a blob and adds an attachments row that names it by hash. Both are needed:
// the row makes a receiving store expect the blob, and the blob gives the export something to
// carry. Returns the hash, by which the tests find the stored blob again.
std::string add_attachment(FileStore& s, const std::string& id, const std::string& content) {
  std::vector<std::uint8_t> plain(content.begin(), content.end());
  auto hash = vx::db::put_blob(s.blobs(), s.db(), plain, "image/png");
  EXPECT_TRUE(hash) << (hash ? "" : vx::db::db_error_display(hash.error()));
  add_row(s.db(), "attachments", id,
          {{"sha256", *hash}, {"mime", std::string("image/png")}, {"size_bytes", std::int64_t(plain.size())}});
  return *hash;
}

// Exports with no progress callback, and as a full file unless a scope is given.
SyncResult<SyncFileExport> export_to(FileStore& s, const fs::path& target, const ExportScope& scope = ExportFull{}) {
  return export_sync_file(s.db(), s.blobs(), target, scope, {});
}

SyncResult<FileImportResult> import_from(FileStore& s, const fs::path& file) {
  return import_sync_file(s.db(), s.blobs(), file, {});
}

// A database error is shown with its own text; any other gives its code, such as `sync_io`, which
// the tests compare against.
std::string error_code(const SyncError& e) {
  if (const auto* db = e.db_error()) return vx::db::db_error_display(*db);
  return std::string(e.code_text());
}

// Ordered by id, so two stores with the same patients give the same text whatever order the rows
// arrived in.
std::string patients(vx::db::Db& db) {
  auto c = db.lock_reader();
  return dump_query(*c, "SELECT id, name_en FROM patients ORDER BY id");
}

TEST(SyncFile, FullFileCarriesRowsAndBlobsAndImportsOnce) {
  FileStore a, b;
  TempFolder folder;
  add_patient(a.db(), pid(1), "Ama");
  add_patient(a.db(), pid(2), "Kofi");
  const std::string hash = add_attachment(a, aid(1), "picture bytes");

  // Neither "deep" nor "er" exists yet; the export has to make the folders on the way to its
  // target.
  const fs::path target = folder.path() / "deep" / "er" / "clinic.qlsync";
  auto exported = export_to(a, target);
  ASSERT_TRUE(exported) << error_code(exported.error());
  EXPECT_EQ(exported->file_name, "clinic.qlsync");
  EXPECT_TRUE(exported->full);
  EXPECT_EQ(exported->blobs, 1u);
  // The reported size must be that of the finished file on disk, blob section included.
  EXPECT_EQ(exported->bytes, fs::file_size(target));
  // Rows and bytes are put in from the result, so the check fixes the keys, their order and the
  // bare file name without fixing the counts.
  EXPECT_EQ(sync_file_export_json(*exported).dump(),
            "{\"fileName\":\"clinic.qlsync\",\"rows\":" + std::to_string(exported->rows) +
                ",\"blobs\":1,\"bytes\":" + std::to_string(exported->bytes) + ",\"full\":true}");
  // Only the finished file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(query_text(a.db(), "SELECT details FROM sync_runs WHERE channel = 'file_export'"),
            "t'{\"file\":\"clinic.qlsync\",\"full\":true}'");

  // Store `b` starts without patients, so the rows and the blob it ends with can only have come
  // from the file.
  auto imported = import_from(b, target);
  ASSERT_TRUE(imported) << error_code(imported.error());
  EXPECT_EQ(patients(b.db()), patients(a.db()));
  EXPECT_EQ(imported->blobs_received, 1u);
  EXPECT_EQ(imported->blobs_missing, 0u);
  EXPECT_TRUE(imported->apply.advanced);
  // Read through `b`'s own folder and database, which shows that the blob was stored so that this
  // store can open it, not merely counted.
  auto opened = vx::db::read_blob(b.blobs(), b.db(), hash);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened->data()), opened->size()), "picture bytes");
  EXPECT_EQ(query_text(b.db(), "SELECT status || ' ' || details FROM sync_runs WHERE channel = 'file_import'"),
            "t'ok {\"file\":\"clinic.qlsync\",\"gaps\":[],\"sender\":null,\"warnings\":[]}'");

  // Importing the same file again succeeds as a no-op: the blob is already there and the store's
  // vector has nothing to gain.
  auto again = import_from(b, target);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->blobs_received, 0u);
  EXPECT_FALSE(again->apply.advanced);
}

// Past its last record an import names its phases, after every count and in
// order, and puts back the journal's automatic checkpoint it held back while
// the batch was applied; a file refused before its batch names none.
TEST(SyncFile, AnImportNamesItsPhasesPastTheLastRecord) {
  FileStore a, b, other("0194a000-0000-7000-8000-0000000000ff");
  TempFolder folder;
  for (int i = 1; i <= 3; ++i) add_patient(a.db(), pid(i), "Patient " + std::to_string(i));
  const fs::path target = folder.path() / "clinic.qlsync";
  ASSERT_TRUE(export_to(a, target));
  const auto autocheckpoint = [](FileStore& s) {
    auto w = s.db().lock_writer();
    auto st = w->prepare("PRAGMA wal_autocheckpoint");
    return st && st->step().value_or(false) ? st->column_int64(0) : -1;
  };
  const std::int64_t pages = autocheckpoint(b);
  ASSERT_GT(pages, 0);

  std::vector<std::string> heard;
  // A phase without a step is heard under its bare name, otherwise as phase/step, for example
  // "applying" and then "applying/clocks".
  const auto named = [&](std::string_view phase, std::string_view step) {
    heard.push_back(step.empty() ? std::string(phase) : std::string(phase) + "/" + std::string(step));
  };
  // Counts and phases go into the same list, so their order relative to each other can be checked
  // and not just the order within each kind.
  auto imported = import_sync_file(
      b.db(), b.blobs(), target,
      [&](std::uint64_t done, std::uint64_t total) { heard.push_back(std::to_string(done) + "/" + std::to_string(total)); },
      ImportProbe{}, named);
  ASSERT_TRUE(imported) << error_code(imported.error());
  // The engine's steps past the last record, and those after the checkpoint.
  const std::vector<std::string> phases = {"applying",           "applying/clocks",   "applying/redirects",
                                           "applying/numbers",   "applying/schedule", "applying/duplicates",
                                           "applying/commit",    "checkpoint",        "checkpoint/files",
                                           "checkpoint/missing-files"};
  // There must be at least one count before the phases. With exactly ten entries the index of the
  // last count below would wrap around.
  ASSERT_GT(heard.size(), phases.size());
  EXPECT_EQ(std::vector<std::string>(heard.end() - static_cast<std::ptrdiff_t>(phases.size()), heard.end()), phases);
  const std::string& last_count = heard[heard.size() - phases.size() - 1];
  // Compares the parts on either side of the slash: a last count of "7/7" gives "7" twice, so the
  // records were counted to the end before the first phase was named.
  EXPECT_EQ(last_count.substr(0, last_count.find('/')), last_count.substr(last_count.find('/') + 1));
  EXPECT_EQ(patients(b.db()), patients(a.db()));
  // The setting must be back at its value from before the import, or later writes on this
  // connection would no longer checkpoint as they did.
  EXPECT_EQ(autocheckpoint(b), pages);

  // Another clinic's store refuses the file before any phase.
  heard.clear();
  // The count callback is left empty here, so anything in the list would have to be a phase.
  auto refused = import_sync_file(other.db(), other.blobs(), target, {}, ImportProbe{}, named);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(heard.empty());
}

// A full export reports before its first record, with a total estimated
// from the synced tables' rows, never a total below the rows done, and ends
// on the rows the file holds, which its header counts exactly: here a row
// whose stamps are gone is in the estimate and not in the file.
TEST(SyncFile, AFullExportReportsAnEstimateFirstAndEndsOnTheRowsItHolds) {
  FileStore a, b;
  TempFolder folder;
  for (int i = 1; i <= 5; ++i) add_patient(a.db(), pid(i), "Patient " + std::to_string(i));
  {
    auto w = a.db().lock_writer();
    // The patient's row stays in its table and so counts towards the estimate, but without its
    // clock rows the export does not carry it.
    ASSERT_TRUE(w->exec("DELETE FROM sync_clock WHERE row_id = '" + pid(5) + "'"));
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> heard;
  const fs::path target = folder.path() / "clinic.qlsync";
  auto exported = export_sync_file(a.db(), a.blobs(), target, ExportFull{},
                                   [&](std::uint64_t done, std::uint64_t total) { heard.emplace_back(done, total); });
  ASSERT_TRUE(exported) << error_code(exported.error());
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard.front().first, 0u);
  // Strictly greater, because the estimate still includes the fifth patient's row.
  EXPECT_GT(heard.front().second, exported->rows);
  for (const auto& [done, total] : heard) EXPECT_LE(done, total);
  // The last report drops the estimate for the true number: both halves are the rows written, so a
  // progress display ends full.
  EXPECT_EQ(heard.back(), std::make_pair(exported->rows, exported->rows));

  auto imported = import_from(b, target);
  ASSERT_TRUE(imported) << error_code(imported.error());
  // The importing side counts the same rows as the export reported, so the final count is what the
  // file really holds.
  EXPECT_EQ(imported->apply.rows, exported->rows);
  auto c = b.db().lock_reader();
  // The fifth patient is still in `a` and must be left out of the comparison.
  EXPECT_EQ(dump_query(*c, "SELECT id FROM patients ORDER BY id"),
            dump_query(*a.db().lock_reader(), "SELECT id FROM patients WHERE id <> '" + pid(5) + "' ORDER BY id"));
}

TEST(SyncFile, ScopesChooseKindAndTheFilePeerFollowsEachExport) {
  FileStore a;
  TempFolder folder;
  add_patient(a.db(), pid(1), "Ama");

  // No file has been exported from this store before, so there is no vector to start from and the
  // scope turns into a full export.
  auto first = export_to(a, folder.path() / "one.qlsync", ExportSinceLastFile{});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->full);
  auto bytes1 = read_all(folder.path() / "one.qlsync");
  MemoryReader r1(bytes1);
  auto head1 = read_sync_file_header(r1);
  ASSERT_TRUE(head1);
  EXPECT_EQ(head1->manifest.kind, BatchKind::Full);
  // The vector kept for the peer 'file' is the one written into the header. The next export since
  // the last file starts from it, so the two must agree or rows would be skipped or sent twice.
  EXPECT_EQ(query_text(a.db(), "SELECT last_peer_vv FROM sync_peers WHERE peer_id = 'file'"),
            "t'" + vx::db::vv_to_json(head1->manifest.sender_vv) + "'");

  // Nothing has changed since the first file. The export still succeeds and gives a delta with no
  // rows, which is not treated as an error or as a reason for a full file.
  auto empty = export_to(a, folder.path() / "none.qlsync", ExportSinceLastFile{});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->full);
  EXPECT_EQ(empty->rows, 0u);
  EXPECT_EQ(empty->blobs, 0u);

  add_patient(a.db(), pid(2), "Kofi");
  auto second = export_to(a, folder.path() / "two.qlsync", ExportSinceLastFile{});
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->full);
  EXPECT_GT(second->rows, 0u);

  // An empty vector means since nothing: every row is carried, yet the file remains a delta by
  // kind. Its rows are therefore those of the full file and the later delta together.
  auto since_empty = export_to(a, folder.path() / "all.qlsync", ExportSince{});
  ASSERT_TRUE(since_empty);
  EXPECT_FALSE(since_empty->full);
  EXPECT_EQ(since_empty->rows, first->rows + second->rows);

  // A stored vector that cannot be read falls back to a full file.
  raw_write(a.db(), "UPDATE sync_peers SET last_peer_vv = 'not json' WHERE peer_id = 'file'");
  auto fallback = export_to(a, folder.path() / "back.qlsync", ExportSinceLastFile{});
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->full);
}

TEST(SyncFile, MissingBlobIsLeftOutAndCountedMissingOnImport) {
  FileStore a, b;
  TempFolder folder;
  const std::string hash = add_attachment(a, aid(1), "gone soon");
  // Only the blob's file goes; the attachments row stays and still travels. The export leaves the
  // blob out without failing, and the importing store then knows of a hash it has no content for.
  fs::remove(vx::db::blob_file_path(a.blobs(), hash));
  auto exported = export_to(a, folder.path() / "c.qlsync");
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->blobs, 0u);
  auto imported = import_from(b, folder.path() / "c.qlsync");
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->blobs_missing, 1u);
}

TEST(SyncFile, CutOrForgedBlobRecordsKeepTheBatchAndStoreOnlyGoodBlobs) {
  FileStore a;
  TempFolder folder;
  add_patient(a.db(), pid(1), "Ama");
  const std::string h1 = add_attachment(a, aid(1), "first picture");
  const std::string h2 = add_attachment(a, aid(2), "second picture");
  const fs::path file = folder.path() / "c.qlsync";
  ASSERT_TRUE(export_to(a, file));
  const std::vector<std::uint8_t> whole = read_all(file);
  // Blob records are written in order of their hash, so the lower one comes first. Which picture
  // that is depends on the hashes and not on the order of adding.
  const std::string low = std::min(h1, h2);
  const std::string high = std::max(h1, h2);
  // The size of the blob as stored, which is what the record carries, and not the length of the
  // plain text.
  const std::size_t second_size = vx::db::read_stored_blob(a.blobs(), high)->size();
  // The last record is the higher hash: 1 + 32 + 8 + size, then the final 0x00.
  const std::size_t second_at = whole.size() - 1 - (1 + 32 + 8 + second_size);

  {
    FileStore b;
    // 41 bytes of the kept 50 are the record's tag, hash and size, so the cut falls nine bytes
    // into the content.
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(second_at + 50));
    write_all(file, cut);
    auto imported = import_from(b, file);
    ASSERT_TRUE(imported) << error_code(imported.error());
    EXPECT_EQ(patients(b.db()), patients(a.db()));
    // The blob read before the cut is kept and the broken one counts as missing; the import as a
    // whole still succeeds, since the rows come before the blobs.
    EXPECT_EQ(imported->blobs_received, 1u);
    EXPECT_EQ(imported->blobs_missing, 1u);
    EXPECT_TRUE(vx::db::blob_exists(b.blobs(), low));
  }
  {
    FileStore b;
    std::vector<std::uint8_t> forged = whole;
    // The second record claims the first blob's name for other content.
    auto raw = vx::core::from_hex(low);
    // One past the record's start skips the tag, so just the 32 bytes of the hash are replaced.
    // The content and its size stay those of the higher hash.
    std::copy(raw->begin(), raw->end(), forged.begin() + static_cast<std::ptrdiff_t>(second_at + 1));
    // ... and the first record's tag is any byte but 0x00.
    forged[second_at - (1 + 32 + 8 + vx::db::read_stored_blob(a.blobs(), low)->size())] = 0x7f;
    write_all(file, forged);
    auto imported = import_from(b, file);
    ASSERT_TRUE(imported) << error_code(imported.error());
    EXPECT_EQ(imported->blobs_received, 1u);
    // Nothing in the file carries the higher hash any longer, so that blob is the missing one.
    EXPECT_EQ(imported->blobs_missing, 1u);
    auto opened = vx::db::read_blob(b.blobs(), b.db(), low);
    ASSERT_TRUE(opened);
    // The forged record must not replace the content stored under the same name from the first
    // record. Which text to expect follows from which picture had the lower hash.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened->data()), opened->size()),
              low == h1 ? "first picture" : "second picture");
  }
}

TEST(SyncFile, HeadChecksFailBeforeDecryptingAndLeaveNoRunRow) {
  FileStore a;
  TempFolder folder;
  add_patient(a.db(), pid(1), "Ama");
  const fs::path good = folder.path() / "good.qlsync";
  ASSERT_TRUE(export_to(a, good));
  // Each case damages a copy of one good file and names the error code expected from the import.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"other org", [](const fs::path& f) { rewrite_head(f, [](Manifest& m) { m.org_id = "0194a000-0000-7000-8000-000000000002"; }); },
       "sync_other_org"},
      {"newer schema", [](const fs::path& f) { rewrite_head(f, [](Manifest& m) { m.schema_version = 21; }); },
       "sync_update_app"},
      {"not a sync file", [](const fs::path& f) { write_all(f, {'h', 'e', 'l', 'l', 'o'}); }, "sync_not_file"},
      {"stream past the end",
       [](const fs::path& f) {
         auto bytes = read_all(f);
         bytes.resize(bytes.size() - 2);
         // Without the blob section's end the stream's length reaches past the file.
         MemoryReader r(bytes);
         auto head = read_sync_file_header(r);
         std::uint64_t s = 0;
         // Reads the eight-byte length from its last byte down to its first, as it is stored
         // lowest byte first: 05 followed by seven zeros gives 5.
         for (int i = 7; i >= 0; --i) s = (s << 8) | bytes[head->body_offset + i];
         // Keeps the head, the length field and all but one byte of the stream. With a length of
         // 100, 99 bytes are left, the smallest possible shortfall.
         bytes.resize(head->body_offset + 8 + s - 1);
         write_all(f, bytes);
       },
       "sync_corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each case, so the run count of 0 and the empty patient list speak for that
    // case alone.
    FileStore b;
    const fs::path f = folder.path() / "bad.qlsync";
    // The same name is used again by each case, so the copy has to overwrite the damaged file of
    // the case before.
    fs::copy_file(good, f, fs::copy_options::overwrite_existing);
    c.damage(f);
    auto imported = import_from(b, f);
    ASSERT_FALSE(imported);
    EXPECT_EQ(error_code(imported.error()), c.code);
    // A file refused on its head leaves no trace in the run log, unlike a refusal for the clock,
    // which records a failed run.
    EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM sync_runs"), 0);
    EXPECT_EQ(patients(b.db()), "");
  }
  // Schema 20 passes.
  FileStore b;
  // Rewrites the good file in place, which no case needs any more. Together with the case for 21
  // it shows where the limit lies: 20 is read, 21 asks for a newer app.
  rewrite_head(good, [](Manifest& m) { m.schema_version = 20; });
  EXPECT_TRUE(import_from(b, good));
}

TEST(SyncFile, ADayAheadPassesWithAWarningAndOneMillisecondMoreFails) {
  FileStore a;
  TempFolder folder;
  add_patient(a.db(), pid(1), "Ama");
  const fs::path file = folder.path() / "c.qlsync";
  ASSERT_TRUE(export_to(a, file));
  auto bytes = read_all(file);
  MemoryReader r(bytes);
  // The time in the file's head is the fixed point from which both stores' clocks are set back.
  const std::int64_t created = read_sync_file_header(r)->manifest.created_at;

  FileStore late;
  // 86'400'000 ms are one day, so this store's clock stands one day and one millisecond behind the
  // file.
  late.db().set_wall_clock([&] { return created - 86'400'001; });
  auto refused = import_from(late, file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_code(refused.error()), "sync_clock_ahead");
  // This refusal is logged: the run has a row with its status and error code, although no patient
  // was stored.
  EXPECT_EQ(query_text(late.db(), "SELECT status || ' ' || error FROM sync_runs"), "t'failed sync_clock_ahead'");
  EXPECT_EQ(patients(late.db()), "");

  FileStore edge;
  // Exactly one day is still allowed, so the limit belongs to the accepted side.
  edge.db().set_wall_clock([&] { return created - 86'400'000; });
  auto passed = import_from(edge, file);
  ASSERT_TRUE(passed) << error_code(passed.error());
  // Must hold before the first warning is read below.
  ASSERT_EQ(passed->apply.warnings.size(), 1u);
  EXPECT_EQ(passed->apply.warnings[0].device, a.device());
  // The warning gives the full distance between the clocks, not the part over some limit.
  EXPECT_EQ(passed->apply.warnings[0].ahead_ms, 86'400'000);
}

TEST(SyncFile, AFailedExportLeavesNoFileAndKeepsTheFilePeer) {
  FileStore a;
  TempFolder folder;
  add_patient(a.db(), pid(1), "Ama");
  ASSERT_TRUE(export_to(a, folder.path() / "first.qlsync"));
  // Taken after the good export, to be compared after each failed one.
  const std::string peer = query_text(a.db(), "SELECT last_peer_vv FROM sync_peers WHERE peer_id = 'file'");
  add_patient(a.db(), pid(2), "Kofi");
  // A folder that cannot be made: a file stands where it would go.
  write_all(folder.path() / "blocked", {1});
  auto failed = export_to(a, folder.path() / "blocked" / "next.qlsync", ExportSinceLastFile{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_code(failed.error()), "sync_io");
  // Had the vector moved on with the failed export, the next file since the last one would start
  // after Kofi's row and never carry it.
  EXPECT_EQ(query_text(a.db(), "SELECT last_peer_vv FROM sync_peers WHERE peer_id = 'file'"), peer);
  // The one row is from the first export; the failed one has added none.
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM sync_runs"), 1);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder.path())) left.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"blocked", "first.qlsync"}));

  // A failure at the last step, once the working files are written: a folder stands at the target.
  fs::create_directory(folder.path() / "taken.qlsync");
  failed = export_to(a, folder.path() / "taken.qlsync", ExportSinceLastFile{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_code(failed.error()), "sync_io");
  EXPECT_EQ(query_text(a.db(), "SELECT last_peer_vv FROM sync_peers WHERE peer_id = 'file'"), peer);
  left.clear();
  for (const auto& e : fs::directory_iterator(folder.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The working files were already on disk this time, so the unchanged list shows that they were
  // removed again. The folder at the target is left as it was.
  EXPECT_EQ(left, (std::vector<std::string>{"blocked", "first.qlsync", "taken.qlsync"}));
}

TEST(SyncFile, LinksPlantedAtWorkingNamesAreNeverFollowed) {
  FileStore a, b;
  TempFolder folder;
  add_patient(a.db(), pid(1), "Ama");
  const fs::path victim = folder.path() / "victim.bin";
  write_all(victim, {1, 2, 3, 4});
  const fs::path target = folder.path() / "clinic.qlsync";
  // Covers names made by adding to the whole file name and names made by replacing its ending.
  // Writing through any of these links would change the victim's four bytes.
  for (const char* name : {"clinic.qlsync.stream", "clinic.qlsync.tmp", "clinic.stream", "clinic.tmp"})
    fs::create_symlink(victim, folder.path() / name);
  // The target itself is a link too. The export has to replace the link and not write to the file
  // it names.
  fs::create_symlink(victim, target);
  auto exported = export_to(a, target);
  ASSERT_TRUE(exported) << error_code(exported.error());
  EXPECT_EQ(read_all(victim), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // `symlink_status` looks at the link itself, so a link still standing here would fail the check
  // even though it leads to a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_TRUE(import_from(b, target));
}

// Someone who can write into the chosen folder swaps a node of their own in
// at each working name the export makes there, the moment it appears: a link
// to a file outside the folder or to the live store, a FIFO, a folder. The
// export either puts a whole file of its own under the final name or answers
// `sync_io`; what the links name stays as it was, and after the next start's
// sweep nothing of the export's is left in the folder.
TEST(SyncFile, NamesSwappedWhileAnExportWritesAreNeverTurnedAgainstAnything) {
  using vx::platform::testing::SwapKind;
  struct Case {
    SwapKind kind;
    bool at_store;  // a link names the live store, else a file outside the folder
  };
  for (const Case& c : {Case{SwapKind::Link, false}, Case{SwapKind::Link, true}, Case{SwapKind::Fifo, false},
                        Case{SwapKind::Folder, false}}) {
    SCOPED_TRACE(std::string(vx::platform::testing::swap_kind_name(c.kind)) + (c.at_store ? " to the store" : ""));
    FileStore a, b;
    // Three separate folders: the one exported into, one for the export's working notes and one
    // for the file the links name. The victim thus never shows up among the leftovers.
    TempFolder folder, notes, outside;
    add_patient(a.db(), pid(1), "Ama");
    // A blob of 64 << 10 = 65'536 bytes, so the export has more to write than a few short rows
    // while the swapper is at work.
    add_attachment(a, pid(2), std::string(64 << 10, 'x'));
    // The name belongs to the connection, so it is copied into a path while the reader is still
    // held.
    const fs::path store = sqlite3_db_filename(a.db().lock_reader()->raw(), "main");
    const fs::path victim = outside.path() / "victim.bin";
    write_all(victim, {1, 2, 3, 4});
    const std::string rows = patients(a.db());
    const fs::path target = folder.path() / "clinic.qlsync";
    // The filter takes each name but the final one, so the swaps hit the working names and the
    // checks on the target judge the export's own result.
    vx::platform::testing::NameSwapper swapper(folder.path(), c.kind, c.at_store ? store : victim,
                                               [](const std::string& name) { return name != "clinic.qlsync"; });
    ASSERT_TRUE(swapper.ready());
    auto exported = export_sync_file(a.db(), a.blobs(), target, ExportFull{}, {}, notes.path());
    // Stopped before anything is checked, so no node changes under the checks below.
    swapper.stop();
    if (exported) {
      // Never opened unless a regular file: a FIFO there would hold the test.
      const bool whole = fs::is_regular_file(fs::symlink_status(target));
      EXPECT_TRUE(whole) << "the final name is no file of the export's";
      if (whole) {
        EXPECT_TRUE(import_from(b, target));
        EXPECT_EQ(patients(b.db()), patients(a.db()));
      }
    } else {
      EXPECT_EQ(error_code(exported.error()), "sync_io");
      // A failed export is accepted only if a swap really took place; otherwise it would be a
      // failure with no cause.
      EXPECT_FALSE(swapper.swapped().empty());
      // After a failure nothing may stand under the final name, not even a dangling link, which is
      // why the link itself is looked at.
      EXPECT_EQ(fs::symlink_status(target).type(), fs::file_type::not_found);
    }
    EXPECT_EQ(read_all(victim), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Matters most when the links name the live store: a write through one of them would damage
    // the database file.
    EXPECT_EQ(query_text(a.db(), "PRAGMA integrity_check"), "t'ok'");
    EXPECT_EQ(patients(a.db()), rows) << "the store holds what it held";
    (void)vx::platform::sweep_working_notes(notes.path(), 0);
    EXPECT_EQ(swapper.leftovers("clinic.qlsync"), std::set<std::string>{});
    EXPECT_EQ(swapper.planted_gone(), std::set<std::string>{}) << "what the swap put there stays";
  }
}

TEST(SyncFile, ListingKeepsOtherDevicesOfThisClinicOldestFirst) {
  FileStore a;
  TempFolder folder;
  // Writes a head and no stream behind it. That is enough here, because the listing goes by the
  // manifest alone.
  auto head_file = [&](const std::string& name, const std::string& sender, const std::string& org, std::int64_t at) {
    Manifest m;
    m.org_id = org;
    m.sender_device = sender;
    m.created_at = at;
    auto bytes = encode_sync_file_head(m);
    ASSERT_TRUE(bytes);
    write_all(folder.path() / name, *bytes);
  };
  head_file("a.qlsync", a.device(), kOrgId, 1);
  head_file("b.vxsync", "dev-b", kOrgId, 200);
  head_file("c.qlsync", "dev-c", kOrgId, 100);
  head_file("d.QLSYNC", "dev-d", kOrgId, 1);
  head_file("e.qlsync", "dev-e", "0194a000-0000-7000-8000-000000000002", 1);
  head_file("x.qlsync.tmp", "dev-x", kOrgId, 1);
  head_file("n.qlsync", "dev-n", kOrgId, -5);
  // The length field says 9 but a single byte follows, so the head is cut short and the file is
  // passed over without an error.
  write_all(folder.path() / "damaged.qlsync", {'V', 'X', 'S', 'Y', 'N', 'C', 1, 0, 9, 0, 0, 0, '{'});
  fs::create_directory(folder.path() / ".qlsync");
  // Nodes under sync files' names: found, not chosen, so none is opened and
  // no link is followed (a FIFO opened there would hold the listing), even
  // one naming another device's sound file.
  head_file("elsewhere.bin", "dev-l", kOrgId, 50);
  for (const auto kind : vx::platform::testing::kPlantedKinds) {
    const fs::path at = folder.path() / (std::string(vx::platform::testing::node_kind_name(kind)) + ".qlsync");
    ASSERT_TRUE(vx::platform::testing::plant_node(kind, at, folder.path() / "elsewhere.bin"));
  }
  vx::platform::testing::FifoWatch watched(folder.path() / "watched.qlsync");
  ASSERT_TRUE(watched.made());

  std::vector<std::string> names;
  for (const SyncFileEntry& e : list_sync_files(a.db(), folder.path())) names.push_back(e.path.filename().string());
  // Sorted by time: -5, 100, 200. Left out are the store's own file, the ending in capitals, the
  // other clinic's file, the .tmp name, the damaged head and every node that is not a regular
  // file.
  EXPECT_EQ(names, (std::vector<std::string>{"n.qlsync", "c.qlsync", "b.vxsync"}));
  EXPECT_FALSE(watched.opened_by_a_reader());
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(list_sync_files(a.db(), folder.path() / "absent").empty());
}

// A quick sync by hand: each device leaves its file in one folder and imports
// the files there that bring something new.
std::vector<FileImportResult> import_folder(FileStore& s, const fs::path& folder) {
  std::vector<FileImportResult> out;
  for (const SyncFileEntry& e : list_sync_files(s.db(), folder)) {
    // Loaded anew for each file, since an import earlier in the loop may have moved the vector on
    // and made the next file superfluous.
    auto local = load_version_vector_locked(s.db());
    EXPECT_TRUE(local);
    // Skips a file whose sender knew nothing this store lacks: a local vector of {A: 6} covers a
    // file with {A: 5}.
    if (version_vector_covers(*local, e.manifest.sender_vv)) continue;
    auto imported = import_from(s, e.path);
    EXPECT_TRUE(imported) << e.path << " " << error_code(imported.error());
    if (imported) out.push_back(std::move(*imported));
  }
  return out;
}

TEST(SyncFile, ThreeDevicesOneFolderConvergeAndStrayFilesChangeNothing) {
  FileStore a, b, c, stranger("0194a000-0000-7000-8000-000000000077");
  FileStore* stores[] = {&a, &b, &c};
  TempFolder folder;
  const fs::path& dir = folder.path();
  add_patient(stranger.db(), pid(9), "Elsewhere");
  // This file stays in the folder through all rounds. Its other clinic id must keep it out of each
  // listing.
  ASSERT_TRUE(export_to(stranger, dir / "other-clinic.qlsync"));
  add_patient(a.db(), pid(1), "Ama");
  add_attachment(a, aid(1), "from a");
  add_patient(b.db(), pid(2), "Kofi");
  add_patient(c.db(), pid(3), "Esi");
  add_attachment(c, aid(3), "from c");

  // Three rounds are needed. In round 0 `a` finds no other device's file yet, in round 1 it
  // imports before `b` has exported the changed name, and in round 2 it gets that name.
  for (int round = 0; round < 3; ++round) {
    for (FileStore* s : stores) {
      // Each store exports before it imports, so its file holds what it knew before this pass. The
      // name is the same in every round, and the new file replaces the old.
      ASSERT_TRUE(export_to(*s, dir / ("sync-" + s->device() + ".qlsync")));
      import_folder(*s, dir);
    }
    if (round == 0) {
      // Strays beside the real files: copies under names the listing ignores, and a damaged head.
      const fs::path any = dir / ("sync-" + a.device() + ".qlsync");
      fs::copy_file(any, dir / "d.QLSYNC");
      fs::copy_file(any, dir / "x.qlsync.tmp");
      // The length field reads 0x7fffffff, far over the limit of 1 MiB, so the head is refused on
      // its length alone.
      write_all(dir / "damaged.qlsync", {'V', 'X', 'S', 'Y', 'N', 'C', 1, 0, 0xff, 0xff, 0xff, 0x7f});
      // `b` can change this patient because it has imported `a`'s file in this round. The change
      // then has to travel back to the store the row came from.
      set_cols(b.db(), "patients", pid(1), {{"name_en", std::string("Ama B")}});
    }
  }
  // Compares the whole registry and not just the patients, with `a` as the measure for the other
  // two.
  const std::string first = dump_registry(a.db());
  EXPECT_EQ(dump_registry(b.db()), first);
  EXPECT_EQ(dump_registry(c.db()), first);
  EXPECT_EQ(query_text(a.db(), "SELECT name_en FROM patients WHERE id = '" + pid(1) + "'"), "t'Ama B'");
  EXPECT_EQ(query_int(a.db(), "SELECT count(*) FROM patients WHERE id = '" + pid(9) + "'"), 0);
  for (FileStore* s : stores) {
    // Blobs must have spread as well as rows: the one from `a` and the one from `c` are now held
    // by all three stores.
    auto missing = list_missing_blobs(s->db(), s->blobs());
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
    // Everything is covered now: a further pass imports nothing.
    EXPECT_TRUE(import_folder(*s, dir).empty());
  }
}

TEST(SyncFile, OrderIsStableByCreatedAtAlone) {
  auto entry = [](const char* name, std::int64_t at) {
    SyncFileEntry e;
    e.path = name;
    e.manifest.created_at = at;
    e.manifest.sender_device = std::string("z") + name;
    return e;
  };
  // B and D share the time 8 and must keep the order they came in. Sorted, the times are -1, 8, 8,
  // 9, 10, which gives E, B, D, A, C.
  std::vector<SyncFileEntry> files = {entry("A", 9), entry("B", 8), entry("C", 10), entry("D", 8), entry("E", -1)};
  order_sync_files(files);
  std::string order;
  for (const auto& f : files) order += f.path.string();
  EXPECT_EQ(order, "EBDAC");
}

TEST(SyncFile, VectorCoverage) {
  struct Case {
    VersionVector local, other;
    bool covered;
  };
  // Covered means that for each device in `other` the local count is at least as high. {A: 4, B:
  // 9} does not cover {A: 5}, however far B is ahead, and a device missing locally counts as 0, so
  // {B: 0} asks for nothing.
  const std::vector<Case> cases = {
      {{}, {}, true},
      {{}, {{"A", 5}}, false},
      {{{"A", 5}}, {{"A", 5}}, true},
      {{{"A", 4}, {"B", 9}}, {{"A", 5}}, false},
      {{{"A", 6}}, {{"A", 5}, {"B", 0}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(version_vector_covers(c.local, c.other), c.covered);
}

}  // namespace
}  // namespace vx::sync::testing
