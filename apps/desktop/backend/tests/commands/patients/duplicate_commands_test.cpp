// The duplicate commands through the dispatcher: the look-alikes of a record
// as typed (strong first, bounded, never a merged, trashed or excluded file,
// nothing written), the open pairs of live files, and a dismissal that lasts.

#include <gtest/gtest.h>

#include <algorithm>

#include "patient_commands_fixture.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// These tests create patients through the same dispatcher the duplicate commands use, then compare
// the answers with the rows in the database and the change topics sent out. Two patients created
// with one national id leave an open pair behind, which is how the list and dismiss tests get
// their data. Topics from the setup are read off before a test checks what its own command
// announces. The clock is moved by hand wherever an order or a comparison depends on time.
constexpr const char* kNationalId = "29001010123467";
constexpr const char* kOtherNationalId = "29001010123457";

class DuplicateCommands : public PatientCommandFixture {
 protected:
  // Sends no excludeId at all, so the tests using it also cover a call where that argument is
  // absent.
  CommandAnswer check(const Json& form) { return call("patients_check_duplicates", {{"input", form}}); }
  // The matches as "id strength score", in the order answered.
  std::vector<std::string> matches(const CommandAnswer& a) {
    std::vector<std::string> out;
    // A failed command becomes a single entry such as "<bridge>", so the comparison that follows
    // fails with the error code in view instead of reading a missing value.
    if (!a.value) return {"<" + a.code + ">"};
    for (const auto& m : *a.value) {
      out.push_back(m["patient"]["id"].get<std::string>() + " " + m["strength"].get<std::string>() + " " +
                    std::to_string(m["score"].get<int>()));
    }
    return out;
  }
  std::vector<std::string> listed_pairs() {
    auto a = call("duplicates_list");
    if (!a.value) return {"<" + a.code + ">"};
    std::vector<std::string> out;
    for (const auto& p : *a.value) out.push_back(p["id"]);
    return out;
  }
  // The offset grows by one second per call and is never reset within a test, so rows written
  // afterwards get clearly later times without any sleeping.
  void later() {
    offset_ms_ += 1000;
    db_->set_clock_offset_ms(offset_ms_);
  }
  std::int64_t offset_ms_ = 0;
};

TEST_F(DuplicateCommands, CheckAnswersWhyEachFileLooksAlikeAndWritesNothing) {
  const std::string mona = create(patient_form("Mona Khaled", {"01001234567"}, {{"nationalId", kNationalId}}));
  // Reads off the announcement of the create above, so the final check for silence concerns the
  // duplicate checks alone.
  changed_topics(std::chrono::milliseconds(200));

  auto by_id = check(patient_form("Zed Other", {}, {{"nationalId", kNationalId}}));
  ASSERT_TRUE(by_id.value) << by_id.raw;
  // The raw text is parsed into an ordered type because the plain json type sorts its members,
  // which would hide the order the command answers in.
  const auto raw = Ordered::parse(by_id.raw);
  EXPECT_EQ(member_names(raw[0]), (Keys{"patient", "strength", "score", "reasons"}));
  EXPECT_EQ(member_names(raw[0]["patient"]),
            (Keys{"id", "fileNumber", "nameAr", "nameEn", "gender", "dateOfBirth", "nationalId", "phone",
                  "mergedFromFileNumber"}));
  EXPECT_EQ(raw[0]["patient"]["phone"], "01001234567");
  EXPECT_TRUE(raw[0]["patient"]["mergedFromFileNumber"].is_null());

  struct Case {
    const char* what;
    Json form;
    Json exclude;
    std::string reasons;  // of the one match; "" when none is expected
    const char* strength;
    int score;
  };
  // A national id counts 1000, a shared phone 600 and an identical name 400. Id and phone together
  // would make 1600, but the score stops at 1000. A phone typed as +20 100 123 4567 is reported in
  // its national form, 01001234567. "Mo Kh" finds nothing because neither word has three letters.
  const std::vector<Case> cases = {
      {"the national id", patient_form("Zed Other", {}, {{"nationalId", kNationalId}}), nullptr,
       R"([{"kind":"nationalId"}])", "strong", 1000},
      {"national id and phone, capped", patient_form("Zed Other", {"01001234567"}, {{"nationalId", kNationalId}}),
       nullptr, R"([{"kind":"nationalId"},{"kind":"phone","national":"01001234567"}])", "strong", 1000},
      {"a shared phone", patient_form("Zed Other", {"01001234567"}), nullptr,
       R"([{"kind":"phone","national":"01001234567"}])", "strong", 600},
      {"the same phone typed internationally", patient_form("Zed Other", {"+20 100 123 4567"}), nullptr,
       R"([{"kind":"phone","national":"01001234567"}])", "strong", 600},
      {"names only", patient_form("Mona Khaled"), nullptr, R"([{"kind":"name","similarity":100}])", "soft", 400},
      {"no word of three letters", patient_form("Mo Kh"), nullptr, "", "", 0},
      {"the match excluded", patient_form("Mona Khaled", {"01001234567"}), mona, "", "", 0},
      {"an empty exclusion excludes nothing", patient_form("Mona Khaled"), "", R"([{"kind":"name","similarity":100}])",
       "soft", 400},
  };
  for (const auto& c : cases) {
    // The exclusion is sent in every case: null and "" both exclude nobody, while Mona's own id
    // removes the only possible match.
    Json args = {{"input", c.form}, {"excludeId", c.exclude}};
    auto a = call("patients_check_duplicates", args);
    ASSERT_TRUE(a.value) << c.what << ": " << a.raw;
    // Cases without reasons expect the exact empty array, and must stop here because the checks
    // below index the first match.
    if (c.reasons.empty()) {
      EXPECT_EQ(a.raw, "[]") << c.what;
      continue;
    }
    ASSERT_EQ(a.value->size(), 1u) << c.what;
    EXPECT_EQ((*a.value)[0]["patient"]["id"], mona) << c.what;
    EXPECT_EQ((*a.value)[0]["reasons"].dump(), c.reasons) << c.what;
    EXPECT_EQ((*a.value)[0]["strength"], c.strength) << c.what;
    EXPECT_EQ((*a.value)[0]["score"], c.score) << c.what;
  }

  // A name of one space counts as no name, and the form is refused even though its national id
  // would have matched.
  auto nameless = check(patient_form(" ", {}, {{"nationalId", kNationalId}}));
  EXPECT_EQ(nameless.code, "name_required");
  EXPECT_EQ(nameless.message, "validation failed: name_required");
  // A number as the exclusion and an unknown gender are refused with the code "bridge", apart from
  // the validation codes such as name_required.
  EXPECT_EQ(call("patients_check_duplicates", {{"input", patient_form("A")}, {"excludeId", 5}}).code, "bridge");
  EXPECT_EQ(call("patients_check_duplicates", {{"input", patient_form("A", {}, {{"gender", "F"}})}}).code, "bridge");
  // Several checks above found strong matches, yet none of them recorded a pair. Only creating or
  // changing a patient may do that, not asking.
  EXPECT_EQ(q("SELECT count(*) FROM duplicate_candidates"), "0");
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());
}

