// The patient file commands through the dispatcher: search and get, create
// and update with the form's decoding, delete and the file-number issuer's
// state, each behind the session gate and each write as one transaction
// announced after its commit.

#include <gtest/gtest.h>

#include "patient_commands_fixture.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using Keys = std::vector<std::string>;

// The brief row of a search hit in the exact order of the answer; comparing against a vector makes
// a moved member fail as well.
const Keys kBriefKeys = {"id",     "fileNumber",  "nameAr", "nameEn", "gender", "dateOfBirth",
                         "nationalId", "phone", "mergedFromFileNumber"};
// The eighteen members of the full record, again in order. The category's names come along with
// its id, and phones is a list inside the record.
const Keys kRecordKeys = {"id",         "fileNumber", "legacyFileNumber", "nameAr",         "nameEn",
                          "gender",     "dateOfBirth", "nationalId",      "address",        "categoryId",
                          "categoryNameAr", "categoryNameEn", "notes",   "phones",         "mergedInto",
                          "deleted",    "createdAt",  "updatedAt"};

// 2024-03-10 22:30 UTC: already 11 March in Cairo.
constexpr std::int64_t kLateEvening = 1'710'109'800'000;

class PatientCommands : public PatientCommandFixture {
 protected:
  // Creates the patient one second of store time after the previous one, so
  // that the most-recently-changed order never rests on a tie.
  std::string create_later(const Json& form) {
    // The offset grows before each creation and is kept in the fixture, so the first patient is
    // stored at +1000 ms, the second at +2000 ms and so on.
    offset_ms_ += 1000;
    db_->set_clock_offset_ms(offset_ms_);
    return create(form);
  }
  std::int64_t file_number_of(const std::string& id) {
    return std::stoll(q("SELECT file_number FROM patients WHERE id = '" + id + "'"));
  }
  // Sets just the link, as a change from another device would. No phones or other rows move and no
  // merge record is made, which is enough for tests of how a merged file is treated.
  void merge_into(const std::string& merged, const std::string& survivor) {
    apply_as_remote("UPDATE patients SET merged_into_id = '" + survivor + "' WHERE id = '" + merged + "'");
  }
  // A refusal comes back as one entry like "<bridge>", so it cannot be mistaken for an empty
  // result and the failed comparison shows the code.
  std::vector<std::string> search_ids(const Json& args) {
    auto a = call("patients_search", args);
    std::vector<std::string> ids;
    if (!a.value) return {"<" + a.code + ">"};
    for (const auto& item : a.value->at("items")) ids.push_back(item.at("id"));
    return ids;
  }
  // Kept as text, as q gives it, so it can be compared directly before and after a call.
  std::string last_issued() { return q("SELECT last_issued FROM file_number_state"); }

  std::int64_t offset_ms_ = 0;
};

