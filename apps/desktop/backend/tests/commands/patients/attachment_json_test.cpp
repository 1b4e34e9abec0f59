// The attachment list as the patient's attachment commands answer it.

#include "commands/patients/attachment_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "patients/attachments_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;

// Puts five rows in the table, trashes one, stores the file for just one hash, then compares the
// listing with the exact JSON text expected. The three rows that should appear differ in kind,
// empty text and file presence, so one comparison covers the order, the null rules and the
// availability flag together.
TEST_F(AttachmentsTest, ListsLiveAttachmentsNewestFirstInTheirJsonForm) {
  // A kind stored as NULL is answered as "other", and empty name, title and notes are answered as
  // null rather than "".
  add("a-old", 1000, {{"kind", SqlValue{}}, {"original_name", std::string("")}, {"title", std::string("")},
                      {"notes", std::string("")}});
  add("a-new", 3000, {{"kind", std::string("pdf")}, {"mime", std::string("application/pdf")},
                      {"sha256", hash_of('b')}, {"notes", std::string("signed")}});
  add("a-mid", 2000);
  // This row and the next are newer than the ones expected, so a listing that let a trashed row or
  // another patient's row through would show it first.
  add("a-gone", 4000);
  add("a-other", 5000, {{"patient_id", std::string("0194b000-0000-7000-8000-000000000002")}});
  ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "attachments", "a-gone"); }));
  // Only a-new carries this hash, so it alone answers available true; the other two share the "a"
  // hash, which has no file.
  store_blob_file(hash_of('b'));

  // An ordered_json keeps members in the order they were inserted, so the dump also pins the
  // member order of the answer.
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

}  // namespace
}  // namespace vx::app