// Each national id belongs to one file only, the merged one or the trashed one. A correct answer
// is therefore exactly empty, and either file would show up as a strong match if its filter were
// dropped.
TEST_F(DuplicateCommands, MergedAndTrashedFilesAreNeverMatches) {
  const std::string merged = create(patient_form("Merged File", {}, {{"nationalId", kNationalId}}));
  const std::string survivor = create(patient_form("Survivor File"));
  const std::string trashed = create(patient_form("Trashed File", {}, {{"nationalId", kOtherNationalId}}));
  // The merge is reduced to its mark on the row, so the id stays on the merged file and the
  // survivor doesn't take it over.
  apply_as_remote("UPDATE patients SET merged_into_id = '" + survivor + "' WHERE id = '" + merged + "'");
  ASSERT_TRUE(call("patients_delete", {{"id", trashed}}).value);
  EXPECT_EQ(check(patient_form("Anyone", {}, {{"nationalId", kNationalId}})).raw, "[]");
  EXPECT_EQ(check(patient_form("Anyone", {}, {{"nationalId", kOtherNationalId}})).raw, "[]");
}

// Nineteen files compete: two share phone and name (600 + 400 = 1000), ten share the phone only
// (600) and seven the name only (400). That makes twelve strong candidates for ten places and
// seven soft ones for five, so both limits have to cut.
TEST_F(DuplicateCommands, CheckAnswersTenStrongThenFiveSoftAtMost) {
  const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliet"};
  std::vector<std::string> exact_phone, phone_only, name_only;
  for (int i = 0; i < 2; ++i) exact_phone.push_back(create(patient_form("Mona Khaled", {"01001234567"})));
  for (const char* name : names) phone_only.push_back(create(patient_form(name, {"01001234567"})));
  for (int i = 0; i < 7; ++i) name_only.push_back(create(patient_form("Mona Khaled")));
  // Files with equal scores are answered by ascending id, so each group is sorted to predict which
  // of them make the cut.
  for (auto* group : {&exact_phone, &phone_only, &name_only}) std::sort(group->begin(), group->end());

  std::vector<std::string> expected;
  for (const auto& id : exact_phone) expected.push_back(id + " strong 1000");
  // The two files at 1000 leave eight strong places, so the last two of the sorted phone group
  // drop out.
  for (int i = 0; i < 8; ++i) expected.push_back(phone_only[i] + " strong 600");
  for (int i = 0; i < 5; ++i) expected.push_back(name_only[i] + " soft 400");
  EXPECT_EQ(matches(check(patient_form("Mona Khaled", {"01001234567"}))), expected);
}

