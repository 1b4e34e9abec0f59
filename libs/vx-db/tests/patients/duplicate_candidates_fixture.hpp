/*
 * Fills the clinic with six patients and wraps the write and the read of duplicate pairs so that
 * tests can name patients by the numbers 1 to 6. A test writes through record and compares the
 * text from row, which finds the pair by the id that pair_id derives.
 */
#pragma once
// A clinic of six patients, for the tests of the duplicate pairs and their
// reply JSON.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patient_fixture.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"

namespace vx::db::testing {

using vx::core::DuplicateReason;

// Six numbered patients and the pair writes over them.
class DuplicateCandidatesFixture : public PatientFixture {
 protected:
  void SetUp() override {
    PatientFixture::SetUp();
    for (int n = 1; n <= 6; ++n)
      add_patient(patient_id(n), {{"file_number", integer(n)}, {"name_en", text("P" + std::to_string(n))}});
  }
  // Passes the two patients on in the order given, so a test can record the same pair both ways
  // round.
  std::string record(int x, int y, std::uint32_t score, std::vector<DuplicateReason> reasons,
                     const std::string& source = "create") {
    return outcome(as_owner([&](WriteTx& tx) {
      return record_duplicate_candidate(tx, patient_id(x), patient_id(y), score, reasons, source);
    }));
  }
  // Derives the id from the organisation, the tag "dup" and both patient ids, without asking the
  // database. A lookup by it thus also checks that the stored id is the derived one.
  std::string pair_id(int x, int y) {
    const auto org = *vx::core::parse_uuid(kOrgId);
    return vx::core::uuid_to_text(vx::core::pair_row_id(org, "dup", *vx::core::parse_uuid(patient_id(x)),
                                                        *vx::core::parse_uuid(patient_id(y))));
  }
  // a|b|reasons|score|status|detected_by|resolved_by_user|resolved_at set
  std::string row(int x, int y) {
    return q("SELECT patient_a_id || '|' || patient_b_id || '|' || reasons || '|' || score || '|' || status || '|' || "
             "coalesce(detected_by, '-') || '|' || coalesce(resolved_by_user, '-') || '|' || "
             "(resolved_at IS NOT NULL) FROM duplicate_candidates WHERE id = '" + pair_id(x, y) + "'");
  }
};

}  // namespace vx::db::testing
