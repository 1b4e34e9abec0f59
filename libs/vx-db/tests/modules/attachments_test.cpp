// Attachment metadata: the list with its availability flag and absent texts,
// and the title and notes edit.

#include "vx/db/modules/attachments.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clinic_fixture.hpp"
#include "vx/db/blobs.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

const std::string kPatient = "0194b000-0000-7000-8000-000000000001";

// Gives 64 characters, the length of a SHA-256 in hex, so that different letters stand for
// different files.
std::string hash_of(char c) { return std::string(64, c); }

// Attachment rows live in the database and their files under blobs_, and the two are set up
// separately. A row added without store_blob_file describes a file that is not on this device.
class AttachmentsTest : public ClinicFixture {
 protected:
  void SetUp() override {
    ClinicFixture::SetUp();
    blobs_ = root_ / "blobs";
  }
  // An attachment row with the given columns over a default image of the patient.
  void add(const std::string& id, std::int64_t created_at, ColumnValues extra = {}) {
    // A column named in extra replaces the default of the same name, and any other is appended.
    // Passing notes therefore adds a column, while passing kind overwrites "image" and does not
    // name the column twice.
    ColumnValues columns = {{"patient_id", kPatient},    {"kind", std::string("image")},
                            {"sha256", hash_of('a')},     {"mime", std::string("image/jpeg")},
                            {"size_bytes", std::int64_t{2048}}, {"original_name", std::string("x.jpg")},
                            {"title", std::string("x")}};
    for (auto& [name, value] : extra) {
      bool replaced = false;
      for (auto& c : columns)
        if (c.first == name) c.second = value, replaced = true;
      if (!replaced) columns.emplace_back(name, value);
    }
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "attachments", id, columns); });
    ASSERT_TRUE(r) << db_error_display(r.error());
    // The creation time is set by a direct UPDATE after the insert, because the tests need exact
    // times to fix the order of the list.
    apply_as_remote("UPDATE attachments SET created_at = " + std::to_string(created_at) + " WHERE id = '" + id + "'");
  }
  // The three bytes match neither the hash nor the 2048 bytes the row claims, yet the attachment
  // counts as available: the file's presence decides, not its content.
  void store_blob_file(const std::string& hash) {
    auto p = blob_file_path(blobs_, hash);
    fs::create_directories(p.parent_path());
    write_bytes(p, {1, 2, 3});
  }
  // A failed read is recorded as a test failure and gives an empty list, so a test that indexes
  // the result checks its size first or knows that rows exist.
  std::vector<Attachment> list(const std::string& patient = kPatient) {
    auto c = db_->lock_reader();
    auto r = list_attachments(*c, blobs_, patient);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : std::vector<Attachment>{};
  }
  DbResult<void> edit(const std::string& id, std::string_view title, std::optional<std::string> notes) {
    return as_owner([&](WriteTx& tx) { return update_attachment_meta(tx, id, title, notes); });
  }
  fs::path blobs_;
};

// The times 3000, 2000 and 1000 give the order, and the deleted row and the other patient's row
// are left out. In the oldest row a missing kind reads as "other" and empty texts as null. Just
// the file for hash b is stored, so a-new alone is available.
TEST_F(AttachmentsTest, ListsLiveAttachmentsNewestFirstInTheirJsonForm) {
  add("a-old", 1000, {{"kind", SqlValue{}}, {"original_name", std::string("")}, {"title", std::string("")},
                      {"notes", std::string("")}});
  add("a-new", 3000, {{"kind", std::string("pdf")}, {"mime", std::string("application/pdf")},
                      {"sha256", hash_of('b')}, {"notes", std::string("signed")}});
  add("a-mid", 2000);
  add("a-gone", 4000);
  add("a-other", 5000, {{"patient_id", std::string("0194b000-0000-7000-8000-000000000002")}});
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "attachments", "a-gone"); }));
  store_blob_file(hash_of('b'));

  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& item : list()) a.push_back(attachment_to_json(item));
  const std::string a_hash = hash_of('a'), b_hash = hash_of('b');
  EXPECT_EQ(a.dump(),
            R"([{"id":"a-new","patientId":")" + kPatient + R"(","kind":"pdf","sha256":")" + b_hash +
                R"(","mime":"application/pdf","viewMime":"application/pdf","sizeBytes":2048,"originalName":"x.jpg",)"
                R"("title":"x","notes":"signed","createdAt":3000,"createdByName":"owner","available":true},)"
                R"({"id":"a-mid","patientId":")" + kPatient + R"(","kind":"image","sha256":")" + a_hash +
                R"(","mime":"image/jpeg","viewMime":"image/jpeg","sizeBytes":2048,"originalName":"x.jpg",)"
                R"("title":"x","notes":null,"createdAt":2000,"createdByName":"owner","available":false},)"
                R"({"id":"a-old","patientId":")" + kPatient + R"(","kind":"other","sha256":")" + a_hash +
                R"(","mime":"image/jpeg","viewMime":"image/jpeg","sizeBytes":2048,"originalName":null,)"
                R"("title":null,"notes":null,"createdAt":1000,"createdByName":"owner","available":false}])");
  EXPECT_TRUE(list("0194b000-0000-7000-8000-0000000000ff").empty()) << "an unknown patient lists nothing";
}

