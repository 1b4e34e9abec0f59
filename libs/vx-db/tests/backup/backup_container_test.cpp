// The container's texts as other installations read them: exact header and
// manifest bytes, the associated data, and the summary of a manifest.

#include "vx/db/backup/backup_container.hpp"

#include <gtest/gtest.h>

#include "backup_file_builder.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// Values chosen to strain the JSON text: a device id with a quote, a backslash and a newline, a
// negative time, the largest 64-bit and 32-bit unsigned numbers, and a count name outside ASCII.
Manifest sample_manifest() {
  Manifest m;
  m.format = std::string(BACKUP_FORMAT);
  m.app_version = "1.4.2";
  m.schema_version = 19;
  m.org_id = "o";
  m.device_id = "d\"\\\n";
  m.created_at = -1;
  // Listed out of order on purpose. The written form sorts names by their bytes: "Zeta" comes
  // first because capitals precede small letters, and the Arabic name last because its bytes lie
  // above ASCII.
  m.counts = {{"users", 2}, {"Zeta", 1}, {"appointments", 0}, {"عيادة", 3}};
  m.db_bytes = 18446744073709551615ull;
  m.db_sha256 = std::string(64, 'e');
  m.db_chunks = 4294967295u;
  m.blobs = {BlobEntry{std::string(64, 'a'), 36, std::string(64, 'b')}};
  std::string key(64, 'f');
  m.db_key_hex = vx::core::SecretBytes(span_of(key));
  return m;
}

TEST(BackupContainer, HeaderAndManifestAreWrittenInTheirFixedForm) {
  EXPECT_EQ(write_backup_header_json(Header{"tallow-mere-backup", 1, "o\"1", "00ff"}).value(),
            R"({"format":"tallow-mere-backup","v":1,"orgId":"o\"1","wrappedOdk":"00ff"})");
  auto manifest = write_backup_manifest_json(sample_manifest());
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->view(),
            R"({"format":"tallow-mere-backup","appVersion":"1.4.2","schemaVersion":19,"orgId":"o",)"
            R"("deviceId":"d\"\\\n","createdAt":-1,"counts":{"Zeta":1,"appointments":0,"users":2,"عيادة":3},)"
            R"("dbBytes":18446744073709551615,"dbSha256":")" + std::string(64, 'e') +
                R"(","dbChunks":4294967295,"blobs":[{"sha":")" + std::string(64, 'a') +
                R"(","size":36,"storedSha256":")" + std::string(64, 'b') + R"("}],"dbKeyHex":")" +
                std::string(64, 'f') + R"("})");
  Manifest bad = sample_manifest();
  // The byte 0xff cannot occur in UTF-8, so the writer must return a Json error instead of a
  // manifest.
  bad.app_version = "\xff";
  auto refused = write_backup_manifest_json(bad);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(DbErrorKind::Json));
}

// The integers must come back exactly. 18446744073709551615 has no exact double, so a parser that
// went through floating point would fail here.
TEST(BackupContainer, TheWrittenManifestReadsBackEqual) {
  const Manifest m = sample_manifest();
  auto parsed = parse_backup_manifest_json(write_backup_manifest_json(m)->view());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->device_id, m.device_id);
  EXPECT_EQ(parsed->created_at, -1);
  EXPECT_EQ(parsed->counts, m.counts);
  EXPECT_EQ(parsed->db_bytes, m.db_bytes);
  EXPECT_EQ(parsed->db_chunks, m.db_chunks);
  EXPECT_EQ(parsed->blobs, m.blobs);
  EXPECT_EQ(parsed->db_key_hex.view(), m.db_key_hex.view());
}

// Chunks count from 0, with no padding or sign, and the manifest uses 0. The text is bound into
// the seal of each record, so any change in its form would keep existing records from opening.
TEST(BackupContainer, AssociatedDataCountsInPlainDecimal) {
  EXPECT_EQ(backup_associated_data("o", "db", 0), "o|db|0");
  EXPECT_EQ(backup_associated_data("o", "db", 2), "o|db|2");
  EXPECT_EQ(backup_associated_data("o", "db", 4294967295u), "o|db|4294967295");
  EXPECT_EQ(backup_associated_data("o", "manifest", 0), "o|manifest|0");
}

TEST(BackupContainer, TheSummaryComesFromTheManifestAndTheGivenSize) {
  Manifest m = sample_manifest();
  BackupInfo info = backup_summary_from_manifest(m, 1234);
  EXPECT_EQ(info.app_version, "1.4.2");
  EXPECT_EQ(info.org_id, "o");
  EXPECT_EQ(info.created_at, -1);
  EXPECT_EQ(info.counts, m.counts);
  EXPECT_EQ(info.blob_count, 1u);
  // The size is the one passed in, not the manifest's db_bytes, which is far larger here.
  EXPECT_EQ(info.size_bytes, 1234u);
  EXPECT_TRUE(info.needs_migration);
  // The flag turns at schema version 20: anything lower, even -1, needs migration, while 20 itself
  // and the newer 21 do not.
  for (auto [version, older] : std::vector<std::pair<std::int64_t, bool>>{{-1, true}, {19, true}, {20, false}, {21, false}}) {
    m.schema_version = version;
    EXPECT_EQ(backup_summary_from_manifest(m, 0).needs_migration, older) << version;
  }
}

}  // namespace
}  // namespace vx::db
