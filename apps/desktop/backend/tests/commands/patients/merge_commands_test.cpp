// The merge commands through the dispatcher: the side-by-side preview and its
// counts, the refusals in their order with nothing written, the choices as
// they must be sent, and the tables a merge announces.

#include <gtest/gtest.h>

#include "patient_commands_fixture.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// Given to both files of a pair, it makes the second creation record them as a duplicate
// candidate, whose status the merge then has to change.
constexpr const char* kMergedNationalId = "29001010123467";

// Builds a full set of choices with the same value for all eight fields. Tests start from it and
// change, remove or add single keys, so each differs from a valid request in one point.
Json all_choices(const char* value = "survivor") {
  Json c = Json::object();
  for (const char* k : {"nameAr", "nameEn", "gender", "dateOfBirth", "nationalId", "address", "categoryId", "notes"})
    c[k] = value;
  return c;
}

// Wraps the two commands so that a test names the survivor first and the merged file second, the
// same order as in the cases "survivor <- merged".
class MergeCommands : public PatientCommandFixture {
 protected:
  CommandAnswer preview(const std::string& survivor, const std::string& merged) {
    return call("merge_preview", {{"survivorId", survivor}, {"mergedId", merged}});
  }
  CommandAnswer merge(const std::string& survivor, const std::string& merged, Json choices = all_choices()) {
    return call("merge_patients", {{"survivorId", survivor}, {"mergedId", merged}, {"choices", std::move(choices)}});
  }
  // Puts the row straight into the table within its own write, with a made-up hash of 64
  // characters. A failed ASSERT here ends only this helper, not the test that called it.
  void add_attachment(const std::string& patient) {
    ASSERT_TRUE(write([&](vx::db::WriteTx& tx) {
      return vx::db::insert_row(tx, "attachments", vx::core::new_uuid7_text(),
                                {{"patient_id", patient},
                                 {"kind", std::string("pdf")},
                                 {"sha256", std::string(64, 'a')},
                                 {"mime", std::string("application/pdf")},
                                 {"size_bytes", std::int64_t{10}}});
    }));
  }
  // Gives all patients and the merged ones as one text. count(merged_into_id) skips NULLs, so five
  // files with one merged read "5/1".
  std::string patients_rows() { return q("SELECT count(*) || '/' || count(merged_into_id) FROM patients"); }
};

TEST_F(MergeCommands, PreviewShowsBothRecordsAndCountsWhatTheMergeThenMoves) {
  const std::string survivor = create(patient_form("Mona Khaled", {"01001234567"}, {{"nationalId", kMergedNationalId}}));
  const std::string merged =
      create(patient_form("Mona K.", {"01001234567", "01111111111"}, {{"nationalId", kMergedNationalId}}));
  add_attachment(merged);
  // Takes up the announcements of the setup, so that the later check for emptiness speaks of the
  // preview alone.
  changed_topics(std::chrono::milliseconds(200));

  auto p = preview(survivor, merged);
  ASSERT_TRUE(p.value) << p.raw;
  // Parsed as ordered_json because plain nlohmann::json sorts its keys and would hide the order in
  // which the command answers.
  const auto raw = Ordered::parse(p.raw);
  EXPECT_EQ(member_names(raw), (Keys{"survivor", "merged", "moves"}));
  EXPECT_EQ(raw["survivor"]["id"], survivor);
  EXPECT_EQ(raw["merged"]["nameEn"], "Mona K.");
  // Both sides carry the full patient record, not the nine-member brief row of the search.
  EXPECT_EQ(member_names(raw["survivor"]).size(), 18u);
  // The merged file has two numbers, but 01001234567 is already on the survivor, so only
  // 01111111111 counts as moved.
  EXPECT_EQ(raw["moves"].dump(),
            R"({"phones":1,"answers":0,"alerts":0,"attachments":1,"appointments":0,"clinical":0})");
  // A preview only reads, so it has nothing to announce.
  EXPECT_TRUE(changed_topics().empty());

  Json choices = all_choices();
  choices["nameEn"] = "merged";
  auto m = merge(survivor, merged, choices);
  ASSERT_TRUE(m.value) << m.raw;
  // The merge answers its counts in the same text as the preview, so what the user was shown is
  // what was moved.
  EXPECT_EQ(m.raw, raw["moves"].dump());
  // One announcement names all touched tables in alphabetical order. The audit row checked below
  // is written too, yet audit_log is not among the topics.
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)),
            (std::vector<std::string>{R"(["attachments","duplicate_candidates","patient_merges","patient_phones","patients"])"}));
  EXPECT_EQ(q("SELECT name_en FROM patients WHERE id = '" + survivor + "'"), "Mona K.");
  // The survivor's own number plus the one that moved; the shared number does not appear twice
  // among the live rows.
  EXPECT_EQ(q("SELECT count(*) FROM patient_phones WHERE patient_id = '" + survivor + "' AND deleted_at IS NULL"), "2");
  EXPECT_EQ(q("SELECT status FROM duplicate_candidates"), "merged");
  EXPECT_EQ(q("SELECT source FROM audit_log WHERE tbl = 'patient_merges'"), "merge");

  // The merged file is now closed to both commands, so a repeated merge is refused and not counted
  // again.
  EXPECT_EQ(preview(survivor, merged).code, "patient_merged");
  EXPECT_EQ(merge(survivor, merged).code, "patient_merged");
}

