/*
 * Inserts attachment rows for a fixed patient into the test clinic and places small files where
 * the blob store would look for them, so that a test controls row and file separately. A test
 * calls add for the rows and store_blob_file for those blobs that should exist, then reads the
 * result through list or changes it through edit. Both halves meet in the hash: a row counts as
 * having its file only when the same hash was stored under blobs_.
 */
#pragma once
// A clinic with attachment rows of one patient and a blob folder beside it,
// for the tests of the attachment list and its reply JSON.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clinic/clinic_fixture.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/patients/attachments.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db::testing {

class AttachmentsTest : public ClinicFixture {
 protected:
  static inline const std::string kPatient = "0194b000-0000-7000-8000-000000000001";

  // 64 characters is the length of a SHA-256 in hex, so the result passes as a hash without
  // belonging to any content.
  static std::string hash_of(char c) { return std::string(64, c); }

  void SetUp() override {
    ClinicFixture::SetUp();
    blobs_ = root_ / "blobs";
  }
  // An attachment row with the given columns over a default image of the patient.
  void add(const std::string& id, std::int64_t created_at, ColumnValues extra = {}) {
    ColumnValues columns = {{"patient_id", kPatient},    {"kind", std::string("image")},
                            {"sha256", hash_of('a')},     {"mime", std::string("image/jpeg")},
                            {"size_bytes", std::int64_t{2048}}, {"original_name", std::string("x.jpg")},
                            {"title", std::string("x")}};
    for (auto& [name, value] : extra) {
      bool replaced = false;
      // An extra column overwrites the default of the same name and is appended only if there is
      // none, so no column is named twice in the insert.
      for (auto& c : columns)
        if (c.first == name) c.second = value, replaced = true;
      if (!replaced) columns.emplace_back(name, value);
    }
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "attachments", id, columns); });
    ASSERT_TRUE(r) << db_error_display(r.error());
    // The creation time is set after the insert, so the order of the list depends on the test's
    // value and not on the clock.
    apply_as_remote("UPDATE attachments SET created_at = " + std::to_string(created_at) + " WHERE id = '" + id + "'");
  }
  void store_blob_file(const std::string& hash) {
    auto p = blob_file_path(blobs_, hash);
    fs::create_directories(p.parent_path());
    // The bytes do not match the hash. That is enough here, since availability depends on the file
    // being there.
    write_bytes(p, {1, 2, 3});
  }
  std::vector<Attachment> list(const std::string& patient = kPatient) {
    auto c = db_->lock_reader();
    // A failed read fails the test but still returns an empty list, so check the size before
    // indexing into it.
    auto r = list_attachments(*c, blobs_, patient);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<Attachment>{};
  }
  DbResult<void> edit(const std::string& id, std::string_view title, std::optional<std::string> notes) {
    return as_owner([&](WriteTx& tx) { return update_attachment_meta(tx, id, title, notes); });
  }
  fs::path blobs_;
};

}  // namespace vx::db::testing
