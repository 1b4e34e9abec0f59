// The clinical note and note template commands through the dispatcher: the
// 24-hour lock as the lists and the writes see it, authors, addenda, the
// templates' order, the starter set and rendering.

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "patient_commands_fixture.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app::testing {
namespace {

using Json = nlohmann::json;
// Calls the note and template commands through the dispatcher and compares their answers with the
// stored rows and the announced topics. The fixture sets up a clinic with a signed-in owner and
// one patient, and its helpers create the notes, visits and users that the tests need. One
// hand-moved wall clock drives both the commands and the database, so the lock can be tested to
// the millisecond. Tests that check announcements first empty the list with changed_topics,
// because setup and earlier writes announce too. The window is 24 x 60 x 60 x 1000 = 86,400,000
// ms.
constexpr std::int64_t kWindow = 86'400'000;

class NoteCommandsTest : public CommandFixture {
 protected:
  // The note commands alone are not enough: the helpers also create patients and users and switch
  // the session through commands.
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> table;
    for (auto part : {notes_commands, patients_commands, schedule_staff_commands, admin_commands}) {
      auto entries = part();
      table.insert(table.end(), entries.begin(), entries.end());
    }
    return table;
  }

  void SetUp() override {
    CommandFixture::SetUp();
    // The lambda holds its own copy of the clock pointer and loads the value at each call, so a
    // later set_wall_ms is seen by the database as well.
    db_->set_wall_clock([wall = clock_.wall] { return wall->load(); });
    create_finished_clinic();
    // No WHERE is needed, as the owner is the only user at this point.
    owner_id_ = q("SELECT id FROM users");
    patient_ = patient("Omar Adel");
    // Drops what the setup announced. The 100 ms leave time for announcements that arrive a little
    // after the write.
    changed_topics(std::chrono::milliseconds(100));
  }

