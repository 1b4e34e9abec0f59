#pragma once
// Restore tests: a clinic store with its blob store, backups of it written by
// the real writer, a tool that re-seals a backup's manifest with changed
// fields, and patients written through the generic row access.

#include <fcntl.h>

#include <filesystem>
#include <functional>

#include "backup_file_builder.hpp"
#include "clinic/clinic_fixture.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::db::testing {

class RestoreFixture : public ClinicFixture {
 protected:
  void SetUp() override {
    ClinicFixture::SetUp();
    blobs_ = root_ / "blobs";
    auto keys = read_org_keys(*db_);
    ASSERT_TRUE(keys) << outcome(keys);
    odk_ = keys->odk;
  }

  std::span<const std::uint8_t, 32> odk() const { return std::span<const std::uint8_t, 32>(odk_.data(), 32); }

  // A backup of the store as it is now.
  fs::path backup(const std::string& name = "b.qlbak") {
    const fs::path dest = root_ / "backups" / name;
    auto info = write_backup_file(*db_, std::span<const std::uint8_t, 32>(key_.data(), 32), blobs_, dest,
                                  "1.0.0-test");
    EXPECT_TRUE(info) << outcome(info);
    return dest;
  }

  // Re-seals the manifest of the backup at `path` after `change` (a tool
  // that knows the organisation key); the data records stay as they are.
  void reseal_manifest(const fs::path& path, const std::function<void(Manifest&)>& change) {
    auto read = read_backup_file(path, odk(), {});
    ASSERT_TRUE(read) << outcome(read);
    Manifest m = std::move(read->manifest);
    change(m);
    std::vector<std::uint8_t> bytes = read_bytes(path);
    bytes.resize(read->head.manifest_offset);
    auto plain = write_backup_manifest_json(m);
    ASSERT_TRUE(plain);
    const std::string ad = backup_associated_data(m.org_id, "manifest", 0);
    auto sealed = vx::core::seal_bytes(odk(), span_of(ad), plain->span());
    ASSERT_TRUE(sealed);
    auto rec = record_bytes(9, *sealed);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
    put_u64_le(bytes, read->head.manifest_offset);
    bytes.insert(bytes.end(), BACKUP_END_MAGIC.begin(), BACKUP_END_MAGIC.end());
    write_bytes(path, bytes);
  }

  std::string add_patient(const std::string& name, const std::string& address = "", const std::string& notes = "") {
    std::string id = vx::core::new_uuid7_text();
    ColumnValues cols = {{"name_en", name}};
    if (!address.empty()) cols.emplace_back("address", address);
    if (!notes.empty()) cols.emplace_back("notes", notes);
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "patients", id, cols); });
    EXPECT_TRUE(r) << outcome(r);
    return id;
  }

  void set_patient(const std::string& id, const std::string& column, const std::string& value) {
    auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
      auto up = update_row(tx, "patients", id, {{column, value}});
      if (!up) return std::unexpected(up.error());
      return {};
    });
    EXPECT_TRUE(r) << outcome(r);
  }

  fs::path blobs_;
  vx::core::SecretBytes odk_;
};

}  // namespace vx::db::testing