TEST_F(PatientCommands, SearchAnswersBriefRowsMostRecentFirstWithinTheClampedLimit) {
  const std::string amal = create_later(patient_form("Amal Hassan", {"01001234567"}));
  const std::string basma = create_later(patient_form("Basma Adel"));
  const std::string carim = create_later(patient_form("Carim Fathy"));

  auto all = call("patients_search", {{"query", ""}});
  ASSERT_TRUE(all.value) << all.raw;
  // The ordered parse keeps the member order of the answer, which plain Json would sort away.
  const auto raw = Ordered::parse(all.raw);
  EXPECT_EQ(member_names(raw), (Keys{"items", "elapsedMs"}));
  EXPECT_EQ(member_names(raw["items"][0]), kBriefKeys);
  // The time has to be written as a fraction even when it is zero: 0.0 parses as a float, 0 as an
  // integer.
  EXPECT_TRUE(raw["elapsedMs"].is_number_float());
  EXPECT_GE(raw["elapsedMs"].get<double>(), 0.0);
  // Amal was created first and so stands last. She alone has a phone, shown in its national form.
  EXPECT_EQ(raw["items"][2]["phone"], "01001234567");
  EXPECT_TRUE(raw["items"][2]["mergedFromFileNumber"].is_null());

  const std::vector<std::string> newest_first = {carim, basma, amal};
  struct Case {
    const char* what;
    Json args;
    std::vector<std::string> ids;
  };
  // Out-of-range whole numbers are clamped, not refused. A limit of 0 becomes 1 and gives only the
  // newest, Carim; 5000 is above the largest page but three patients fit either way. A query of
  // spaces lists like an empty one.
  const std::vector<Case> cases = {
      {"no limit", {{"query", ""}}, newest_first},
      {"null limit", {{"query", ""}, {"limit", nullptr}}, newest_first},
      {"blank query, limit 0 counts as 1", {{"query", "   "}, {"limit", 0}}, {carim}},
      {"limit above the largest page", {{"query", ""}, {"limit", 5000}}, newest_first},
      {"a name", {{"query", "basma"}}, {basma}},
      {"no match", {{"query", "Zulfa"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search_ids(c.args), c.ids) << c.what;

  // In contrast to 0 and 5000, these are no valid limits at all: a negative, a fraction, a boolean
  // and a text are refused while the arguments are decoded.
  for (const Json& limit : {Json(-1), Json(2.5), Json(true), Json("5")}) {
    auto refused = call("patients_search", {{"query", ""}, {"limit", limit}});
    EXPECT_EQ(refused.code, "bridge") << limit;
    EXPECT_TRUE(refused.message.starts_with("invalid args `limit` for command `patients_search`: ")) << refused.message;
  }
  // A valid limit does not make up for the absent query, which is named in the message.
  EXPECT_EQ(call("patients_search", {{"limit", 5}}).message, missing_key_text("patients_search", "query"));
}

TEST_F(PatientCommands, SearchGivesTheSurvivorOfAMergedHitAndNeverTheTrash) {
  const std::string zainab = create_later(patient_form("Zainab Merged"));
  const std::string yasmin = create_later(patient_form("Yasmin Survivor"));
  // From here on the name "zainab" is found in a file that points to Yasmin's.
  merge_into(zainab, yasmin);

  auto hit = call("patients_search", {{"query", "zainab"}});
  ASSERT_TRUE(hit.value) << hit.raw;
  // The hit is replaced by its survivor: one row with Yasmin's id, and the merged file's number to
  // explain why a search for another name led there.
  ASSERT_EQ(hit.value->at("items").size(), 1u);
  EXPECT_EQ(hit.value->at("items")[0]["id"], yasmin);
  EXPECT_EQ(hit.value->at("items")[0]["mergedFromFileNumber"], file_number_of(zainab));
  auto direct = call("patients_search", {{"query", "yasmin"}});
  ASSERT_TRUE(direct.value);
  // A hit on the survivor's own name carries no such number.
  EXPECT_TRUE(direct.value->at("items")[0]["mergedFromFileNumber"].is_null());

  // Zainab's own row is not deleted, but her hit leads to a survivor in the trash and so gives
  // nothing. The empty query shows that a merged file is not listed in its own right either.
  ASSERT_TRUE(call("patients_delete", {{"id", yasmin}}).value);
  EXPECT_EQ(search_ids({{"query", "zainab"}}), std::vector<std::string>{});
  EXPECT_EQ(search_ids({{"query", "yasmin"}}), std::vector<std::string>{});
  EXPECT_EQ(search_ids({{"query", ""}}), std::vector<std::string>{});
}

TEST_F(PatientCommands, GetAnswersTheWholeFileWhetherDeletedOrMerged) {
  Json form = patient_form("Huda Salem", {}, {{"nameAr", "هدى"}, {"gender", "f"}, {"notes", " allergic "}});
  // Replaces the phones of the form helper in order to give one entry a label and leave the other
  // without.
  form["phones"] = Json::array({{{"number", "01001234567"}, {"label", "mobile"}}, {{"number", "0223456789"}}});
  const std::string huda = create_later(form);
  const std::string lone = create_later(patient_form("Lone Patient"));

  auto got = call("patients_get", {{"id", huda}});
  ASSERT_TRUE(got.value) << got.raw;
  const auto raw = Ordered::parse(got.raw);
  EXPECT_EQ(member_names(raw), kRecordKeys);
  EXPECT_EQ(member_names(raw["phones"][0]), (Keys{"id", "e164", "national", "label", "isPrimary"}));
  // The phone ids are generated, so they are taken from the answer and everything else is fixed.
  // The leading 0 of the national number gives way to +20 in e164, the first entry is primary, and
  // an absent label reads as null.
  EXPECT_EQ(raw["phones"].dump(),
            Ordered::array({{{"id", raw["phones"][0]["id"]}, {"e164", "+201001234567"}, {"national", "01001234567"},
                             {"label", "mobile"}, {"isPrimary", true}},
                            {{"id", raw["phones"][1]["id"]}, {"e164", "+20223456789"}, {"national", "0223456789"},
                             {"label", nullptr}, {"isPrimary", false}}})
                .dump());
  // The notes were sent with spaces around them and come back trimmed.
  EXPECT_EQ(raw["notes"], "allergic");
  EXPECT_EQ(raw["gender"], "f");
  EXPECT_TRUE(raw["mergedInto"].is_null());
  EXPECT_EQ(raw["deleted"], false);
  // A patient without phones answers an empty list, not null.
  EXPECT_EQ(call("patients_get", {{"id", lone}}).value->at("phones"), Json::array());

  merge_into(lone, huda);
  // The link is spelled out with the survivor's file number, so the reader of a merged file can
  // name the other one without a second call.
  EXPECT_EQ(call("patients_get", {{"id", lone}}).value->at("mergedInto"),
            (Json{{"id", huda}, {"fileNumber", file_number_of(huda)}}));
  // Reading by id still works for a file in the trash, which is just flagged; the search leaves it
  // out.
  ASSERT_TRUE(call("patients_delete", {{"id", huda}}).value);
  EXPECT_EQ(call("patients_get", {{"id", huda}}).value->at("deleted"), true);

  // An id that matches no row is refused, unlike a deleted file, and the message carries no
  // "validation failed" prefix.
  auto unknown = call("patients_get", {{"id", "no-such-patient"}});
  EXPECT_EQ(unknown.code, "not_found");
  EXPECT_EQ(unknown.message, "not found");
  // An id of the wrong type fails in decoding, before there is anything to look up.
  EXPECT_EQ(call("patients_get", {{"id", 7}}).code, "bridge");
}

TEST_F(PatientCommands, CreateIssuesConsecutiveNumbersAndStoresTheNormalisedRecord) {
  auto first = call("patients_create", {{"input", patient_form("Omar Nabil")}});
  ASSERT_TRUE(first.value) << first.raw;
  EXPECT_EQ(member_names(Ordered::parse(first.raw)), (Keys{"id", "fileNumber"}));
  const std::string id = first.value->at("id");
  // The text form of a UUID has 36 characters, and index 14 opens its third group (8 + 1 + 4 + 1),
  // where the version stands.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '7');
  // The number given to the patient is the one now recorded as last issued.
  EXPECT_EQ(std::to_string(first.value->at("fileNumber").get<std::int64_t>()), last_issued());
  // q shows a NULL as "<null>", so this tells an unset gender from an empty text.
  EXPECT_EQ(q("SELECT gender FROM patients WHERE id = '" + id + "'"), "<null>");
  // patient_phones is not announced because the form had no phones and no row was written there.
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), (std::vector<std::string>{R"(["file_number_state","patients"])"}));

  // Arabic-Indic digits, a hyphen and spaces are all accepted and come out as fourteen plain
  // digits, 29001010123467.
  Json form = patient_form("Rana Samir", {}, {{"gender", "f"}, {"nationalId", " ٢٩٠٠١٠١-٠١٢٣ ٤٦٧ "}});
  // The blank entry is dropped, and the other two are the same number in national and
  // international spelling. One row is left, +201001234567 with the first entry's trimmed label;
  // it is primary with sort 0, so the dropped blank takes up no place.
  form["phones"] = Json::array({{{"number", "  "}, {"label", "blank"}},
                                {{"number", "01001234567"}, {"label", " mobile "}},
                                {{"number", "+20 100 123 4567"}, {"label", "home"}}});
  auto second = call("patients_create", {{"input", form}});
  ASSERT_TRUE(second.value) << second.raw;
  EXPECT_EQ(second.value->at("fileNumber"), first.value->at("fileNumber").get<std::int64_t>() + 1);
  const std::string rana = second.value->at("id");
  EXPECT_EQ(q("SELECT count(*) FROM patient_phones WHERE patient_id = '" + rana + "'"), "1");
  EXPECT_EQ(q("SELECT e164 || '|' || label || '|' || is_primary || '|' || sort FROM patient_phones WHERE patient_id = '" +
              rana + "'"),
            "+201001234567|mobile|1|0");
  EXPECT_EQ(q("SELECT gender || national_id FROM patients WHERE id = '" + rana + "'"), "f29001010123467");
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)),
            (std::vector<std::string>{R"(["file_number_state","patient_phones","patients"])"}));

  // A national id of spaces counts as none: it is stored as NULL and not refused as too short.
  auto blank_id = call("patients_create", {{"input", patient_form("Samy", {}, {{"nationalId", "   "}})}});
  ASSERT_TRUE(blank_id.value) << blank_id.raw;
  EXPECT_EQ(q("SELECT national_id FROM patients WHERE id = '" + blank_id.value->at("id").get<std::string>() + "'"),
            "<null>");
}