  std::string patient(const char* name) {
    auto a = call("patients_create", {{"input", patient_form(name)}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? a.value->at("id").get<std::string>() : "";
  }

  // Written straight into the table, so a test can give a visit any patient and doctor. Without a
  // doctor the column is left out of the insert.
  std::string visit(const std::string& patient_id, const std::string& date = "2025-03-05",
                    std::optional<std::string> doctor = std::nullopt) {
    vx::db::ColumnValues cols = {{"patient_id", patient_id}, {"visit_date", date}, {"status", std::string("open")}};
    if (doctor) cols.emplace_back("doctor_id", *doctor);
    return insert("visits", cols);
  }

  // An empty patient_id stands for the fixture's patient. The input goes through unchecked and the
  // whole answer comes back, so malformed input can be sent and its error code compared.
  CommandAnswer create(Json input, const std::string& patient_id = "") {
    return call("note_create", {{"patientId", patient_id.empty() ? patient_ : patient_id}, {"input", std::move(input)}});
  }

  // For notes that must succeed. Members of extra are written last and would replace a body of the
  // same name.
  std::string note(const std::string& body, Json extra = Json::object()) {
    Json input = {{"body", body}};
    for (auto it = extra.begin(); it != extra.end(); ++it) input[it.key()] = it.value();
    auto a = create(input);
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? a.value->get<std::string>() : "";
  }

  Json patient_notes() {
    auto a = call("notes_for_patient", {{"patientId", patient_}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value.value_or(Json::array());
  }

  // Checks the count at every reading, so it fits only while the patient has exactly one note.
  Json only_note() {
    Json list = patient_notes();
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? Json::object() : list[0];
  }

  // A second user, created and signed in through the commands.
  void sign_in_second_user() {
    // Leaves mona signed in, so a test that needs the owner again must call sign_in_owner. The
    // username is fixed, which makes this a helper to call once per test.
    auto made = call("users_create", {{"input", {{"username", "mona"}, {"secretKind", "pin"}, {"secret", "1357"}}}});
    ASSERT_TRUE(made.value) << made.raw;
    ASSERT_TRUE(call("auth_logout").value);
    auto in = call("auth_login", {{"username", "mona"}, {"secret", "1357"}});
    ASSERT_TRUE(in.value) << in.raw;
  }

  // Reads the user's row again and opens the session from it, without going through auth_login.
  void sign_in_owner() {
    auto user = vx::db::user_get(*db_, owner_id_);
    ASSERT_TRUE(user);
    sign_in_as(*user);
  }

  // The value is JSON text, so a string brings its own double quotes, as in "\"fdi\"". This is an
  // UPDATE: the key must already have a row.
  void set_setting(const std::string& key, const std::string& json_value) {
    apply_as_remote("UPDATE org_settings SET value = '" + json_value + "' WHERE key = '" + key + "'");
  }

  std::string owner_id_;
  std::string patient_;
};

TEST_F(NoteCommandsTest, TheListsFlagsFlipAtTheEndOfTheWindowOnTheComputersClock) {
  const std::int64_t start = clock_.wall->load();
  const std::string id = note("Pain on biting");
  Json n = only_note();
  // The raw text is parsed as ordered_json because plain nlohmann::json sorts its keys, which
  // would hide the order in which the members were sent.
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(call("notes_for_patient", {{"patientId", patient_}}).raw)[0]),
            (std::vector<std::string>{"id", "patientId", "visitId", "doctorId", "tooth", "body", "templateId",
                                      "amendsId", "createdAt", "authorId", "authorName", "editable", "locked"}));
  EXPECT_EQ(n["createdAt"], start);
  EXPECT_EQ(n["authorId"], owner_id_);
  EXPECT_EQ(n["authorName"], "sara");

  // The end of the window is exclusive: at an age of 86,399,999 ms the note can still be edited,
  // at 86,400,000 ms it is locked.
  clock_.set_wall_ms(start + kWindow - 1);
  n = only_note();
  EXPECT_TRUE(n["editable"]);
  EXPECT_FALSE(n["locked"]);
  clock_.set_wall_ms(start + kWindow);
  n = only_note();
  EXPECT_FALSE(n["editable"]);
  EXPECT_TRUE(n["locked"]);
  EXPECT_EQ(call("note_update", {{"id", id}, {"body", "x"}}).code, "note_locked");
  // The lock is tested before the body.
  EXPECT_EQ(call("note_update", {{"id", id}, {"body", "  "}}).code, "note_locked");

  // A note written 10 minutes ahead of this computer's clock is still inside its window.
  clock_.set_wall_ms(start + 10 * 60'000);
  // Once the clock is set back, this note's age is -600,000 ms. A negative age must count as
  // inside the window, for the list and for the write.
  const std::string ahead = note("Written on a fast clock");
  clock_.set_wall_ms(start);
  for (const Json& row : patient_notes()) {
    if (row["id"] == ahead) { EXPECT_TRUE(row["editable"]); }
  }
  EXPECT_TRUE(call("note_update", {{"id", ahead}, {"body", "Fixed"}}).value);
}

TEST_F(NoteCommandsTest, TheDatabaseOffsetCountsForTheWriteButNotForTheList) {
  const std::int64_t start = clock_.wall->load();
  const std::string id = note("Sensitivity");
  db_->set_clock_offset_ms(90'000);
  // The list sees an age of 86,400,000 - 90,000 ms and still shows the note as editable. The write
  // adds the 90,000 ms offset, reaches exactly 86,400,000 and is refused.
  clock_.set_wall_ms(start + kWindow - 90'000);
  EXPECT_TRUE(only_note()["editable"]);
  changed_topics();
  auto a = call("note_update", {{"id", id}, {"body", "Late edit"}});
  EXPECT_EQ(a.code, "note_locked");
  EXPECT_EQ(a.message, "validation failed: note_locked");
  // A refused write must announce nothing and leave the body as it was.
  EXPECT_TRUE(changed_topics().empty());
  EXPECT_EQ(q("SELECT body FROM clinical_notes"), "Sensitivity");
}

TEST_F(NoteCommandsTest, CreationChecksTheBodyTheToothAndTheVisit) {
  std::string arabic;
  // The letter takes two bytes in UTF-8, so this text is 20,000 characters but 40,000 bytes. It
  // passes only if the limit counts characters.
  for (int i = 0; i < 20'000; ++i) arabic += "ب";
  // With the spaces and the line break the text has 20,004 characters, so it is accepted only
  // because trimming comes before the length check.
  EXPECT_TRUE(create({{"body", "  " + arabic + "\n "}}).value);
  EXPECT_EQ(q("SELECT length(body) FROM clinical_notes"), "20000");
  EXPECT_EQ(create({{"body", arabic + "ب"}}).code, "too_long");
  EXPECT_EQ(create({{"body", " \t\n "}}).code, "note_empty");
  // FDI numbers have a quadrant digit and a position digit: quadrants 1 to 4 hold positions 1 to
  // 8, and the primary quadrants 5 to 8 hold 1 to 5. The next list takes values just outside, such
  // as 19 and 56.
  for (int tooth : {11, 18, 48, 51, 55, 85}) EXPECT_TRUE(create({{"body", "ok"}, {"tooth", tooth}}).value) << tooth;
  for (int tooth : {10, 19, 49, 50, 56, 60, 86, 0}) {
    EXPECT_EQ(create({{"body", "ok"}, {"tooth", tooth}}).code, "invalid_tooth") << tooth;
  }
  // These fail while the arguments are read, before any note rule. 86 above is a readable number
  // that names no tooth, hence invalid_tooth; 300 is already out of the argument's range.
  for (const Json& tooth : {Json(300), Json(-1), Json(11.5), Json("11")}) {
    EXPECT_EQ(create({{"body", "ok"}, {"tooth", tooth}}).code, "bridge") << tooth.dump();
  }
  EXPECT_EQ(create({{"visitId", 5}, {"body", "ok"}}).code, "bridge");
  // A missing body is a malformed call, unlike a blank one, which gives note_empty.
  EXPECT_EQ(create({{"tooth", 11}}).code, "bridge");

  const std::string other = patient("Laila Samir");
  const std::string theirs = visit(other);
  const std::string count = q("SELECT count(*) FROM clinical_notes");
  changed_topics();
  EXPECT_EQ(create({{"body", "ok"}, {"visitId", theirs}}).code, "visit_patient_mismatch");
  EXPECT_EQ(q("SELECT count(*) FROM clinical_notes"), count);
  EXPECT_TRUE(changed_topics().empty());

  // A visit's doctor fills an absent one; a trimmed visit id is stored trimmed.
  const std::string doctor = insert("doctors", {{"name_en", std::string("Dr Hany")}});
  const std::string mine = visit(patient_, "2025-03-05", doctor);
  changed_topics(std::chrono::milliseconds(100));
  // Blank ids count as absent: the doctor then comes from the visit, and the template is stored as
  // null.
  const std::string id = note("On the visit", {{"visitId", "  " + mine + " "}, {"doctorId", "  "}, {"templateId", " "}});
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(100)), (std::vector<std::string>{R"(["clinical_notes"])"}));
  auto listed = call("notes_for_visit", {{"visitId", mine}});
  ASSERT_TRUE(listed.value);
  ASSERT_EQ(listed.value->size(), 1u);
  EXPECT_EQ((*listed.value)[0]["id"], id);
  EXPECT_EQ((*listed.value)[0]["doctorId"], doctor);
  EXPECT_TRUE((*listed.value)[0]["templateId"].is_null());
  EXPECT_TRUE(changed_topics().empty());  // reads announce nothing

  // A stored empty visit or doctor text is shown as it is.
  apply_as_remote("UPDATE clinical_notes SET visit_id = '', doctor_id = '' WHERE id = '" + id + "'");
  for (const Json& row : patient_notes()) {
    if (row["id"] == id) {
      EXPECT_EQ(row["visitId"], "");
      EXPECT_EQ(row["doctorId"], "");
    }
  }
}

TEST_F(NoteCommandsTest, EditsAndIdenticalEditsAndTheToothThatAnEditAlwaysWrites) {
  const std::string id = note("Deep caries", {{"tooth", 16}});
  changed_topics(std::chrono::milliseconds(100));
  // An edit that changes nothing is still a write and is announced like any other.
  EXPECT_TRUE(call("note_update", {{"id", id}, {"body", "Deep caries"}, {"tooth", 16}}).value);
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(100)), (std::vector<std::string>{R"(["clinical_notes"])"}));
  // No tooth is sent, and that clears the stored 16: an edit replaces the tooth together with the
  // body, so a caller must send it again to keep it.
  EXPECT_TRUE(call("note_update", {{"id", id}, {"body", " Deep caries, pulp exposed "}}).value);
  Json n = only_note();
  EXPECT_EQ(n["body"], "Deep caries, pulp exposed");
  EXPECT_TRUE(n["tooth"].is_null());
  EXPECT_EQ(call("note_update", {{"id", id}, {"body", "x"}, {"tooth", 19}}).code, "invalid_tooth");
  EXPECT_EQ(call("note_update", {{"id", id}, {"body", "x"}, {"tooth", 256}}).code, "bridge");
  EXPECT_TRUE(call("note_delete", {{"id", id}}).value);
  // A deleted note behaves as if it had never been there, for a second delete, for an addendum and
  // for the list.
  EXPECT_EQ(call("note_delete", {{"id", id}}).code, "not_found");
  EXPECT_EQ(call("note_addendum", {{"noteId", id}, {"body", "x"}}).code, "not_found");
  EXPECT_TRUE(patient_notes().empty());
}

TEST_F(NoteCommandsTest, ASecondUserAddsAddendaButNeverTouchesTheOwnersNote) {
  const std::string root = note("Extraction planned", {{"tooth", 38}});
  sign_in_second_user();
  Json n = only_note();
  // The two flags are separate: the note is still inside its window, so it is not locked, but only
  // its author may edit it.
  EXPECT_FALSE(n["editable"]);
  EXPECT_FALSE(n["locked"]);
  EXPECT_EQ(call("note_update", {{"id", root}, {"body", "x"}, {"tooth", 38}}).code, "note_not_author");
  EXPECT_EQ(call("note_delete", {{"id", root}}).code, "note_not_author");

  auto first = call("note_addendum", {{"noteId", root}, {"body", " Patient declined "}});
  ASSERT_TRUE(first.value) << first.raw;
  // An addendum to an addendum is tied to the root note, not to the one it was written on, so the
  // chain never gets deeper than one level. The tooth 38 is carried over from the root as well.
  auto second = call("note_addendum", {{"noteId", first.value->get<std::string>()}, {"body", "Booked again"}});
  ASSERT_TRUE(second.value) << second.raw;
  EXPECT_EQ(q("SELECT amends_id FROM clinical_notes WHERE id = '" + second.value->get<std::string>() + "'"), root);
  EXPECT_EQ(q("SELECT tooth_fdi FROM clinical_notes WHERE id = '" + second.value->get<std::string>() + "'"), "38");

  sign_in_owner();
  // Deleting the root leaves its addenda in the list, still pointing to the id of the deleted
  // note.
  EXPECT_TRUE(call("note_delete", {{"id", root}}).value);
  Json left = patient_notes();
  ASSERT_EQ(left.size(), 2u);
  for (const Json& row : left) EXPECT_EQ(row["amendsId"], root);

  // The user already exists, so the session is opened from the stored row; sign_in_second_user
  // would try to create mona again.
  auto user = vx::db::user_get(*db_, q("SELECT id FROM users WHERE username = 'mona'"));
  ASSERT_TRUE(user);
  sign_in_as(*user);
  EXPECT_TRUE(call("note_update", {{"id", first.value->get<std::string>()}, {"body", "Patient declined today"}}).value);
  EXPECT_TRUE(call("note_delete", {{"id", first.value->get<std::string>()}}).value);
  EXPECT_EQ(patient_notes().size(), 1u);
}

TEST_F(NoteCommandsTest, TemplatesKeepTheirPlaceAndNumberAfterEveryRowThereWas) {
  // A null id creates a template and a text id changes that one.
  auto save = [&](Json id, Json input) { return call("note_template_save", {{"id", id}, {"input", input}}); };
  auto a = save(nullptr, {{"title", " Check-up "}, {"bodyEn", " Routine \n"}, {"procedureId", "p1"}});
  auto b = save(nullptr, {{"title", "Recall"}, {"bodyAr", "متابعة"}});
  ASSERT_TRUE(a.value && b.value);
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(100)).size(), 2u);
  EXPECT_TRUE(call("note_template_delete", {{"id", *b.value}}).value);
  EXPECT_EQ(call("note_template_delete", {{"id", *b.value}}).code, "not_found");
  auto c = save(nullptr, {{"title", "Review"}, {"bodyEn", "Seen"}});
  ASSERT_TRUE(c.value);
  // The deleted template had number 2 and its number is not given out again, so the third one gets
  // 3 although only one other is still listed.
  EXPECT_EQ(q("SELECT sort FROM note_templates WHERE id = '" + c.value->get<std::string>() + "'"), "3");