// A TIFF is shown through a PNG preview with its own hash. Storing the original under hash a is
// not enough; the item turns available once the preview under hash c is there too.
TEST_F(AttachmentsTest, AvailabilityFollowsTheBlobTheViewerNeeds) {
  add("tiff", 1000, {{"mime", std::string("image/tiff")}, {"preview_sha256", hash_of('c')}});
  add("short", 500, {{"sha256", std::string("abc")}});
  store_blob_file(hash_of('a'));
  auto items = list();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].mime, "image/tiff");
  EXPECT_EQ(items[0].view_mime, "image/png");
  EXPECT_FALSE(items[0].available) << "the file is here but its preview is not";
  EXPECT_FALSE(items[1].available) << "a hash of the wrong length is never available";
  store_blob_file(hash_of('c'));
  EXPECT_TRUE(list()[0].available);
}

// The clerk is deleted but the row remains, so the name is still found. A missing user id and an
// id that matches no user both give null. The names follow the creation times, newest first.
TEST_F(AttachmentsTest, CreatorNameComesFromAnyUserRowOrIsNull) {
  const std::string clerk = add_user("clerk", "5678");
  add("by-owner", 3000);
  add("by-nobody", 2000);
  add("by-clerk", 1000);
  apply_as_remote("UPDATE attachments SET created_by_user = NULL WHERE id = 'by-nobody'");
  apply_as_remote("UPDATE attachments SET created_by_user = '" + clerk + "' WHERE id = 'by-clerk'");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "users", clerk); }));
  add("by-stranger", 500);
  apply_as_remote("UPDATE attachments SET created_by_user = 'no-such-user' WHERE id = 'by-stranger'");
  std::vector<std::string> names;
  for (const auto& a : list()) names.push_back(a.created_by_name.value_or("null"));
  EXPECT_EQ(names, (std::vector<std::string>{"owner", "null", "clerk", "null"}));
}

// SQLite keeps the word "many" as text in a size column, so that row cannot be read as a number.
// The error must surface and not a list with one attachment silently missing.
TEST_F(AttachmentsTest, RowThatDoesNotReadFailsTheWholeList) {
  add("good", 2000);
  add("bad", 1000, {{"size_bytes", std::string("many")}});
  // The function is called directly because the list helper would report the expected error as a
  // failure.
  auto c = db_->lock_reader();
  auto r = list_attachments(*c, blobs_, kPatient);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(DbErrorKind::Sqlite));
}

// The cases share one row, so each expected row builds on the call before it. The first title is
// blank even with its no-break space, and its refusal leaves the old title and the old notes in
// place. Absent notes clear the column just as blank ones do.
TEST_F(AttachmentsTest, EditStoresTrimmedTitleAndNotesOrRefuses) {
  add("a1", 1000, {{"notes", std::string("old")}});
  struct Case {
    std::string title;
    std::optional<std::string> notes;
    std::string expected;
    std::string row;  // title|notes after the call
  };
  const std::vector<Case> cases = {
      {" \t\u00a0", "kept?", "title_required", "x|old"},
      {"  Panoramic  ", "  before extraction ", "ok", "Panoramic|before extraction"},
      {"Panoramic", "   ", "ok", "Panoramic|NULL"},
      {"Pano", "n", "ok", "Pano|n"},
      {"Pano", std::nullopt, "ok", "Pano|NULL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(edit("a1", c.title, c.notes)), c.expected) << c.title;
    // Joining text with NULL gives NULL in SQL, so without coalesce the title would be lost too.
    EXPECT_EQ(q("SELECT title || '|' || coalesce(notes, 'NULL') FROM attachments WHERE id = 'a1'"), c.row) << c.title;
  }
  EXPECT_EQ(outcome(edit("missing", "t", std::nullopt)), "not found");
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "attachments", "a1"); }));
  EXPECT_EQ(outcome(edit("a1", "t", std::nullopt)), "not found");
}

}  // namespace
}  // namespace vx::db