TEST_F(PatientCommands, CreateRefusesARecordBeforeItUsesANumber) {
  // At this moment the UTC date is 10 March and the Cairo date 11 March, so the two birth-date
  // cases show which one decides: 2024-03-11 is refused, so "today" is the UTC day.
  clock_.set_wall_ms(kLateEvening);
  struct Case {
    const char* what;
    Json form;
    const char* code;  // "" when accepted
  };
  // The second case has two faults and gets the name's code, so names are checked before phones.
  // In the last one the first phone is valid, yet a single bad number refuses the whole record.
  const std::vector<Case> cases = {
      {"no name", patient_form("   "), "name_required"},
      {"no name before a bad phone", patient_form(" ", {"12345"}), "name_required"},
      {"29 February of a common year", patient_form("A", {}, {{"dateOfBirth", "2023-02-29"}}), "invalid_birth_date"},
      {"29 February of a leap year", patient_form("A", {}, {{"dateOfBirth", "2024-02-29"}}), ""},
      {"before 1900", patient_form("A", {}, {{"dateOfBirth", "1899-12-31"}}), "invalid_birth_date"},
      {"a one-digit month", patient_form("A", {}, {{"dateOfBirth", "2000-1-05"}}), "invalid_birth_date"},
      {"today in UTC", patient_form("A", {}, {{"dateOfBirth", "2024-03-10"}}), ""},
      {"today in Cairo, tomorrow in UTC", patient_form("A", {}, {{"dateOfBirth", "2024-03-11"}}),
       "birth_date_in_future"},
      {"a short national id", patient_form("A", {}, {{"nationalId", "29001010123"}}), "invalid_national_id"},
      {"a phone of five digits", patient_form("A", {"01001234567", "12345"}), "invalid_phone"},
  };
  for (const auto& c : cases) {
    // Read afresh for each case, since the accepted ones use a number and add a patient.
    const std::string before = last_issued();
    const std::string patients = q("SELECT count(*) FROM patients");
    auto a = call("patients_create", {{"input", c.form}});
    if (*c.code == '\0') {
      EXPECT_TRUE(a.value) << c.what << ": " << a.raw;
      // Waits for the accepted creation's announcement and takes it up; otherwise the next refused
      // case would find it and fail its check for silence.
      changed_topics(std::chrono::seconds(5));
      continue;
    }
    EXPECT_EQ(a.code, c.code) << c.what;
    EXPECT_EQ(a.message, std::string("validation failed: ") + c.code) << c.what;
    // A refused form must not use up a number, or the file numbers would show a gap with no
    // patient behind it.
    EXPECT_EQ(last_issued(), before) << c.what;
    EXPECT_EQ(q("SELECT count(*) FROM patients"), patients) << c.what;
    // Zero holds throughout because neither of the accepted forms has a phone.
    EXPECT_EQ(q("SELECT count(*) FROM patient_phones"), "0") << c.what;
    EXPECT_TRUE(changed_topics().empty()) << c.what;
  }
}

