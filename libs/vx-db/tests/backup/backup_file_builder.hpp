#pragma once
// Builds backup files record by record for the reader's tests: a sound file
// by default, with every part open to be changed (header text, chunk
// numbering, manifest fields, raw records) so that one damage at a time can
// be made. Uses the container's own sealing and associated data.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vx/core/hex.hpp"
#include "vx/core/seal.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/backup/backup_container.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/sha256_stream.hpp"

namespace vx::db::testing {

inline constexpr std::string_view kBackupOrg = "0194a000-0000-7000-8000-0000000000aa";

inline std::span<const std::uint8_t> span_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// n bytes of a pattern that differs with the seed: contents a test can tell apart.
inline std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 31);
  return out;
}

inline vx::core::SecretBytes backup_test_odk(std::uint8_t seed = 0x11) {
  vx::core::SecretBytes k(32);
  for (std::size_t i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(seed + i);
  return k;
}

inline std::vector<std::uint8_t> record_bytes(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out{kind};
  put_u32_le(out, static_cast<std::uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A file as bytes, with where each data record and the manifest begin.
struct BuiltBackup {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> record_starts;  // data records, in file order
  std::vector<std::uint8_t> record_kinds;
  std::uint64_t manifest_offset = 0;
};

class BackupFileBuilder {
 public:
  BackupFileBuilder() : odk_(backup_test_odk()) {
    manifest.format = std::string(BACKUP_FORMAT);
    manifest.app_version = "1.0.0-test";
    manifest.schema_version = 20;
    manifest.org_id = std::string(kBackupOrg);
    manifest.device_id = "0194a000-0000-7000-8000-0000000000d1";
    manifest.created_at = 1'760'000'000'000;
    manifest.counts = {{"patients", 3}, {"users", 1}};
    manifest.db_sha256 = Sha256Stream().finish_hex();
    std::string key_hex(64, 'c');
    manifest.db_key_hex = vx::core::SecretBytes(span_of(key_hex));
    header_json = std::string(R"({"format":"tallow-mere-backup","v":1,"orgId":")") + std::string(kBackupOrg) +
                  R"(","wrappedOdk":"5658573100"})";
  }

  // Seals `plain` as the next chunk (or under another chunk number's text).
  void add_chunk(std::span<const std::uint8_t> plain, std::optional<std::string> ad = std::nullopt) {
    std::string text = ad ? *ad : backup_associated_data(kBackupOrg, "db", manifest.db_chunks);
    auto sealed = vx::core::seal_bytes(key(), span_of(text), plain);
    ASSERT_TRUE(sealed);
    records.push_back(record_bytes(1, *sealed));
    image_.insert(image_.end(), plain.begin(), plain.end());
    manifest.db_bytes += plain.size();
    manifest.db_chunks += 1;
    manifest.db_sha256 = sha256_hex(image_);
  }

  // A blob record named by the digest of `plaintext`, carrying `stored`.
  void add_blob(std::string_view plaintext, std::span<const std::uint8_t> stored) {
    std::string name = sha256_hex(span_of(plaintext));
    auto raw = vx::core::from_hex(name);
    std::vector<std::uint8_t> payload(raw->begin(), raw->end());
    payload.insert(payload.end(), stored.begin(), stored.end());
    records.push_back(record_bytes(2, payload));
    manifest.blobs.push_back(BlobEntry{name, stored.size(), sha256_hex(stored)});
  }

  // The manifest's plaintext as written; tests may replace it.
  std::string manifest_text() const {
    auto text = write_backup_manifest_json(manifest);
    EXPECT_TRUE(text);
    return text ? std::string(text->view()) : std::string();
  }

  BuiltBackup build(std::optional<std::string> manifest_plain = std::nullopt) const {
    BuiltBackup out;
    out.bytes.assign(BACKUP_MAGIC.begin(), BACKUP_MAGIC.end());
    put_u32_le(out.bytes, static_cast<std::uint32_t>(header_json.size()));
    out.bytes.insert(out.bytes.end(), header_json.begin(), header_json.end());
    for (const auto& r : records) {
      out.record_starts.push_back(out.bytes.size());
      out.record_kinds.push_back(r[0]);
      out.bytes.insert(out.bytes.end(), r.begin(), r.end());
    }
    out.manifest_offset = out.bytes.size();
    std::string plain = manifest_plain ? *manifest_plain : manifest_text();
    std::string ad = backup_associated_data(manifest.org_id, "manifest", 0);
    auto sealed = vx::core::seal_bytes(key(), span_of(ad), span_of(plain));
    EXPECT_TRUE(sealed);
    auto rec = record_bytes(9, *sealed);
    out.bytes.insert(out.bytes.end(), rec.begin(), rec.end());
    put_u64_le(out.bytes, out.manifest_offset);
    out.bytes.insert(out.bytes.end(), BACKUP_END_MAGIC.begin(), BACKUP_END_MAGIC.end());
    return out;
  }

  std::span<const std::uint8_t, 32> key() const { return std::span<const std::uint8_t, 32>(odk_.data(), 32); }
  const std::vector<std::uint8_t>& image() const { return image_; }

  std::string header_json;
  std::vector<std::vector<std::uint8_t>> records;
  Manifest manifest;

 private:
  vx::core::SecretBytes odk_;
  std::vector<std::uint8_t> image_;
};

}  // namespace vx::db::testing
