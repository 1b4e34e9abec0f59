#pragma once
// A clinic of patients to search for duplicates, for the tests of the search
// and of its reply JSON.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "patient_fixture.hpp"
#include "vx/db/patients/duplicate_detection.hpp"

namespace vx::db::testing {

// Patients found by phone, national id and name words, the merged, deleted
// and unmatched ones beside them; the statements of the last search.
class DuplicateDetectionFixture : public PatientFixture {
 protected:
  static inline const std::string kPhoneA = "+201001234567";
  static inline const std::string kPhoneB = "+201112223333";
  static inline const std::string kNid = "29001010123467";

  void SetUp() override {
    PatientFixture::SetUp();
    const auto en = [](const char* name) { return ColumnValues{{"name_en", text(name)}}; };
    add_patient(patient_id(1), {{"file_number", integer(1)}, {"name_en", text("Karim Fathy")},
                                {"national_id", text(kNid)}}, {kPhoneA});
    add_patient(patient_id(2), {{"name_en", text("Karim Fathy")}, {"national_id", text(kNid)}}, {kPhoneA});
    remove("patients", patient_id(2));
    add_patient(patient_id(3), {{"name_en", text("Karim Fathy")}, {"national_id", text(kNid)}}, {kPhoneA});
    set_merged(patient_id(3), patient_id(1));
    remove("patient_phones", add_phone(add_patient(patient_id(4), en("Omar Said")), kPhoneA, {}, 0));
    add_patient(patient_id(5), en("Xyzklm"));
    add_patient(patient_id(6), en("Klmno"));
    add_patient(patient_id(8), en("Odd Phone"), {"12345"});
    add_patient(patient_id(9), en("Nader Wahba"));
    // Twelve strong hits by phone B (six also by name) and seven soft ones by name only.
    for (int n = 20; n <= 25; ++n) add_patient(patient_id(n), en("Mohamed Abdelrahman"), {kPhoneB});
    for (int n = 26; n <= 31; ++n) add_patient(patient_id(n), en("Other Person"), {kPhoneB});
    for (int n = 32; n <= 36; ++n) add_patient(patient_id(n), en("Mohamed Abdelrahman"));
    for (int n = 37; n <= 38; ++n) add_patient(patient_id(n), en("Mohamed Abdelrahmn"));
  }

  DbResult<std::vector<DuplicateMatch>> find(const DuplicateProbe& probe, std::optional<std::string> excluded = {},
                                              bool strong_only = false) {
    auto c = db_->lock_reader();
    StatementTrace trace(*c);
    auto r = strong_only ? find_strong_duplicate_matches(*c, probe, excluded)
                         : find_duplicate_matches(*c, probe, excluded);
    statements_ = trace.statements();
    return r;
  }
  // The words the last search looked up in the name index.
  std::vector<std::string> looked_up_words() {
    std::vector<std::string> words;
    for (const auto& s : statements_) {
      const std::string marker = "term >= '";
      auto at = s.find(marker);
      if (at == std::string::npos) continue;
      at += marker.size();
      words.push_back(s.substr(at, s.find('\'', at) - at));
    }
    return words;
  }
  std::vector<std::string> statements_;

  static DuplicateProbe probe_of(std::vector<std::string> phones, std::optional<std::string> name_en,
                                 std::optional<std::string> nid = {}) {
    DuplicateProbe p;
    p.phones = std::move(phones);
    p.name_en = std::move(name_en);
    p.national_id = std::move(nid);
    return p;
  }
};

}  // namespace vx::db::testing