TEST_F(DuplicateCommands, ListShowsTheOpenPairsOfLiveFilesHighestScoreThenNewest) {
  EXPECT_EQ(call("duplicates_list").raw, "[]");
  const std::string a = create(patient_form("First", {}, {{"nationalId", kNationalId}}));
  const std::string b = create(patient_form("Second", {}, {{"nationalId", kNationalId}}));
  // Works without a condition because the first two files have produced the only pair so far.
  const std::string older = q("SELECT id FROM duplicate_candidates");
  // Both pairs score 1000, so only their creation time can order them; the extra second keeps the
  // two times from being equal.
  later();
  const std::string c = create(patient_form("Third", {}, {{"nationalId", kOtherNationalId}}));
  create(patient_form("Fourth", {}, {{"nationalId", kOtherNationalId}}));
  const std::string newer = q("SELECT id FROM duplicate_candidates WHERE id <> '" + older + "'");
  EXPECT_EQ(listed_pairs(), (std::vector<std::string>{newer, older}));

  auto listed = call("duplicates_list");
  ASSERT_TRUE(listed.value) << listed.raw;
  const auto raw = Ordered::parse(listed.raw);
  EXPECT_EQ(member_names(raw[1]), (Keys{"id", "a", "b", "score", "reasons", "detectedBy", "createdAt"}));
  EXPECT_EQ(member_names(raw[1]["a"])[8], "mergedFromFileNumber");
  // A pair holds the lower id as a and the higher as b, whichever file was created first.
  EXPECT_EQ((std::vector<std::string>{raw[1]["a"]["id"], raw[1]["b"]["id"]}),
            (std::vector<std::string>{std::min(a, b), std::max(a, b)}));
  EXPECT_EQ(raw[1]["reasons"].dump(), R"([{"kind":"nationalId"}])");
  EXPECT_EQ(raw[1]["detectedBy"], "create");
  EXPECT_EQ(raw[1]["score"], 1000);

  // Columns left NULL are answered as an empty array and an empty string, so the caller doesn't
  // meet a null in either place.
  apply_as_remote("UPDATE duplicate_candidates SET reasons = NULL, detected_by = NULL WHERE id = '" + older + "'");
  listed = call("duplicates_list");
  ASSERT_TRUE(listed.value);
  EXPECT_EQ((*listed.value)[1]["reasons"], Json::array());
  EXPECT_EQ((*listed.value)[1]["detectedBy"], "");

  // Trashing one file hides its pair without closing it: once the file is restored, the pair is
  // listed again in its old place.
  ASSERT_TRUE(call("patients_delete", {{"id", c}}).value);
  EXPECT_EQ(listed_pairs(), (std::vector<std::string>{older}));
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) { return vx::db::restore_row(tx, "patients", c); }));
  EXPECT_EQ(listed_pairs(), (std::vector<std::string>{newer, older}));
}

TEST_F(DuplicateCommands, DismissClosesThePairForGood) {
  const std::string a = create(patient_form("First", {}, {{"nationalId", kNationalId}}));
  const std::string b = create(patient_form("Second", {}, {{"nationalId", kNationalId}}));
  const std::string pair = q("SELECT id FROM duplicate_candidates");
  // Without this, the announcements of the two creates would break the check that failed
  // dismissals announce nothing.
  changed_topics(std::chrono::milliseconds(200));

  auto unknown = call("duplicates_dismiss", {{"id", "no-such-pair"}});
  EXPECT_EQ(unknown.code, "not_found");
  EXPECT_EQ(unknown.message, "not found");
  EXPECT_EQ(call("duplicates_dismiss", {{"id", 5}}).code, "bridge");
  EXPECT_TRUE(changed_topics().empty());

  auto done = call("duplicates_dismiss", {{"id", pair}});
  ASSERT_TRUE(done.value) << done.raw;
  EXPECT_EQ(done.raw, "null");
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), (std::vector<std::string>{R"(["duplicate_candidates"])"}));
  // The row is kept and marked rather than deleted, together with the user who resolved it. That
  // row is what later stops the same pair from being opened again.
  EXPECT_EQ(q("SELECT status || '|' || resolved_by_user FROM duplicate_candidates"), "dismissed|" + owner_id_);
  EXPECT_EQ(listed_pairs(), std::vector<std::string>{});

  const std::string first_resolved = q("SELECT resolved_at FROM duplicate_candidates");
  // A second dismissal succeeds and writes a new resolution time. Moving the clock first makes the
  // strict comparison below reliable.
  later();
  ASSERT_TRUE(call("duplicates_dismiss", {{"id", pair}}).value);
  EXPECT_GT(std::stoll(q("SELECT resolved_at FROM duplicate_candidates")), std::stoll(first_resolved));

  // Found alike again later, as sync or import would: the pair stays closed.
  const std::string kept = q("SELECT status || '|' || score || '|' || reasons FROM duplicate_candidates");
  // The new finding has a different score and a different reason from the stored row, so any
  // overwriting would show in the comparison. The write itself succeeds; it just leaves the closed
  // pair as it was.
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) {
    return vx::db::record_duplicate_candidate(tx, a, b, 600, {vx::db::DuplicateReason::phone("01001234567")}, "sync");
  }));
  EXPECT_EQ(q("SELECT status || '|' || score || '|' || reasons FROM duplicate_candidates"), kept);
}

}  // namespace
}  // namespace vx::app
