// Loading a patient and its short row: what each stored state reads as, in
// the exact JSON the commands answer.

#include "commands/patients/patient_json.hpp"
#include "commands/shared/patient_brief_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "patients/patient_fixture.hpp"
#include "vx/db/patients/patient_loading.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;

// Stores patients in a range of states and compares what loading each one gives, as whole JSON
// strings, for both the full record and the short row. SetUp writes the rows in a fixed order:
// categories first, then patients with their phones, merges and removals. The two helpers load a
// patient by id, turn the result into JSON text or the error into its display text, and hand it to
// one table of expected strings. Because text is compared, key order, nulls and number forms count
// as much as the values.
class PatientLoadingTest : public PatientFixture {
 protected:
  void SetUp() override {
    PatientFixture::SetUp();
    for (const auto& [id, ar, en] : {std::tuple{"c1", "كبار", "Adults"}, std::tuple{"c2", "أطفال", "Children"}}) {
      auto r = as_owner([&](WriteTx& tx) {
        return insert_row(tx, "patient_categories", id, {{"name_ar", text(ar)}, {"name_en", text(en)}});
      });
      // A failed assertion returns from SetUp at once, and GoogleTest then skips the test body, so
      // the cases never run against half-built rows.
      ASSERT_TRUE(r) << db_error_display(r.error());
    }
    // Removed before patient 6 is given this category. That patient's record is still expected to
    // carry both category names, so a removed category must go on being read.
    remove("patient_categories", "c2");
    add_patient(patient_id(1), {{"file_number", integer(7)}, {"legacy_file_number", text("L-7")},
                                {"name_ar", text("سارة")}, {"name_en", text("Sara Ali")}, {"gender", text("f")},
                                {"date_of_birth", text("1990-01-01")}, {"national_id", text("29001010123467")},
                                {"address", text("Giza")}, {"category_id", text("c1")}, {"notes", text("n")}});
    // The phone with sort 1 is added before the one with sort 0, so a list in insertion order
    // would fail the first case. Its empty label is expected as null, and "12345" comes back
    // unchanged in both number forms.
    add_phone(patient_id(1), "12345", "", 1, "ph-b");
    add_phone(patient_id(1), "+201001234567", "mobile", 0, "ph-a");
    // add_phone's result goes straight to remove, so this phone exists only as a deleted row and
    // must not show up in the list of patient 1.
    remove("patient_phones", add_phone(patient_id(1), "+201111111111", {}, 2));
    // Covers values that are present but say nothing: the empty texts must read as null. The
    // category id is kept in the record even though it names no row, and only the two category
    // names become null.
    add_patient(patient_id(2), {{"name_ar", text("منى")}, {"name_en", text("")}, {"legacy_file_number", text("")},
                                {"category_id", text("no-such-category")}});
    add_patient(patient_id(3), {{"file_number", integer(3)}, {"name_en", text("Old File")}});
    set_merged(patient_id(3), patient_id(1));
    // The survivor has no file number, so mergedInto for patient 4 must still be an object with
    // the id and a null fileNumber, not null as a whole.
    add_patient(patient_id(5), {{"name_en", text("Unnumbered Survivor")}});
    add_patient(patient_id(4), {{"file_number", integer(4)}, {"name_en", text("Merged Away")}});
    set_merged(patient_id(4), patient_id(5));
    add_patient(patient_id(6), {{"file_number", integer(6)}, {"name_en", text("Gone")}, {"gender", text("m")},
                                {"category_id", text("c2")}});
    add_phone(patient_id(6), "+20223456789", "home", 0, "ph-c");
    remove("patient_phones", add_phone(patient_id(6), "+201001234567", {}, 1));
    // The patient goes last, after its phones are in place. Its record must still load with
    // deleted set to true, and ph-c, which was not removed itself, must still be listed.
    remove("patients", patient_id(6));
  }
  // The record's JSON with its two times checked against the row and then zeroed.
  std::string record_json(const std::string& id) {
    auto r = get_patient_locked(*db_, id);
    // The error becomes text so that a missing patient fits the same table as the others:
    // "no-such-patient" is expected to give "not found".
    if (!r) return db_error_display(r.error());
    // The times differ from run to run, so they are compared with the stored row here, before the
    // fixed zeros take their place in the text.
    EXPECT_EQ(r->created_at, qi("SELECT created_at FROM patients WHERE id = '" + id + "'"));
    EXPECT_EQ(r->updated_at, qi("SELECT updated_at FROM patients WHERE id = '" + id + "'"));
    auto j = patient_record_to_json(*r);
    j["createdAt"] = 0;
    j["updatedAt"] = 0;
    return j.dump();
  }
  // This loader works on a reader passed to it, while get_patient_locked is given the database.
  // The lock is held in a local until the function returns, so it covers the load and the
  // conversion.
  std::string brief_json(const std::string& id) {
    auto c = db_->lock_reader();
    auto b = load_patient_brief(*c, id);
    return b ? patient_brief_to_json(*b).dump() : db_error_display(b.error());
  }
};