TEST_F(MergeCommands, AnEmptyMergedFileMovesNothingButIsStillMarkedAndRecorded) {
  const std::string survivor = create(patient_form("Hana"));
  const std::string merged = create(patient_form("Hana Two"));
  changed_topics(std::chrono::milliseconds(200));
  auto m = merge(survivor, merged);
  ASSERT_TRUE(m.value) << m.raw;
  EXPECT_EQ(m.raw, R"({"phones":0,"answers":0,"alerts":0,"attachments":0,"appointments":0,"clinical":0})");
  // With nothing to move, just the marked patient and the merge record are announced.
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), (std::vector<std::string>{R"(["patient_merges","patients"])"}));
  EXPECT_EQ(q("SELECT merged_into_id FROM patients WHERE id = '" + merged + "'"), survivor);
  // The stored choices follow the order of the form's fields. The request's keys were sorted
  // alphabetically by nlohmann::json, so this order comes from the merge itself.
  EXPECT_EQ(q("SELECT field_choices FROM patient_merges"),
            R"({"nameAr":"survivor","nameEn":"survivor","gender":"survivor","dateOfBirth":"survivor","nationalId":"survivor","address":"survivor","categoryId":"survivor","notes":"survivor"})");
}

TEST_F(MergeCommands, RefusalsComeInTheirOrderAndWriteNothing) {
  const std::string live = create(patient_form("Live"));
  const std::string other = create(patient_form("Other"));
  const std::string trashed = create(patient_form("Trashed"));
  ASSERT_TRUE(call("patients_delete", {{"id", trashed}}).value);
  const std::string folded = create(patient_form("Folded"));
  const std::string third = create(patient_form("Third"));
  // Makes one file that is already merged, so the starting count is "5/1".
  ASSERT_TRUE(merge(third, folded).value);
  changed_topics(std::chrono::milliseconds(200));
  const std::string before = patients_rows();

  struct Case {
    std::string survivor, merged;
    const char* code;
  };
  // The survivor is judged completely before the merged file is looked at. With a trashed and a
  // folded file, whichever stands first decides: trashed first gives not_found, folded first gives
  // patient_merged.
  const std::vector<Case> cases = {
      {live, live, "merge_same_patient"},
      {"no-such-patient", live, "not_found"},
      {live, "no-such-patient", "not_found"},
      {trashed, live, "not_found"},
      {live, trashed, "not_found"},
      {folded, live, "patient_merged"},
      {live, folded, "patient_merged"},
      {trashed, folded, "not_found"},  // a deleted survivor is named before a merged patient
      {folded, trashed, "patient_merged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.survivor + " <- " + c.merged);
    auto p = preview(c.survivor, c.merged);
    EXPECT_EQ(p.code, c.code);
    auto m = merge(c.survivor, c.merged);
    EXPECT_EQ(m.code, c.code);
    if (std::string(c.code) == "merge_same_patient") { EXPECT_EQ(m.message, "validation failed: merge_same_patient"); }
  }
  // The two live files can still be merged after all the refusals, and the count goes from "5/1"
  // to "5/2".
  EXPECT_EQ(merge(live, other, all_choices()).code, "");
  const std::string after_one = patients_rows();
  EXPECT_NE(before, after_one);

  // Taking the names of a file that has none leaves the survivor nameless.
  const std::string named = create(patient_form("Named"));
  // Creation requires at least one name, so the file starts with an Arabic one, which the direct
  // write below sets to NULL.
  const std::string nameless = create(patient_form("x", {}, {{"nameEn", nullptr}, {"nameAr", "س"}}));
  ASSERT_TRUE(write([&](vx::db::WriteTx& tx) {
    return vx::db::update_row(tx, "patients", nameless, {{"name_ar", vx::db::SqlValue()}});
  }));
  changed_topics(std::chrono::milliseconds(200));
  Json choices = all_choices();
  // Both names must come from the nameless file. Had one been left at "survivor", the English name
  // would remain and the merge would have a name to keep.
  choices["nameAr"] = choices["nameEn"] = "merged";
  EXPECT_EQ(merge(named, nameless, choices).code, "name_required");
  EXPECT_EQ(q("SELECT name_en || '|' || count(merged_into_id) FROM patients WHERE id = '" + named + "'"), "Named|0");
  // The two rows belong to the merges that succeeded, third with folded and live with other; the
  // refused ones left no record.
  EXPECT_EQ(q("SELECT count(*) FROM patient_merges"), "2");
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(MergeCommands, ChoicesMustNameEachFieldOnceWithOneOfTheTwoTexts) {
  const std::string a = create(patient_form("A"));
  const std::string b = create(patient_form("B"));
  // Kept as raw JSON text because the repeated-key case has to be written by hand: a Json object
  // cannot hold the same key twice.
  const std::string ids = R"("survivorId":")" + a + R"(","mergedId":")" + b + R"(")";

  Json seven = all_choices();
  seven.erase("notes");
  Json bad_text = all_choices();
  bad_text["gender"] = "both";
  // A case sets choices or a whole body. With neither, the request goes out without the choices
  // key.
  struct Refusal {
    const char* what;
    std::optional<Json> choices;
    std::optional<std::string> body;
    const char* named;  // a text the refusal must hold
  };
  const std::vector<Refusal> refusals = {
      {"seven keys", seven, std::nullopt, "notes"},
      {"an unknown text", bad_text, std::nullopt, "both"},
      {"a short array", Json::array({"survivor", "merged"}), std::nullopt, "8"},
      {"not an object", Json("survivor"), std::nullopt, "choices"},
      {"no choices", std::nullopt, std::nullopt, "choices"},
      {"a repeated key", std::nullopt,
       "{" + ids + R"(,"choices":{"nameAr":"survivor","nameEn":"survivor","gender":"survivor","dateOfBirth":"survivor","nationalId":"survivor","address":"survivor","categoryId":"survivor","notes":"survivor","nameAr":"merged"}})",
       "nameAr"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    CommandAnswer answer;
    // The parsed form holds nameAr just once, so the repetition can only be seen in the raw text
    // passed beside it.
    if (r.body) {
      answer = call("merge_patients", Json::parse(*r.body), *r.body);
    } else {
      Json args = {{"survivorId", a}, {"mergedId", b}};
      if (r.choices) args["choices"] = *r.choices;
      answer = call("merge_patients", args);
    }
    // These are refusals of the arguments' shape, hence "bridge" and not a validation code, and
    // the message has to point to the offending key, text or length.
    EXPECT_EQ(answer.code, "bridge");
    EXPECT_NE(answer.message.find(r.named), std::string::npos) << answer.message;
  }
  EXPECT_EQ(q("SELECT count(*) FROM patient_merges"), "0");

  // An unknown key is ignored, while the eight known ones still have to be there.
  Json extra = all_choices();
  extra["favouriteColour"] = "merged";
  extra["nameEn"] = "merged";
  ASSERT_TRUE(merge(a, b, extra).value);
  EXPECT_EQ(q("SELECT name_en FROM patients WHERE id = '" + a + "'"), "B");

  const std::string c = create(patient_form("C"));
  const std::string d = create(patient_form("D"));
  // An array is read by position in the field order of all_choices. The second place is nameEn, so
  // C's file takes the name D.
  auto by_array = merge(c, d, Json::array({"survivor", "merged", "survivor", "survivor", "survivor", "survivor",
                                           "survivor", "survivor"}));
  ASSERT_TRUE(by_array.value) << by_array.raw;
  EXPECT_EQ(q("SELECT name_en FROM patients WHERE id = '" + c + "'"), "D");
}

}  // namespace
}  // namespace vx::app
