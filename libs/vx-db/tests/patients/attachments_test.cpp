// Attachment metadata: the list with its availability flag and absent texts,
// and the title and notes edit.

#include "vx/db/patients/attachments.hpp"

#include <gtest/gtest.h>

#include "attachments_fixture.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

// The list runs from the newest to the oldest, so the TIFF with time 1000 is item 0 and the short
// hash with 500 is item 1. The TIFF is viewed as a PNG through its preview, so its availability
// hangs on the preview's hash, c, and not on its own, a.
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

TEST_F(AttachmentsTest, CreatorNameComesFromAnyUserRowOrIsNull) {
  const std::string clerk = add_user("clerk", "5678");
  add("by-owner", 3000);
  add("by-nobody", 2000);
  add("by-clerk", 1000);
  apply_as_remote("UPDATE attachments SET created_by_user = NULL WHERE id = 'by-nobody'");
  apply_as_remote("UPDATE attachments SET created_by_user = '" + clerk + "' WHERE id = 'by-clerk'");
  // The clerk is deleted only after being set as creator: the name must still be found on the
  // deleted user's row.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "users", clerk); }));
  add("by-stranger", 500);
  apply_as_remote("UPDATE attachments SET created_by_user = 'no-such-user' WHERE id = 'by-stranger'");
  std::vector<std::string> names;
  for (const auto& a : list()) names.push_back(a.created_by_name.value_or("null"));
  // Newest first, from 3000 down to 500. A creator of NULL and an id that no user has both give an
  // absent name.
  EXPECT_EQ(names, (std::vector<std::string>{"owner", "null", "clerk", "null"}));
}

TEST_F(AttachmentsTest, RowThatDoesNotReadFailsTheWholeList) {
  add("good", 2000);
  // SQLite keeps the word as text in the size column, so the insert succeeds and only reading it
  // as a number fails. The good row is not returned either.
  add("bad", 1000, {{"size_bytes", std::string("many")}});
  auto c = db_->lock_reader();
  auto r = list_attachments(*c, blobs_, kPatient);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(DbErrorKind::Sqlite));
}

TEST_F(AttachmentsTest, EditStoresTrimmedTitleAndNotesOrRefuses) {
  add("a1", 1000, {{"notes", std::string("old")}});
  struct Case {
    std::string title;
    std::optional<std::string> notes;
    std::string expected;
    std::string row;  // title|notes after the call
  };
  // The title must hold more than white space, and a no-break space counts as white space. Notes
  // that are blank or absent are stored as NULL.
  const std::vector<Case> cases = {
      {" \t\u00a0", "kept?", "title_required", "x|old"},
      {"  Panoramic  ", "  before extraction ", "ok", "Panoramic|before extraction"},
      {"Panoramic", "   ", "ok", "Panoramic|NULL"},
      {"Pano", "n", "ok", "Pano|n"},
      {"Pano", std::nullopt, "ok", "Pano|NULL"},
  };
  // The cases edit one row in turn, so their order matters: the first is refused and must still
  // find the title "x" and the notes "old" from the setup.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(edit("a1", c.title, c.notes)), c.expected) << c.title;
    EXPECT_EQ(q("SELECT title || '|' || coalesce(notes, 'NULL') FROM attachments WHERE id = 'a1'"), c.row) << c.title;
  }
  EXPECT_EQ(outcome(edit("missing", "t", std::nullopt)), "not found");
  // A deleted attachment answers just like one that never existed.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "attachments", "a1"); }));
  EXPECT_EQ(outcome(edit("a1", "t", std::nullopt)), "not found");
}

}  // namespace
}  // namespace vx::db