TEST_F(PatientCommands, ARecordOfTheWrongShapeIsTheBridgesRefusal) {
  struct Case {
    const char* what;
    Json args;
    const char* key;
  };
  // The refusal names the argument "input" even when the fault lies deep inside, such as in one
  // phone's label, because the form is decoded as a whole.
  const std::vector<Case> cases = {
      {"input not an object", {{"input", "Sara"}}, "input"},
      {"upper-case gender", {{"input", patient_form("A", {}, {{"gender", "M"}})}}, "input"},
      {"a number for a name", {{"input", {{"nameAr", 5}, {"phones", Json::array()}}}}, "input"},
      {"phones absent", {{"input", {{"nameEn", "A"}}}}, "input"},
      {"phones an object", {{"input", {{"nameEn", "A"}, {"phones", Json::object()}}}}, "input"},
      {"a phone without its number", {{"input", {{"nameEn", "A"}, {"phones", {{{"label", "x"}}}}}}}, "input"},
      {"a phone as a bare text", {{"input", {{"nameEn", "A"}, {"phones", {"0100"}}}}}, "input"},
      {"a label of another type", {{"input", {{"nameEn", "A"}, {"phones", {{{"number", "0100"}, {"label", 1}}}}}}},
       "input"},
  };
  for (const auto& c : cases) {
    auto a = call("patients_create", c.args);
    EXPECT_EQ(a.code, "bridge") << c.what;
    // Only the start of the message is fixed; the detail after the colon is left open.
    EXPECT_TRUE(a.message.starts_with(std::string("invalid args `") + c.key + "` for command `patients_create`: "))
        << c.what << ": " << a.message;
  }
  // An absent input has its own text, different from that of an input of the wrong shape.
  EXPECT_EQ(call("patients_create").message, missing_key_text("patients_create", "input"));
  EXPECT_EQ(q("SELECT count(*) FROM patients"), "0");
  EXPECT_TRUE(changed_topics().empty());
  // Unknown members are ignored and null is no value.
  EXPECT_TRUE(call("patients_create", {{"input", patient_form("A", {}, {{"gender", nullptr}, {"colour", 3}})}}).value);
}