  // A change without procedureId clears it and keeps the template's place.
  EXPECT_TRUE(save(*a.value, {{"title", "Check-up (adult)"}, {"bodyEn", "Routine"}}).value);
  auto list = call("note_templates_list");
  ASSERT_TRUE(list.value);
  ASSERT_EQ(list.value->size(), 2u);
  EXPECT_EQ(member_names(nlohmann::ordered_json::parse(list.raw)[0]),
            (std::vector<std::string>{"id", "title", "bodyAr", "bodyEn", "procedureId"}));
  EXPECT_EQ((*list.value)[0]["title"], "Check-up (adult)");
  EXPECT_TRUE((*list.value)[0]["procedureId"].is_null());
  EXPECT_TRUE((*list.value)[0]["bodyAr"].is_null());

  changed_topics(std::chrono::milliseconds(100));
  struct Case {
    Json id;
    Json input;
    const char* code;
  };
  // The order of the checks shows here: "nope" with a blank title gives title_required, so the
  // title is judged before the template is looked up. An empty id is not null, so it means an
  // unknown template and does not create one.
  for (const Case& k : {Case{"", {{"title", "T"}, {"bodyEn", "B"}}, "not_found"},
                        Case{*b.value, {{"title", "T"}, {"bodyEn", "B"}}, "not_found"},
                        Case{"nope", {{"title", " "}, {"bodyEn", "B"}}, "title_required"},
                        Case{nullptr, {{"title", " "}}, "title_required"},
                        Case{nullptr, {{"title", "T"}, {"bodyAr", "  "}}, "body_required"},
                        Case{nullptr, {{"title", 5}, {"bodyAr", "B"}}, "bridge"},
                        Case{5, {{"title", "T"}, {"bodyAr", "B"}}, "bridge"}}) {
    EXPECT_EQ(save(k.id, k.input).code, k.code) << k.id.dump() << k.input.dump();
  }
  EXPECT_TRUE(changed_topics().empty());
  // The three rows are the two listed templates and the deleted one, whose row stays in the table.
  // The refused saves added none.
  EXPECT_EQ(q("SELECT count(*) FROM note_templates"), "3");
}

