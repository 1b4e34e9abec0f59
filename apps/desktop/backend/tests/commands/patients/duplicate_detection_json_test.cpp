// Duplicate detection as the duplicate commands answer it: which stored
// patients the three kinds of lookup find, and the strong search's answer.

#include "commands/patients/duplicate_json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "patients/duplicate_detection_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;

// Runs searches directly against the database layer and compares their matches in the JSON form
// the commands use. Besides the matches, the fixture keeps the SQL statements of the latest
// search, so the tests can also check which name words were looked up, whether any statement ran,
// and how the database would execute it. A search therefore has to come before its statements are
// inspected, and the next search replaces them.
class DuplicateDetectionTest : public DuplicateDetectionFixture {
 protected:
  std::string json(const DuplicateProbe& probe, std::optional<std::string> excluded = {}) {
    auto r = find(probe, std::move(excluded));
    // A database error is returned as its text, so the comparison with the expected JSON fails and
    // shows the reason.
    if (!r) return db_error_display(r.error());
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& m : *r) a.push_back(duplicate_match_to_json(m));
    return a.dump();
  }
};

// Builds the patient part of an expected match, with absent values written as null and no quotes
// around the file number. For example, brief(8, "Odd Phone", "12345") gives a null fileNumber, a
// null nationalId and "phone":"12345".
std::string brief(int n, const char* name, const char* phone, std::optional<int> file = {},
                  const char* nid = nullptr) {
  return R"({"id":")" + patient_id(n) + R"(","fileNumber":)" + (file ? std::to_string(*file) : "null") +
         R"(,"nameAr":null,"nameEn":")" + name + R"(","gender":null,"dateOfBirth":null,"nationalId":)" +
         (nid ? "\"" + std::string(nid) + "\"" : "null") + R"(,"phone":)" +
         (phone ? "\"" + std::string(phone) + "\"" : "null") + R"(,"mergedFromFileNumber":null})";
}