TEST_F(PatientCommands, OnlyTheIssuerWithoutAPendingHandOffCreatesFiles) {
  // The hand-off below needs a second device to go to.
  add_remote_device("dev-t");
  ASSERT_TRUE(write([](vx::db::WriteTx& tx) { return vx::db::begin_issuer_handoff(tx, "dev-t"); }));
  // The hand-off is itself announced, so its topics are taken up before the refusals are checked
  // for silence.
  changed_topics(std::chrono::milliseconds(200));
  const std::string before = last_issued();
  EXPECT_EQ(call("patients_create", {{"input", patient_form("Ali")}}).code, "issuer_handoff_pending");
  auto status = call("file_number_status");
  ASSERT_TRUE(status.value) << status.raw;
  // While the hand-off is pending, the state still names this device as issuer, yet isIssuer is
  // already false: it tells whether numbers may be issued here, not whose name is recorded.
  EXPECT_EQ(status.value->at("isIssuer"), false);
  EXPECT_EQ(status.value->at("issuerDeviceId"), db_->device_id());
  EXPECT_EQ(status.value->at("handoffToDeviceId"), "dev-t");

  // Plays the other device's answer: it has taken over, cleared the hand-off and issued seven
  // numbers of its own.
  apply_as_remote("UPDATE file_number_state SET issuer_device_id = 'dev-t', handoff_to_device_id = NULL, "
                  "handoff_at_number = NULL, last_issued = last_issued + 7, epoch = epoch + 1");
  // Taken after the remote change, so the comparison below shows that the refused creations did
  // not move the received number.
  const std::string received = last_issued();
  ASSERT_NE(received, before);
  EXPECT_EQ(call("patients_create", {{"input", patient_form("Ali")}}).code, "not_issuer");
  // The form is validated before the issuer is checked, so an empty name is reported even on a
  // device that could not create the file anyway.
  EXPECT_EQ(call("patients_create", {{"input", patient_form(" ")}}).code, "name_required");
  EXPECT_EQ(last_issued(), received);
  EXPECT_EQ(q("SELECT count(*) FROM patients"), "0");
  status = call("file_number_status");
  ASSERT_TRUE(status.value);
  EXPECT_EQ(status.value->at("isIssuer"), false);
  EXPECT_EQ(status.value->at("issuerDeviceId"), "dev-t");
  EXPECT_EQ(std::to_string(status.value->at("lastIssued").get<std::int64_t>()), received);
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(PatientCommands, CreateRecordsItsStrongLookAlikesAsOpenPairs) {
  create(patient_form("Mona Khaled", {}, {{"nationalId", "29001010123467"}}));
  create(patient_form("Mahmoud Ibrahim"));
  changed_topics(std::chrono::milliseconds(200));
  // The names differ completely, so the shared national id alone makes the match strong.
  auto twin = call("patients_create", {{"input", patient_form("Someone Else", {}, {{"nationalId", "29001010123467"}})}});
  ASSERT_TRUE(twin.value) << twin.raw;
  // The query has no filter and expects one row, so Mahmoud's file was not paired with either of
  // the others.
  EXPECT_EQ(q("SELECT status || '|' || detected_by FROM duplicate_candidates"), "open|create");
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)),
            (std::vector<std::string>{R"(["duplicate_candidates","file_number_state","patients"])"}));
  // A look-alike by name alone is only a soft match: no pair.
  create(patient_form("Mahmoud Ibrahim"));
  EXPECT_EQ(q("SELECT count(*) FROM duplicate_candidates"), "1");
}

