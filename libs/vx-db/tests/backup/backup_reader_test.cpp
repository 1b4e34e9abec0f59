// Reading and verifying backup files: every damage a file can carry gives its
// code, sound files pass, and extraction writes only what it should.

#include "vx/db/backup/backup_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <thread>

#include "backup_file_builder.hpp"
#include "clinic/clinic_fixture.hpp"
#include "store/store_fixture.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// A stored blob file as the blob store writes it: "VXB1" and the sealed plaintext.
std::vector<std::uint8_t> stored_blob(std::string_view plaintext, std::span<const std::uint8_t, 32> odk) {
  // A blob's name is the hex SHA-256 of its plaintext, and the seal takes that name as well as the
  // key. The extraction tests below must pass the same name to open what was stored.
  std::string name = sha256_hex(span_of(plaintext));
  auto sealed = vx::core::seal_bytes(odk, span_of(name), span_of(plaintext));
  std::vector<std::uint8_t> out(BLOB_MAGIC.begin(), BLOB_MAGIC.end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

// Three chunks and two blobs.
BackupFileBuilder sound_builder() {
  // The damage cases rely on this order: records 0 to 2 are the chunks (2,500 bytes in all),
  // records 3 and 4 the blobs, and manifest.blobs[0] and [1] are "x-ray" and "consent form". A
  // record added in front or between would shift the indexes they use.
  BackupFileBuilder b;
  b.add_chunk(filled(1000, 1));
  b.add_chunk(filled(1000, 2));
  b.add_chunk(filled(500, 3));
  b.add_blob("x-ray", stored_blob("x-ray", b.key()));
  b.add_blob("consent form", stored_blob("consent form", b.key()));
  return b;
}

// Rebuilds the data region cut at `cut` bytes after its start, keeping a
// sound manifest record and trailer behind it.
std::vector<std::uint8_t> with_data_cut(const BackupFileBuilder& b, std::size_t cut) {
  // The cut applies to the joined records, not to the built file. Joined into one entry of
  // `records`, the bytes go out as they are and the builder works out the manifest offset for the
  // shorter region. The trailer therefore still points at a readable manifest, and only the data
  // disagrees with it.
  BackupFileBuilder copy = b;
  std::vector<std::uint8_t> data;
  for (const auto& r : b.records) data.insert(data.end(), r.begin(), r.end());
  data.resize(cut);
  copy.records = {data};
  return copy.build().bytes;
}

// Gives each test a folder of its own under a fresh UUID, so tests running side by side never
// share files.
class BackupReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vx-backup-read-" + vx::core::new_uuid7_text());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a cleanup that fails cannot end the test
    // run.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Under the default name each call replaces the file of the call before, so a table of cases
  // leaves a single file in the folder.
  fs::path put(const std::vector<std::uint8_t>& bytes, const std::string& name = "b.qlbak") {
    fs::path p = dir_ / name;
    write_bytes(p, bytes);
    return p;
  }

  // Gives "ok" or the error's code as text. With the default targets the reader only verifies and
  // writes nothing.
  std::string read_code(const fs::path& p, std::span<const std::uint8_t, 32> key, const ExtractTargets& t = {}) {
    return outcome(read_backup_file(p, key, t));
  }

  fs::path dir_;
};

TEST_F(BackupReader, EveryDamageGivesItsCode) {
  const BackupFileBuilder base = sound_builder();
  // The case lambdas refer to `base` and `sound` by reference and run only in the last loop, so
  // both must stay unchanged until then.
  const BuiltBackup sound = base.build();
  using Make = std::function<std::vector<std::uint8_t>()>;
  // Edits the builder before the file is built, so offsets, manifest seal and trailer fit the
  // edited content and the reader gets as far as the check the case is about. `edit` is captured
  // by copy because the parameter is gone by the time the case runs.
  auto edit_builder = [&](std::function<void(BackupFileBuilder&)> edit) -> Make {
    return [&base, edit] {
      BackupFileBuilder b = base;
      edit(b);
      return b.build().bytes;
    };
  };
  // Edits the finished bytes, with nothing recomputed: for damage to the frame itself or to sealed
  // bytes.
  auto edit_bytes = [&](std::function<void(std::vector<std::uint8_t>&)> edit) -> Make {
    return [&sound, edit] {
      auto bytes = sound.bytes;
      edit(bytes);
      return bytes;
    };
  };
  // Edits the manifest's JSON text and then has it sealed with the right key. The seal opens, so a
  // refusal has to come from parsing or checking the text.
  auto edit_manifest = [&](std::function<void(std::string&)> edit) -> Make {
    return [&base, edit] {
      std::string text = base.manifest_text();
      edit(text);
      return base.build(text).bytes;
    };
  };
  // The assertion ends only this lambda, but it fails the test with the text that was looked for,
  // which tells a case gone stale from a reader that accepts damage.
  auto replace = [](std::string from, std::string to) {
    return [from, to](std::string& text) {
      auto at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    };
  };
  struct Case {
    std::string name;
    Make make;
    std::string code;
  };
  // Two codes are kept apart: a file that is too short, of another version or of another format is
  // `backup_not_vxbak`, while one that claims the right format and then breaks its rules is
  // `backup_corrupt`. So a header with "v":2 gives the first, and one with "v":-1, which is no
  // valid version at all, the second.
  std::vector<Case> cases = {
      {"27 bytes", [&] { return std::vector<std::uint8_t>(sound.bytes.begin(), sound.bytes.begin() + 27); },
       "backup_not_vxbak"},
      {"version bytes 02 00 00", edit_bytes([](auto& b) { b[5] = 0x02; }), "backup_not_vxbak"},
      {"header v 2", edit_builder([](auto& b) { b.header_json.replace(b.header_json.find("\"v\":1"), 5, "\"v\":2"); }),
       "backup_not_vxbak"},
      {"header format other",
       edit_builder([](auto& b) { b.header_json.replace(b.header_json.find("tallow"), 6, "Tallow"); }),
       "backup_not_vxbak"},
      {"header length 65,537",
       edit_builder([](auto& b) { b.header_json.resize(BACKUP_HEADER_MAX_BYTES + 1, ' '); }), "backup_corrupt"},
      {"header length past the file",
       edit_bytes([&](auto& b) { b[8] = 0xff; b[9] = 0xff; b[10] = 0; }), "backup_corrupt"},
      {"orgId twice",
       edit_builder([](auto& b) { b.header_json.insert(1, R"("orgId":"other",)"); }), "backup_corrupt"},
      {"header without wrappedOdk",
       edit_builder([](auto& b) { b.header_json = R"({"format":"tallow-mere-backup","v":1,"orgId":"o"})"; }),
       "backup_corrupt"},
      {"text after the header object", edit_builder([](auto& b) { b.header_json += " x"; }), "backup_corrupt"},
      {"header v -1", edit_builder([](auto& b) { b.header_json.replace(b.header_json.find("\"v\":1"), 5, "\"v\":-1"); }),
       "backup_corrupt"},
      {"bad trailer magic", edit_bytes([](auto& b) { b.back() = 'd'; }), "backup_corrupt"},
      {"M = length - 16", edit_bytes([](auto& b) {
         // The file ends in 16 bytes: M, the manifest record's offset as eight little-endian
         // bytes, then the end magic. Here M is made to point at itself, where no record can
         // start.
         std::vector<std::uint8_t> m;
         put_u64_le(m, b.size() - 16);
         std::copy(m.begin(), m.end(), b.end() - 16);
       }),
       "backup_corrupt"},
      {"M before the data", edit_bytes([&](auto& b) {
         // One byte before the first record is the last byte of the header JSON, so M lies inside
         // the file but ahead of the data region.
         std::vector<std::uint8_t> m;
         put_u64_le(m, sound.record_starts[0] - 1);
         std::copy(m.begin(), m.end(), b.end() - 16);
       }),
       "backup_corrupt"},
      {"flipped bit in a chunk", edit_bytes([&](auto& b) { b[sound.record_starts[1] + 40] ^= 0x04; }),
       "backup_corrupt"},
      {"flipped bit in a blob", edit_bytes([&](auto& b) { b[sound.record_starts[3] + 5 + 32 + 10] ^= 0x01; }),
       "backup_corrupt"},
      {"swapped chunks", edit_builder([](auto& b) { std::swap(b.records[0], b.records[1]); }), "backup_corrupt"},
      {"chunk number with a leading zero", edit_builder([](auto& b) {
         // The third chunk is taken out and its count with it, so that the replacement is again
         // chunk three of three. What differs is the number in the associated data it is sealed
         // under, written with a zero in front.
         b.records.erase(b.records.begin() + 2);
         b.manifest.db_chunks -= 1;
         b.add_chunk(filled(500, 3), backup_associated_data(kBackupOrg, "db", 0) + "2");
       }),
       "backup_corrupt"},
      {"chunk numbered 02", edit_builder([](auto& b) {
         // Spells the whole associated data out, where the case above builds it from the helper's
         // result.
         b.records.erase(b.records.begin() + 2);
         b.manifest.db_chunks -= 1;
         b.add_chunk(filled(500, 3), std::string(kBackupOrg) + "|db|02");
       }),
       "backup_corrupt"},
      {"a blob twice", edit_builder([](auto& b) { b.records.push_back(b.records[3]); }), "backup_corrupt"},
      {"a blob listed twice", edit_builder([](auto& b) { b.manifest.blobs.push_back(b.manifest.blobs[0]); }),
       "backup_corrupt"},
      {"a listed blob missing", edit_builder([](auto& b) { b.records.pop_back(); }), "backup_corrupt"},
      {"a blob not listed", edit_builder([](auto& b) { b.manifest.blobs.pop_back(); }), "backup_corrupt"},
      {"a blob with no manifest blobs", edit_builder([](auto& b) { b.manifest.blobs.clear(); }), "backup_corrupt"},
      {"a blob of the wrong size", edit_builder([](auto& b) { b.manifest.blobs[0].size += 1; }), "backup_corrupt"},
      {"upper-case dbSha256", edit_builder([](auto& b) {
         // Upper case names the same digest, but the reader takes hashes in lower case only, which
         // leaves one spelling for each. The cast to unsigned char is needed because toupper is
         // undefined for negative values.
         for (char& c : b.manifest.db_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }),
       "backup_corrupt"},
      {"upper-case storedSha256", edit_builder([](auto& b) {
         for (char& c : b.manifest.blobs[0].stored_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }),
       "backup_corrupt"},
      {"upper-case sha", edit_builder([](auto& b) {
         for (char& c : b.manifest.blobs[1].sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }),
       "backup_corrupt"},
      {"kind 9 before M", edit_builder([](auto& b) { b.records.insert(b.records.begin() + 1, record_bytes(9, filled(60, 9))); }),
       "backup_corrupt"},
      {"kind 3", edit_builder([](auto& b) { b.records.push_back(record_bytes(3, filled(10, 3))); }), "backup_corrupt"},
      {"blob payload under 32 bytes", edit_builder([](auto& b) { b.records.push_back(record_bytes(2, filled(31, 3))); }),
       "backup_corrupt"},
      {"a payload of 83,886,081", edit_builder([](auto& b) {
         // One byte over the largest payload. The payload of exactly 83,886,080 bytes is a passing
         // case in EdgesOfTheLimitsPass.
         b.records.push_back(record_bytes(2, filled(BACKUP_RECORD_MAX_BYTES + 1, 5)));
       }),
       "backup_corrupt"},
      {"dbChunks too high", edit_builder([](auto& b) { b.manifest.db_chunks += 1; }), "backup_corrupt"},
      {"dbBytes too high", edit_builder([](auto& b) { b.manifest.db_bytes += 1; }), "backup_corrupt"},
      {"manifest format other", edit_builder([](auto& b) { b.manifest.format = "other"; }), "backup_corrupt"},
      {"manifest orgId other", edit_manifest(replace("\"orgId\":\"" + std::string(kBackupOrg), "\"orgId\":\"x")),
       "backup_corrupt"},
      {"a fraction", edit_manifest(replace("\"schemaVersion\":20", "\"schemaVersion\":20.0")), "backup_corrupt"},
      {"an exponent", edit_manifest(replace("\"dbChunks\":3", "\"dbChunks\":3e0")), "backup_corrupt"},
      {"a negative unsigned", edit_manifest(replace("\"dbChunks\":3", "\"dbChunks\":-3")), "backup_corrupt"},
      {"dbChunks beyond 32 bits", edit_manifest(replace("\"dbChunks\":3", "\"dbChunks\":4294967299")),
       "backup_corrupt"},
      {"createdAt beyond 64 bits", edit_manifest(replace("\"createdAt\":1760000000000", "\"createdAt\":9223372036854775808")),
       "backup_corrupt"},
      {"a count as text", edit_manifest(replace("\"users\":1", "\"users\":\"1\"")), "backup_corrupt"},
      {"a blob entry without storedSha256", edit_manifest(replace(",\"storedSha256\":", ",\"other\":")),
       "backup_corrupt"},
      {"a repeated manifest key", edit_manifest(replace("{\"format\"", "{\"dbBytes\":1,\"format\"")), "backup_corrupt"},
      {"text after the manifest", edit_manifest([](std::string& t) { t += "x"; }), "backup_corrupt"},
      {"a flipped bit in the manifest", edit_bytes([&](auto& b) { b[sound.manifest_offset + 5 + 30] ^= 0x10; }),
       "backup_corrupt"},
      {"a manifest too short to be sealed", edit_bytes([&](auto& b) {
         // Everything from the manifest record on is replaced by a whole record of kind 9 with 39
         // bytes of payload, followed by a correct M and end magic. Frame and trailer hold, so the
         // short payload is the only thing wrong.
         b.resize(sound.manifest_offset);
         auto rec = record_bytes(9, filled(39, 1));
         b.insert(b.end(), rec.begin(), rec.end());
         put_u64_le(b, sound.manifest_offset);
         b.insert(b.end(), BACKUP_END_MAGIC.begin(), BACKUP_END_MAGIC.end());
       }),
       "backup_corrupt"},
      {"the manifest record not of kind 9", edit_bytes([&](auto& b) { b[sound.manifest_offset] = 1; }),
       "backup_corrupt"},
      {"the manifest record past the end", edit_bytes([&](auto& b) { b[sound.manifest_offset + 3] = 0x10; }),
       "backup_corrupt"},
  };
  // The file cut at every record boundary and inside each kind of record.
  for (std::size_t i = 0; i < sound.record_starts.size(); ++i) {
    // Captured by value in the lambdas below, since they run after this loop has ended.
    std::uint64_t at = sound.record_starts[i];
    cases.push_back({"truncated at record " + std::to_string(i),
                     [&sound, at] { return std::vector<std::uint8_t>(sound.bytes.begin(), sound.bytes.begin() + at); },
                     "backup_corrupt"});
    // with_data_cut counts from the start of the data region, while record_starts counts from the
    // start of the file.
    std::size_t in_data = at - sound.record_starts[0];
    if (i > 0) cases.push_back({"data cut at record " + std::to_string(i), [&base, in_data] { return with_data_cut(base, in_data); }, "backup_corrupt"});
    // A record's head takes five bytes, one for the kind and four for the length, so a cut 20
    // bytes in leaves 15 bytes of a longer payload.
    cases.push_back({"data cut inside record " + std::to_string(i) + " of kind " + std::to_string(sound.record_kinds[i]),
                     [&base, in_data] { return with_data_cut(base, in_data + 20); }, "backup_corrupt"});
    // Three bytes keep the kind and two of the four length bytes, so the length itself cannot be
    // read.
    cases.push_back({"data cut inside the head of record " + std::to_string(i),
                     [&base, in_data] { return with_data_cut(base, in_data + 3); }, "backup_corrupt"});
  }
  // Leaves the five-byte head and 25 bytes of the sealed manifest, and no trailer at all.
  cases.push_back({"truncated inside the manifest", [&sound] {
                     return std::vector<std::uint8_t>(sound.bytes.begin(), sound.bytes.begin() + sound.manifest_offset + 30);
                   },
                   "backup_corrupt"});
  // With three bytes gone, the last 16 bytes of the file no longer line up with M and the end
  // magic.
  cases.push_back({"truncated inside the trailer",
                   [&sound] { return std::vector<std::uint8_t>(sound.bytes.begin(), sound.bytes.end() - 3); },
                   "backup_corrupt"});

  // Every case starts from this file, so if it did not pass, a refusal below would prove nothing
  // about the damage.
  ASSERT_EQ(read_code(put(sound.bytes), base.key()), "ok");
  EXPECT_EQ(read_code(dir_ / "missing.qlbak", base.key()), "backup_unreadable");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built one at a time, so the case with a payload of over 80 MiB is not held in memory along
    // with the others.
    auto bytes = c.make();
    EXPECT_EQ(read_code(put(bytes), base.key()), c.code);
  }
}

TEST_F(BackupReader, AWrongKeyLeavesAnExistingDatabaseFileUntouched) {
  const BackupFileBuilder base = sound_builder();
  fs::path file = put(base.build().bytes);
  fs::path db_out = dir_ / "restored.db";
  // Known bytes at the target show whether the reader opened or emptied it before it found the key
  // to be wrong.
  write_bytes(db_out, {1, 2, 3});
  auto other = backup_test_odk(0x55);
  EXPECT_EQ(read_code(file, std::span<const std::uint8_t, 32>(other.data(), 32), {db_out, dir_ / "blobs"}),
            "backup_wrong_code");
  EXPECT_EQ(read_bytes(db_out), (std::vector<std::uint8_t>{1, 2, 3}));
  // The key is refused before the blob folder is even created.
  EXPECT_FALSE(fs::exists(dir_ / "blobs"));
}

TEST_F(BackupReader, TheHeaderReadsWithoutAnyKey) {
  const BuiltBackup built = sound_builder().build();
  fs::path file = put(built.bytes);
  // `fd` keeps ownership and closes the file at the end of the test; the reader is only lent the
  // descriptor.
  vx::platform::UniqueFd fd(::open(file.c_str(), O_RDONLY));
  auto head = read_backup_header(fd.get());
  ASSERT_TRUE(head) << outcome(head);
  EXPECT_EQ(head->header.org_id, kBackupOrg);
  EXPECT_EQ(head->header.wrapped_odk, "5658573100");
  // The data region begins right behind the header JSON, with no padding between them.
  EXPECT_EQ(head->data_start, built.record_starts[0]);
  EXPECT_EQ(head->manifest_offset, built.manifest_offset);
  EXPECT_EQ(head->file_size, built.bytes.size());
}

TEST_F(BackupReader, EdgesOfTheLimitsPass) {
  struct Case {
    std::string name;
    std::function<void(BackupFileBuilder&)> edit;
  };
  // Counterparts of the damage table: spaces may fill the header up to its limit although other
  // text after the object is refused, and an unknown header key may hold a fraction although the
  // manifest's counts may not. Blobs may come ahead of the chunks, because chunk numbers count
  // chunks alone.
  const std::vector<Case> cases = {
      {"header of 65,536 bytes", [](auto& b) { b.header_json.resize(BACKUP_HEADER_MAX_BYTES, ' '); }},
      {"an extra header key", [](auto& b) { b.header_json.insert(1, R"("note":{"a":[1,2.5,null]},)"); }},
      {"a payload of 83,886,080",
       [](auto& b) {
         // The payload counts the blob's name too, so the stored bytes are the limit less the
         // name. They are filler and no sealed blob, yet the file is to pass: the check covers the
         // stored bytes and does not open them.
         std::vector<std::uint8_t> stored = filled(BACKUP_RECORD_MAX_BYTES - BACKUP_BLOB_NAME_BYTES, 7);
         b.add_blob("large scan", stored);
       }},
      {"blobs before and between chunks", [](auto& b) { std::rotate(b.records.begin(), b.records.begin() + 3, b.records.end()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupFileBuilder b = sound_builder();
    c.edit(b);
    EXPECT_EQ(read_code(put(b.build().bytes), b.key()), "ok");
  }
}

TEST_F(BackupReader, ZeroChunksGiveAnEmptyDatabaseFile) {
  BackupFileBuilder b;
  BuiltBackup built = b.build();
  // Without records the manifest record follows the header directly, so this also shows that the
  // data region is empty.
  ASSERT_EQ(built.manifest_offset, BACKUP_HEAD_BYTES + b.header_json.size());
  fs::path db_out = dir_ / "restored.db";
  // The old bytes must go: zero chunks still mean that the target is replaced by an empty file,
  // not left alone.
  write_bytes(db_out, {9, 9});
  auto read = read_backup_file(put(built.bytes), b.key(), {db_out, std::nullopt});
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_EQ(fs::file_size(db_out), 0u);
  EXPECT_EQ(read->manifest.db_chunks, 0u);
}

TEST_F(BackupReader, ExtractionWritesTheImageAndOnlyMissingBlobs) {
  BackupFileBuilder b = sound_builder();
  fs::path file = put(b.build().bytes);
  fs::path blobs = dir_ / "blobs";
  // The first blob gets a file at its place beforehand, so extraction has only the second one left
  // to write.
  const std::string kept = b.manifest.blobs[0].sha;
  fs::create_directories(blob_file_path(blobs, kept).parent_path());
  write_bytes(blob_file_path(blobs, kept), {42});  // differs, and stays

  auto read = read_backup_file(file, b.key(), {dir_ / "db.out", blobs});
  ASSERT_TRUE(read) << outcome(read);
  EXPECT_EQ(read_bytes(dir_ / "db.out"), b.image());
  EXPECT_EQ(read_bytes(blob_file_path(blobs, kept)), std::vector<std::uint8_t>{42});
  const std::string taken = read->manifest.blobs[1].sha;
  auto stored = read_bytes(blob_file_path(blobs, taken));
  ASSERT_GT(stored.size(), BLOB_MAGIC.size());
  // The stored file carries its magic in front of the sealed bytes, and that part has to be
  // skipped before opening.
  auto opened = vx::core::open_sealed_bytes(b.key(), span_of(taken), std::span(stored).subspan(BLOB_MAGIC.size()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->view(), "consent form");
  EXPECT_EQ(read->manifest.db_key_hex.view(), std::string(64, 'c'));
  EXPECT_EQ(read->manifest.counts, b.manifest.counts);
  std::size_t files = 0;
  // Adds one for each regular file. Two means the kept and the new blob, with no temporary file
  // left anywhere below the folder.
  for (auto& e : fs::recursive_directory_iterator(blobs)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST_F(BackupReader, WithoutTargetsNothingIsWritten) {
  BackupFileBuilder b = sound_builder();
  fs::path file = put(b.build().bytes);
  ASSERT_EQ(read_code(file, b.key()), "ok");
  // The one entry is the backup itself, which put() wrote into the same folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(BackupReader, EightExtractionsIntoOneFolderLeaveOneWholeBlob) {
  BackupFileBuilder b;
  std::string plaintext(10 * 1024 * 1024, '\0');
  // The second term sets the 4096-byte blocks apart. 4096 * 7 is a multiple of 256, so with i * 7
  // alone each block would hold the same bytes and a misplaced one would go unnoticed.
  for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<char>(i * 7 + i / 4096);
  b.add_blob(plaintext, stored_blob(plaintext, b.key()));
  fs::path file = put(b.build().bytes);
  fs::path blobs = dir_ / "blobs";
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes its own element, so the vector never reallocates
  // and needs no lock.
  std::vector<std::string> codes(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { codes[static_cast<std::size_t>(i)] = read_code(file, b.key(), {std::nullopt, blobs}); });
  for (auto& t : threads) t.join();
  for (const auto& c : codes) EXPECT_EQ(c, "ok");
  const std::string name = b.manifest.blobs[0].sha;
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(blobs))
    if (e.is_regular_file()) files.push_back(e.path());
  // Eight threads aim at the same name, and a leftover temporary file of any of them would show up
  // here as a second path.
  ASSERT_EQ(files, std::vector<fs::path>{blob_file_path(blobs, name)});
  auto stored = read_bytes(files[0]);
  auto opened = vx::core::open_sealed_bytes(b.key(), span_of(name), std::span(stored).subspan(BLOB_MAGIC.size()));
  // Opening checks the seal over the whole blob, so a file mixed from two writers or cut short
  // would fail here.
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->view(), plaintext);
}

}  // namespace
}  // namespace vx::db