TEST_F(DuplicateDetectionTest, WhatEachProbeFinds) {
  struct Case {
    const char* what;
    DuplicateProbe probe;
    std::optional<std::string> excluded;
    std::string matches;
    std::vector<std::string> words;  // looked up in the name index, in order
  };
  // The first case has three reasons, yet its score stays at 1000, with id, phone and name listed
  // in that order. The excluded case still looks up both words, so an exclusion removes the match
  // but not the search. In "ab cdefg hij" the first word is too short, which leaves exactly the
  // two that are looked up.
  const std::vector<Case> cases = {
      {"national id and phone: one match, reasons in order; deleted, merged and deleted-phone patients never",
       probe_of({kPhoneA}, "Karim Fathy", kNid), {},
       R"([{"patient":)" + brief(1, "Karim Fathy", "01001234567", 1, kNid.c_str()) +
           R"(,"strength":"strong","score":1000,"reasons":[{"kind":"nationalId"},)"
           R"({"kind":"phone","national":"01001234567"},{"kind":"name","similarity":100}]}])",
       {"karim", "fathy"}},
      {"the excluded id never, even matching on everything", probe_of({kPhoneA}, "Karim Fathy", kNid),
       patient_id(1), "[]", {"karim", "fathy"}},
      {"a shared phone the rules refuse is reported as stored", probe_of({"12345"}, {}), {},
       R"([{"patient":)" + brief(8, "Odd Phone", "12345") +
           R"(,"strength":"strong","score":600,"reasons":[{"kind":"phone","national":"12345"}]}])",
       {}},
      {"a candidate rated no match is dropped", probe_of({}, "Nader Kamel"), {}, "[]", {"nader", "kamel"}},
      {"only the two longest words of three characters or more", probe_of({}, "ab cdefg hij"), {}, "[]",
       {"cdefg", "hij"}},
      {"words all shorter than three: no lookup at all", probe_of({}, "ab cd"), {}, "[]", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(json(c.probe, c.excluded), c.matches);
    // Must follow the search above, since it reads the words from the statements that search left
    // behind.
    EXPECT_EQ(looked_up_words(), c.words);
  }
  DuplicateProbe arabic = probe_of({}, "Ab");
  // Each short "ab" is ignored, which leaves one word. It is looked up with its first letter
  // reduced to a plain alef, so spellings with and without the hamza meet.
  arabic.name_ar = "أحمد ab";
  json(arabic);
  EXPECT_EQ(looked_up_words(), std::vector<std::string>{"احمد"}) << "the Arabic name first, normalised";
  json(DuplicateProbe{});
  EXPECT_TRUE(statements_.empty()) << "a probe with nothing to look up runs no statement";
}

TEST_F(DuplicateDetectionTest, ANameWordFindsPatientsWhoseWordsContainIt) {
  // Runs the search for the sake of its statements, then runs the first of them again by itself.
  // That shows the ids the name lookup returns before any rating, which the search's own answer
  // would hide for a candidate later dropped.
  const auto found = [&](const char* name) {
    json(probe_of({}, name));
    EXPECT_FALSE(statements_.empty());
    auto c = db_->lock_reader();
    // EXPECT doesn't stop the test, so the empty case is handled again here before the first
    // statement is used.
    return statements_.empty() ? std::vector<std::string>{} : first_column(*c, statements_[0]);
  };
  EXPECT_EQ(found("klm"), (std::vector<std::string>{patient_id(5), patient_id(6)}));
  EXPECT_EQ(found("Nader Kamel"), std::vector<std::string>{patient_id(9)}) << "found, then rated no match";
}

// The writers that record pairs ask for strong hits only; they must get the
// strong part of the full answer, though the search skips name candidates
// born on another day.
TEST_F(DuplicateDetectionTest, TheStrongSearchAnswersTheStrongPartOfTheFullOne) {
  const auto born = [](const char* name, const char* date) {
    return ColumnValues{{"name_en", text(name)}, {"date_of_birth", text(date)}};
  };
  // Patient 41 is one letter short of 40 and has the same birth date, 42 has the same name but
  // another date, and 43 shares name and phone with patient 1. They separate the three questions
  // asked below: a near spelling, a differing date, and a phone that outweighs the date.
  add_patient(patient_id(40), born("Mohamed Abdelrahman", "1990-05-05"));
  add_patient(patient_id(41), born("Mohamed Abdelrahmn", "1990-05-05"));
  add_patient(patient_id(42), born("Mohamed Abdelrahman", "1991-05-05"));
  add_patient(patient_id(43), born("Karim Fathy", "1991-05-05"), {kPhoneA});
  const auto dated = [](DuplicateProbe p, const char* date) {
    p.date_of_birth = date;
    return p;
  };
  // Compares each match as full JSON, so the two searches must agree on scores and reasons as well
  // as on patients and order.
  const auto ids = [](const std::vector<DuplicateMatch>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches) out.push_back(duplicate_match_to_json(m).dump());
    return out;
  };
  struct Case {
    const char* what;
    DuplicateProbe probe;
    std::optional<std::string> excluded;
    std::vector<int> strong;  // the strong hits expected, in order
  };
  // With a birth date, 40 and the near spelling 41 are strong, and 42 is not. In the fourth case
  // 40 and 41 would be strong too, but with the ten phone matches that makes twelve for ten
  // places, and the score decides which two go.
  const std::vector<Case> cases = {
      {"by name and birth date alone", dated(probe_of({}, "Mohamed Abdelrahman"), "1990-05-05"), {}, {40, 41}},
      {"by name alone: none", probe_of({}, "Mohamed Abdelrahman"), {}, {}},
      {"a phone shared by a patient born on another day still counts",
       dated(probe_of({kPhoneA}, "Karim Fathy", kNid), "1990-05-05"), {}, {1, 43}},
      {"over the cap of ten, by score", dated(probe_of({kPhoneB}, "Mohamed Abdelrahman"), "1990-05-05"), {},
       {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
      {"the excluded id never", dated(probe_of({}, "Mohamed Abdelrahman"), "1990-05-05"), patient_id(40), {41}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto all = find(c.probe, c.excluded);
    ASSERT_TRUE(all) << db_error_display(all.error());
    // What is left after dropping the soft matches is the reference for the strong-only search
    // below.
    std::erase_if(*all, [](const DuplicateMatch& m) { return m.strength != DuplicateStrength::Strong; });
    auto strong = find(c.probe, c.excluded, true);
    ASSERT_TRUE(strong) << db_error_display(strong.error());
    EXPECT_EQ(ids(*strong), ids(*all));
    std::vector<std::string> want;
    for (int n : c.strong) want.push_back(patient_id(n));
    std::vector<std::string> got;
    // The fixed list of ids guards against both searches being wrong in the same way, which the
    // comparison between them can't notice.
    for (const auto& m : *strong) got.push_back(m.patient.id);
    EXPECT_EQ(got, want);
  }

  find(probe_of({}, "Mohamed Abdelrahman"), {}, true);
  EXPECT_TRUE(statements_.empty()) << "without a birth date a name alone cannot be strong: no lookup";
  // Given a birth date, the strong search does look up the name words again, and this also leaves
  // statements for the plan check.
  find(dated(probe_of({kPhoneA}, "Karim Fathy", kNid), "1990-05-05"), {}, true);
  EXPECT_EQ(looked_up_words(), (std::vector<std::string>{"karim", "fathy"}));
  auto c = db_->lock_reader();
  // None of the recorded statements may read a whole table, so the cost of a strong search doesn't
  // grow with a full pass over the patients each time a pair is recorded.
  for (const auto& sql : statements_) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(full_scans(query_plan(*c, sql)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vx::app