TEST_F(NoteCommandsTest, TheStarterRunAddsOnlyMissingTitles) {
  auto run = [&] { return call("note_templates_load_starter"); };
  EXPECT_EQ(run().value, Json(6));
  EXPECT_EQ(changed_topics(std::chrono::milliseconds(100)), (std::vector<std::string>{R"(["note_templates"])"}));
  // A run that adds nothing must not announce a change either.
  EXPECT_EQ(run().value, Json(0));
  EXPECT_TRUE(changed_topics(std::chrono::milliseconds(100)).empty());
  EXPECT_EQ(q("SELECT body_en FROM note_templates WHERE title = 'Consultation'"),
            "Complaint: \nClinical examination: \nDiagnosis: \nProposed plan:");
  EXPECT_TRUE(
      call("note_template_delete", {{"id", q("SELECT id FROM note_templates WHERE title = 'Procedure note'")}}).value);
  // A deleted starter template counts as missing and is added again. It gets a new number and so
  // comes last in the list.
  EXPECT_EQ(run().value, Json(1));
  auto list = call("note_templates_list");
  ASSERT_TRUE(list.value);
  ASSERT_EQ(list.value->size(), 6u);
  EXPECT_EQ(list.value->back()["title"], "Procedure note");
}

TEST_F(NoteCommandsTest, RenderingFillsEveryPlaceholderFromItsSource) {
  auto saved = call("note_template_save",
                    {{"input", {{"title", "T"}, {"bodyEn", "{tooth}|{tooth}|{surfaces}|{patient_name}|{procedure}|{doctor}"}}}});
  ASSERT_TRUE(saved.value);
  const std::string tid = saved.value->get<std::string>();
  // The patient is filled in only when the case brings none, which lets one below send an unknown
  // patient.
  auto render = [&](Json context, const char* lang = "en") {
    if (!context.contains("patientId")) context["patientId"] = patient_;
    return call("note_template_render", {{"templateId", tid}, {"lang", lang}, {"context", context}});
  };
  struct Case {
    const char* numbering;
    int tooth;
    const char* label;
  };
  // The universal system counts from the upper right third molar, FDI 18, as 1, so FDI 11 becomes
  // 8. Primary teeth get letters, with 55 as A. Palmer writes the quadrant and the position, UR1.
  for (const Case& k : {Case{"fdi", 11, "11"}, Case{"universal", 11, "8"}, Case{"palmer", 11, "UR1"},
                        Case{"universal", 55, "A"}}) {
    set_setting("tooth_numbering", std::string("\"") + k.numbering + "\"");
    auto a = render({{"tooth", k.tooth}});
    ASSERT_TRUE(a.value) << a.raw;
    EXPECT_EQ(*a.value, std::string(k.label) + "|" + k.label + "||Omar Adel||") << k.numbering;
  }
  set_setting("tooth_numbering", "\"fdi\"");
  struct Surface {
    Json tooth;
    const char* typed;
    const char* shown;
  };
  for (const Surface& k : {Surface{13, " MOB ", "MIF"}, Surface{53, "MOB", "MIF"}, Surface{16, "MOB", "MOB"},
                           Surface{13, "mob", "mob"}, Surface{19, "MOB", "MOB"}, Surface{nullptr, "MOB", "MOB"}}) {
    auto a = render({{"tooth", k.tooth}, {"surfaces", k.typed}});
    ASSERT_TRUE(a.value) << a.raw;
    // 19 is not an FDI tooth, so its label is empty. Rendering accepts it, whereas note_create
    // refuses the same number.
    const std::string label = k.tooth.is_number() && k.tooth != 19 ? std::to_string(k.tooth.get<int>()) : "";
    EXPECT_EQ(*a.value, label + "|" + label + "|" + k.shown + "|Omar Adel||") << k.tooth << k.typed;
  }
  // An unknown procedure just leaves its place empty, but an unknown patient refuses the whole
  // rendering.
  EXPECT_EQ(render({{"procedureId", "unknown"}}).value, Json("|||Omar Adel||"));
  EXPECT_EQ(render({{"patientId", "unknown"}}).code, "not_found");
  // 11.0 is refused although it equals a whole number, because JSON reads it as a floating-point
  // value.
  EXPECT_EQ(render({{"tooth", 11.0}}).code, "bridge");
  EXPECT_EQ(render({}, "fr").code, "bridge");
  // A Json object cannot hold the same key twice, so the doubled tooth is sent as raw text in the
  // third argument.
  EXPECT_EQ(call("note_template_render", {{"templateId", tid}, {"lang", "en"}, {"context", {{"patientId", patient_}}}},
                 R"({"templateId":")" + tid + R"(","lang":"en","context":{"patientId":")" + patient_ +
                     R"(","tooth":11,"tooth":12}})")
                .code,
            "bridge");

  // The date comes from the visit, another patient's included, and fills a name that holds it.
  auto dated = call("note_template_save", {{"input", {{"title", "D"}, {"bodyAr", "{patient_name} {date} {doctor}"}}}});
  const std::string doctor = insert("doctors", {{"name_ar", std::string("د. هاني")}});
  // The name itself holds a placeholder. It comes out filled, so the name is put in before the
  // date is replaced.
  const std::string named = patient("Visit {date}");
  const std::string other_visit = visit(patient("Laila Samir"), "2025-03-05", doctor);
  auto a = call("note_template_render", {{"templateId", *dated.value},
                                         {"lang", "ar"},
                                         {"context", {{"patientId", named}, {"visitId", other_visit}}}});
  ASSERT_TRUE(a.value) << a.raw;
  EXPECT_EQ(*a.value, "Visit 05/03/2025 05/03/2025 د. هاني");

  // Without a visit (blank counts as none) the date is today on the clinic's wall clock,
  // already the next day in Cairo at 22:13 UTC, and there is no doctor.
  clock_.set_wall_ms(1'700'000'000'000);
  // The template has only an Arabic body, so asking for "en" falls back to that one instead of
  // giving an empty text.
  auto today = call("note_template_render", {{"templateId", *dated.value},
                                             {"lang", "en"},
                                             {"context", {{"patientId", patient_}, {"visitId", "  "}}}});
  ASSERT_TRUE(today.value) << today.raw;
  // The space at the end is the one before {doctor}, which is replaced by nothing; the result is
  // not trimmed.
  EXPECT_EQ(*today.value, "Omar Adel 15/11/2023 ");
}

}  // namespace
}  // namespace vx::app::testing
