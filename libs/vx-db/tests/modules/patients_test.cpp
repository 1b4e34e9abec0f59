// Writing patient files: who may still be changed.

#include "vx/db/modules/patients.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {
namespace {

using namespace vx::db::testing;

class PatientsTest : public ClinicFixture {
 protected:
  // Writes the row directly with only an English name and returns its new id. EXPECT is used
  // because ASSERT cannot appear in a function that returns a value.
  std::string add_patient(const std::string& name) {
    std::string id = vx::core::new_uuid7_text();
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "patients", id, {{"name_en", SqlValue{name}}}); });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return id;
  }
  // Only the link to the surviving patient is set. The row is not deleted, so a refusal of it
  // rests on merged_into_id alone.
  void set_merged(const std::string& id, const std::string& survivor) {
    auto r = as_owner([&](WriteTx& tx) { return update_row(tx, "patients", id, {{"merged_into_id", SqlValue{survivor}}}); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  void remove(const std::string& id) {
    ASSERT_TRUE(as_owner([&](WriteTx& tx) { return soft_delete_row(tx, "patients", id); }));
  }
  std::string unmerged(const std::string& id) {
    // The reader stays locked until the function returns, so the connection is held for the whole
    // check.
    auto c = db_->lock_reader();
    return outcome(require_unmerged_patient(*c, id));
  }
};

TEST_F(PatientsTest, OnlyALiveUnmergedPatientMayBeChanged) {
  const std::string live = add_patient("Live");
  const std::string merged = add_patient("Merged");
  const std::string deleted = add_patient("Deleted");
  set_merged(merged, live);
  remove(deleted);
  struct Case {
    std::string id;
    std::string outcome;
  };
  // A merged patient has its own refusal, while a soft-deleted one answers exactly like an id that
  // was never stored.
  for (const Case& c : std::vector<Case>{{live, "ok"},
                                         {merged, "patient_merged"},
                                         {deleted, "not found"},
                                         {"no-such-patient", "not found"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(unmerged(c.id), c.outcome);
  }
}

}  // namespace
}  // namespace vx::db