TEST_F(PatientCommands, ACreationThatFailsAfterItsFirstRowsLeavesNothingAndAnnouncesNothing) {
  // A look-alike whose id is no UUID cannot be paired: the failure comes after
  // the number, the patient and its phone were written.
  apply_as_remote(
      "INSERT INTO patients (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, name_en, "
      "national_id) SELECT 'legacy-1', org_id, 1, 'dev-t', 1, 'dev-t', hlc_last, 'Old File', '29001010123467' "
      "FROM local_device");
  // Keeps the announcement of the row inserted above out of the final check.
  changed_topics(std::chrono::milliseconds(200));
  const std::string before = last_issued();
  // The shared national id makes legacy-1 a strong look-alike, which is what leads the creation
  // into the pairing that fails.
  auto failed = call("patients_create",
                     {{"input", patient_form("New File", {"01001234567"}, {{"nationalId", "29001010123467"}})}});
  EXPECT_EQ(failed.code, "not_found") << failed.raw;
  // The number goes back with the rest of the transaction, so the next creation would get it and
  // no gap remains.
  EXPECT_EQ(last_issued(), before);
  // The one patient left is legacy-1, inserted by the test itself.
  EXPECT_EQ(q("SELECT count(*) FROM patients"), "1");
  EXPECT_EQ(q("SELECT count(*) FROM patient_phones"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM duplicate_candidates"), "0");
  // Waits a moment instead of looking at once, so that an announcement sent late would be caught.
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(200)).empty());
}