TEST_F(PatientLoadingTest, RecordsAndBriefsOfEveryStoredState) {
  struct Case {
    const char* what;
    std::string id;
    std::string record;
    std::string brief;
  };
  const std::string p1 = patient_id(1), p5 = patient_id(5);
  // The short row takes its phone from the first listed one, in national form: patient 1 has
  // +201001234567 first and so shows 01001234567. A merged patient's short row says nothing of the
  // merge, and mergedFromFileNumber is null in each of these rows, as they are loaded directly by
  // id.
  const std::vector<Case> cases = {
      {"every field, phones by sort, a deleted phone left out, a phone that does not normalise shown as stored",
       p1,
       R"({"id":")" + p1 + R"(","fileNumber":7,"legacyFileNumber":"L-7","nameAr":"سارة","nameEn":"Sara Ali",)"
       R"("gender":"f","dateOfBirth":"1990-01-01","nationalId":"29001010123467","address":"Giza","categoryId":"c1",)"
       R"("categoryNameAr":"كبار","categoryNameEn":"Adults","notes":"n","phones":[{"id":"ph-a","e164":"+201001234567",)"
       R"("national":"01001234567","label":"mobile","isPrimary":true},{"id":"ph-b","e164":"12345","national":"12345",)"
       R"("label":null,"isPrimary":false}],"mergedInto":null,"deleted":false,"createdAt":0,"updatedAt":0})",
       R"({"id":")" + p1 + R"(","fileNumber":7,"nameAr":"سارة","nameEn":"Sara Ali","gender":"f",)"
       R"("dateOfBirth":"1990-01-01","nationalId":"29001010123467","phone":"01001234567","mergedFromFileNumber":null})"},
      {"no phones, empty texts as null, a category that names no row", patient_id(2),
       R"({"id":")" + patient_id(2) + R"(","fileNumber":null,"legacyFileNumber":null,"nameAr":"منى","nameEn":null,)"
       R"("gender":null,"dateOfBirth":null,"nationalId":null,"address":null,"categoryId":"no-such-category",)"
       R"("categoryNameAr":null,"categoryNameEn":null,"notes":null,"phones":[],"mergedInto":null,"deleted":false,)"
       R"("createdAt":0,"updatedAt":0})",
       R"({"id":")" + patient_id(2) + R"(","fileNumber":null,"nameAr":"منى","nameEn":null,"gender":null,)"
       R"("dateOfBirth":null,"nationalId":null,"phone":null,"mergedFromFileNumber":null})"},
      {"merged into a numbered survivor", patient_id(3),
       R"({"id":")" + patient_id(3) + R"(","fileNumber":3,"legacyFileNumber":null,"nameAr":null,"nameEn":"Old File",)"
       R"("gender":null,"dateOfBirth":null,"nationalId":null,"address":null,"categoryId":null,"categoryNameAr":null,)"
       R"("categoryNameEn":null,"notes":null,"phones":[],"mergedInto":{"id":")" + p1 + R"(","fileNumber":7},)"
       R"("deleted":false,"createdAt":0,"updatedAt":0})",
       R"({"id":")" + patient_id(3) + R"(","fileNumber":3,"nameAr":null,"nameEn":"Old File","gender":null,)"
       R"("dateOfBirth":null,"nationalId":null,"phone":null,"mergedFromFileNumber":null})"},
      {"merged into a survivor without a file number", patient_id(4),
       R"({"id":")" + patient_id(4) + R"(","fileNumber":4,"legacyFileNumber":null,"nameAr":null,)"
       R"("nameEn":"Merged Away","gender":null,"dateOfBirth":null,"nationalId":null,"address":null,"categoryId":null,)"
       R"("categoryNameAr":null,"categoryNameEn":null,"notes":null,"phones":[],"mergedInto":{"id":")" + p5 +
           R"(","fileNumber":null},"deleted":false,"createdAt":0,"updatedAt":0})",
       R"({"id":")" + patient_id(4) + R"(","fileNumber":4,"nameAr":null,"nameEn":"Merged Away","gender":null,)"
       R"("dateOfBirth":null,"nationalId":null,"phone":null,"mergedFromFileNumber":null})"},
      {"soft-deleted, its deleted phone left out, a deleted category still named", patient_id(6),
       R"({"id":")" + patient_id(6) + R"(","fileNumber":6,"legacyFileNumber":null,"nameAr":null,"nameEn":"Gone",)"
       R"("gender":"m","dateOfBirth":null,"nationalId":null,"address":null,"categoryId":"c2","categoryNameAr":"أطفال",)"
       R"("categoryNameEn":"Children","notes":null,"phones":[{"id":"ph-c","e164":"+20223456789",)"
       R"("national":"0223456789","label":"home","isPrimary":true}],"mergedInto":null,"deleted":true,)"
       R"("createdAt":0,"updatedAt":0})",
       R"({"id":")" + patient_id(6) + R"(","fileNumber":6,"nameAr":null,"nameEn":"Gone","gender":"m",)"
       R"("dateOfBirth":null,"nationalId":null,"phone":"0223456789","mergedFromFileNumber":null})"},
      {"an id that names no patient", "no-such-patient", "not found", "not found"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below it, including the checks on the two times inside
    // record_json.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(record_json(c.id), c.record);
    EXPECT_EQ(brief_json(c.id), c.brief);
  }
}

}  // namespace
}  // namespace vx::app