TEST_F(PatientCommands, UpdateKeepsPhoneRowsByNumberAndReplacesTheDetails) {
  Json form = patient_form("Nour Adel", {"01001234567", "01112345678", "01223456789"}, {{"categoryId", "cat-1"}});
  const std::string id = create(form);
  // Sorted by id, so the text depends only on which rows exist and not on the order of the phones.
  const std::string ids_before = q("SELECT group_concat(id) FROM (SELECT id FROM patient_phones ORDER BY id)");
  changed_topics(std::chrono::milliseconds(200));

  // The same three numbers the other way round, and no categoryId, to tell matching by number from
  // matching by position.
  Json reversed = patient_form("Nour Adel", {"01223456789", "01112345678", "01001234567"});
  auto done = call("patients_update", {{"id", id}, {"input", reversed}});
  ASSERT_TRUE(done.value) << done.raw;
  // An update has nothing to answer, which is JSON null and not an empty object.
  EXPECT_EQ(done.raw, "null");
  // The same ids mean the rows were changed in place and not deleted and written anew.
  EXPECT_EQ(q("SELECT group_concat(id) FROM (SELECT id FROM patient_phones ORDER BY id)"), ids_before);
  // The first number of the form becomes primary: 01223456789 moves from sort 2 to 0 and takes the
  // mark from 01001234567, now last.
  EXPECT_EQ(q("SELECT group_concat(e164 || ':' || is_primary || ':' || sort, ' ') FROM (SELECT * FROM patient_phones "
              "ORDER BY sort)"),
            "+201223456789:1:0 +201112345678:0:1 +201001234567:0:2");
  // The form replaces the whole record, so a field it leaves out is cleared. A caller has to send
  // every value it wants to keep.
  EXPECT_EQ(q("SELECT category_id FROM patients WHERE id = '" + id + "'"), "<null>");
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), (std::vector<std::string>{R"(["patient_phones","patients"])"}));

  // A form without phones removes them all, but only by setting deleted_at: no live row is left
  // while the three rows stay in the table.
  ASSERT_TRUE(call("patients_update", {{"id", id}, {"input", patient_form("Nour A.")}}).value);
  EXPECT_EQ(q("SELECT count(*) FROM patient_phones WHERE deleted_at IS NULL"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM patient_phones"), "3");
  EXPECT_EQ(q("SELECT name_en FROM patients WHERE id = '" + id + "'"), "Nour A.");
}

TEST_F(PatientCommands, UpdateRefusesBeforeWritingAnything) {
  const std::string merged = create(patient_form("Merged One"));
  const std::string survivor = create(patient_form("Survivor"));
  const std::string trashed = create(patient_form("Trashed"));
  merge_into(merged, survivor);
  ASSERT_TRUE(call("patients_delete", {{"id", trashed}}).value);
  changed_topics(std::chrono::milliseconds(200));

  struct Case {
    const char* what;
    Json args;
    const char* code;
    std::string message;
  };
  // The cases fix the order of the checks: first the arguments are decoded, id before input, then
  // the form is validated, then the patient is looked up. So a blank name wins over an unknown id,
  // and an absent input over a merged patient.
  const std::vector<Case> cases = {
      {"merged", {{"id", merged}, {"input", patient_form("X")}}, "patient_merged", "validation failed: patient_merged"},
      {"in the trash", {{"id", trashed}, {"input", patient_form("X")}}, "not_found", "not found"},
      {"unknown", {{"id", "no-such-id"}, {"input", patient_form("X")}}, "not_found", "not found"},
      {"validation first", {{"id", "no-such-id"}, {"input", patient_form(" ")}}, "name_required",
       "validation failed: name_required"},
      {"neither id nor input", Json::object(), "bridge", missing_key_text("patients_update", "id")},
      {"no input", {{"id", merged}}, "bridge", missing_key_text("patients_update", "input")},
  };
  for (const auto& c : cases) {
    auto a = call("patients_update", c.args);
    EXPECT_EQ(a.code, c.code) << c.what;
    EXPECT_EQ(a.message, c.message) << c.what;
  }
  // All three names are as created, so no "X" reached a row.
  EXPECT_EQ(q("SELECT group_concat(name_en) FROM (SELECT name_en FROM patients ORDER BY name_en)"),
            "Merged One,Survivor,Trashed");
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(PatientCommands, DeleteMovesOnlyThePatientRowToTheTrash) {
  const std::string id = create(patient_form("Tarek Ali", {"01001234567"}));
  const std::string survivor = create(patient_form("Survivor"));
  const std::string merged = create(patient_form("Merged"));
  merge_into(merged, survivor);
  changed_topics(std::chrono::milliseconds(200));

  auto done = call("patients_delete", {{"id", id}});
  ASSERT_TRUE(done.value) << done.raw;
  EXPECT_EQ(done.raw, "null");
  // The row stays and just gets its deleted_at, which is why patients_get can still show the file.
  EXPECT_NE(q("SELECT deleted_at FROM patients WHERE id = '" + id + "'"), "<null>");
  // The phone is not marked with its patient, so any query that reads phones directly has to look
  // at the patient's own deleted_at.
  EXPECT_EQ(q("SELECT count(*) FROM patient_phones WHERE deleted_at IS NULL"), "1");
  // One table is announced, which agrees with the phones being left alone.
  EXPECT_EQ(changed_topics(std::chrono::seconds(5)), (std::vector<std::string>{R"(["patients"])"}));
  EXPECT_EQ(call("patients_get", {{"id", id}}).value->at("deleted"), true);
  EXPECT_EQ(search_ids({{"query", "tarek"}}), std::vector<std::string>{});

  // A file already in the trash is treated like an unknown one, so a second delete is refused
  // instead of passing silently.
  EXPECT_EQ(call("patients_delete", {{"id", id}}).code, "not_found");
  EXPECT_EQ(call("patients_delete", {{"id", "no-such-id"}}).code, "not_found");
  // A merged file cannot be deleted by itself, and the check below shows that its row was left as
  // it was.
  auto refused = call("patients_delete", {{"id", merged}});
  EXPECT_EQ(refused.code, "patient_merged");
  EXPECT_EQ(refused.message, "validation failed: patient_merged");
  EXPECT_EQ(q("SELECT deleted_at FROM patients WHERE id = '" + merged + "'"), "<null>");
  EXPECT_EQ(call("patients_delete", Json::object()).code, "bridge");
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(PatientCommands, FileNumberStatusOfTheIssuer) {
  create(patient_form("First"));
  auto status = call("file_number_status");
  ASSERT_TRUE(status.value) << status.raw;
  // The exact members in their order, compared through the ordered parse.
  EXPECT_EQ(member_names(Ordered::parse(status.raw)),
            (Keys{"issuerDeviceId", "isIssuer", "lastIssued", "next", "handoffToDeviceId", "epoch"}));
  EXPECT_EQ(status.value->at("issuerDeviceId"), db_->device_id());
  EXPECT_EQ(status.value->at("isIssuer"), true);
  EXPECT_EQ(std::to_string(status.value->at("lastIssued").get<std::int64_t>()), last_issued());
  // The next number is worked out from the last one and not reserved; asking for the status does
  // not use it up.
  EXPECT_EQ(status.value->at("next"), status.value->at("lastIssued").get<std::int64_t>() + 1);
  EXPECT_TRUE(status.value->at("handoffToDeviceId").is_null());
}

TEST_F(PatientCommands, EveryCommandPassesTheSessionGate) {
  // Logging out first leaves the calls below without a session.
  ASSERT_TRUE(call("auth_logout").value);
  // The arguments are well formed, so decoding gives no other reason to refuse. The unknown ids
  // would be answered with not_found if a command got as far as its lookup. The duplicate commands
  // are covered here as well.
  const std::vector<std::pair<const char*, Json>> calls = {
      {"patients_search", {{"query", ""}}},
      {"patients_get", {{"id", "x"}}},
      {"patients_create", {{"input", patient_form("A")}}},
      {"patients_update", {{"id", "x"}, {"input", patient_form("A")}}},
      {"patients_delete", {{"id", "x"}}},
      {"file_number_status", Json::object()},
      {"patients_check_duplicates", {{"input", patient_form("A")}}},
      {"duplicates_list", Json::object()},
      {"duplicates_dismiss", {{"id", "x"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).code, "not_authenticated") << name;
  // The create call carried a valid form, so the empty table shows that the gate stopped it before
  // any write.
  EXPECT_EQ(q("SELECT count(*) FROM patients"), "0");
}

}  // namespace
}  // namespace vx::app
