// The doctors, branches and chairs through the dispatcher, on a new store of
// this device: doctor_save's own argument texts, its rules and its one link
// per user under concurrent saves, the lists and what they read as absent,
// the delete, the signed-in user's doctor, and the gate in front of them all.

#include <gtest/gtest.h>

#include <future>

#include "command_fixture.hpp"
#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Json = nlohmann::json;
using vx::db::SqlValue;

// A valid doctor input, not yet wrapped in "input". Members in `fields` replace the defaults or
// are added, so a case states only what it is about. The result can also be stored as it stands,
// with null for everything optional.
Json doctor(Json fields = Json::object()) {
  Json input = {{"nameAr", nullptr}, {"nameEn", "Dr Hana"}, {"userId", nullptr}, {"color", "#1f5f8b"},
                {"specialty", nullptr}, {"phone", nullptr}, {"active", true}};
  for (auto& [k, v] : fields.items()) input[k] = v;
  return input;
}

// Runs the staff commands in this process against the fixture's store, so that a test can compare
// a reply with the rows behind it.
class StaffCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return schedule_staff_commands(); }

  // Creates when `id` is null and otherwise changes that doctor. A refusal is recorded as a
  // failure and gives "", so calls that are meant to fail go through call() instead.
  std::string save(Json input, Json id = nullptr) {
    auto a = call("doctor_save", {{"id", id}, {"input", std::move(input)}});
    EXPECT_TRUE(a.value && a.value->is_string()) << a.raw;
    return a.value && a.value->is_string() ? a.value->get<std::string>() : "";
  }
  // Right only while the users table holds a single row, as it must in the tests that use it.
  std::string owner_id() { return q("SELECT id FROM users"); }
  // The text is put behind FROM and may carry a condition, as in "doctors WHERE user_id =
  // 'user-x'". The number comes back as text, hence comparisons with "0".
  std::string count(const std::string& sql) { return q("SELECT count(*) FROM " + sql); }
};

TEST_F(StaffCommandsTest, DoctorSaveNamesItsArgumentErrorsBeforeTheGate) {
  struct Case {
    Json args;
    std::string text;
  };
  // The part shared by the errors about `input`. The error about `id` names another argument and
  // is written out in full.
  const std::string input_head = "invalid args `input` for command `doctor_save`: ";
  // Lacks both required members, to show that `color` is reported before `active`. no_active below
  // lacks only the second, so that its own message is reached.
  Json no_color = doctor();
  no_color.erase("color");
  no_color.erase("active");
  Json no_active = doctor();
  no_active.erase("active");
  // An input may also be an array of its seven values in order. One value too few and one too many
  // have different messages.
  Json six = Json::array({nullptr, "Dr", nullptr, "#1f5f8b", nullptr, nullptr});
  Json eight = Json::array({nullptr, "Dr", nullptr, "#1f5f8b", nullptr, nullptr, true, 1});
  const std::vector<Case> cases = {
      {{{"id", 5}, {"input", doctor()}}, "invalid args `id` for command `doctor_save`: invalid type: integer `5`, expected a string"},
      {{{"id", nullptr}}, input_head + "command doctor_save missing required key input"},
      {{{"input", "x"}}, input_head + "invalid type: string \"x\", expected struct DoctorInput"},
      {{{"input", 1.5}}, input_head + "invalid type: floating point `1.5`, expected struct DoctorInput"},
      {{{"input", Json::object()}}, input_head + "missing field `color`"},
      {{{"input", no_color}}, input_head + "missing field `color`"},
      {{{"input", no_active}}, input_head + "missing field `active`"},
      {{{"input", doctor({{"active", nullptr}})}}, input_head + "invalid type: null, expected a boolean"},
      {{{"input", doctor({{"color", nullptr}})}}, input_head + "invalid type: null, expected a string"},
      {{{"input", doctor({{"phone", true}})}}, input_head + "invalid type: boolean `true`, expected a string"},
      {{{"input", doctor({{"nameAr", Json::array()}})}}, input_head + "invalid type: sequence, expected a string"},
      // Byte order of the names: `active` is met before `userId`.
      {{{"input", doctor({{"userId", Json::object()}, {"active", "yes"}})}},
       input_head + "invalid type: string \"yes\", expected a boolean"},
      {{{"input", six}}, input_head + "invalid length 6, expected struct DoctorInput with 7 elements"},
      {{{"input", eight}}, input_head + "invalid length 8, expected fewer elements in array"},
  };
  // Run once with nobody signed in and once in a finished clinic. The same texts both times show
  // that decoding comes before the gate.
  auto run_all = [&] {
    for (const Case& c : cases) {
      auto a = call("doctor_save", c.args);
      EXPECT_EQ(a.code, "bridge") << c.args.dump();
      EXPECT_EQ(a.message, c.text) << c.args.dump();
    }
  };
  run_all();  // no clinic, nobody signed in
  create_finished_clinic();
  run_all();
  // None of the refused inputs stored a doctor, even with the gate open.
  EXPECT_EQ(count("doctors"), "0");

  // Exactly seven values are taken by position: the colour is stored in lower case, and the
  // closing false as active 0.
  auto seven = call("doctor_save", {{"input", Json::array({nullptr, "Dr Array", nullptr, "#ABCDEF", nullptr, nullptr, false})}});
  ASSERT_TRUE(seven.value) << seven.raw;
  EXPECT_EQ(q("SELECT color || '/' || active FROM doctors"), "#abcdef/0");
  // Unknown members are ignored: the doctor gets sort 2, the next after the first doctor's, and
  // not the 99 that was sent.
  auto extra = call("doctor_save", {{"input", doctor({{"sort", 99}, {"id", "x"}})}});
  ASSERT_TRUE(extra.value) << extra.raw;
  EXPECT_EQ(q("SELECT sort FROM doctors WHERE id = '" + extra.value->get<std::string>() + "'"), "2");
}

TEST_F(StaffCommandsTest, DoctorSaveKeepsItsRules) {
  create_finished_clinic();
  // Drops the topics left by creating the clinic; the next call then returns only what came after
  // this one.
  changed_topics();
  const std::string first = save(doctor({{"nameEn", "  Dr Hana  "}, {"color", "#A1B2C3"}}));
  // The form of a version 7 UUID: 36 characters with its hyphens, and the version digit at index
  // 14.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first[14], '7');
  // In SQL, joining text with a NULL gives NULL for the whole, so the columns that may be absent
  // go through coalesce.
  EXPECT_EQ(q("SELECT name_en || '|' || coalesce(name_ar, 'NULL') || '|' || coalesce(user_id, 'NULL') || '|' || color || "
              "'|' || active || '|' || sort FROM doctors WHERE id = '" + first + "'"),
            "Dr Hana|NULL|NULL|#a1b2c3|1|1");
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["doctors"])"});

  struct Case {
    Json input;
    Json id;
    std::string code;
  };
  // A colour must be "#" and six hex digits, and unlike the names it is not trimmed, so a space on
  // either side is refused. An empty id is looked up like any other and does not mean a new
  // doctor.
  const std::vector<Case> failing = {
      {doctor({{"nameAr", "   "}, {"nameEn", nullptr}}), nullptr, "name_required"},
      {doctor({{"color", "#abc"}}), nullptr, "invalid_color"},
      {doctor({{"color", " #1f5f8b"}}), nullptr, "invalid_color"},
      {doctor({{"color", "#1f5f8b "}}), nullptr, "invalid_color"},
      {doctor({{"color", "#1g5f8b"}}), nullptr, "invalid_color"},
      {doctor({{"color", "1f5f8b0"}}), nullptr, "invalid_color"},
      {doctor(), "", "not_found"},
      {doctor(), "0190a1b2-0000-7000-8000-00000000ffff", "not_found"},
      // The rules come before the row is looked for.
      {doctor({{"nameEn", " "}}), "0190a1b2-0000-7000-8000-00000000ffff", "name_required"},
  };
  for (const Case& c : failing) {
    auto a = call("doctor_save", {{"id", c.id}, {"input", c.input}});
    EXPECT_EQ(a.code, c.code) << c.input.dump() << " " << c.id.dump();
  }
  // None of the failures announced the table or added a row; the one doctor is the first.
  EXPECT_TRUE(changed_topics().empty());
  EXPECT_EQ(count("doctors"), "1");

  // An absent id creates; an Arabic name with English blanks stores no English one.
  auto absent = call("doctor_save", {{"input", doctor({{"nameAr", "د. هناء"}, {"nameEn", "  "}, {"phone", " +20 100 123 "}})}});
  ASSERT_TRUE(absent.value) << absent.raw;
  const std::string second = absent.value->get<std::string>();
  // The phone loses its outer spaces and keeps the inner ones. As the second doctor it takes sort
  // 2.
  EXPECT_EQ(q("SELECT coalesce(name_en, 'NULL') || '|' || phone || '|' || sort FROM doctors WHERE id = '" + second + "'"),
            "NULL|+20 100 123|2");
  changed_topics();

  // A change repeating every value writes nothing, yet announces the table.
  const std::string before = q("SELECT updated_at || hlc FROM doctors WHERE id = '" + first + "'");
  EXPECT_EQ(save(doctor({{"nameEn", "Dr Hana"}, {"color", "#a1b2c3"}}), first), first);
  EXPECT_EQ(q("SELECT updated_at || hlc FROM doctors WHERE id = '" + first + "'"), before);
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["doctors"])"});

  // The link: blanks are no link; spaces around a user id go; one live doctor per user.
  save(doctor({{"userId", "   "}}), first);
  EXPECT_EQ(q("SELECT coalesce(user_id, 'NULL') FROM doctors WHERE id = '" + first + "'"), "NULL");
  save(doctor({{"userId", "  user-1  "}}), first);
  EXPECT_EQ(q("SELECT user_id FROM doctors WHERE id = '" + first + "'"), "user-1");
  // The check for a taken user must leave out the doctor being saved, or no linked doctor could be
  // changed again.
  save(doctor({{"userId", "user-1"}}), first);  // its own link again
  EXPECT_EQ(call("doctor_save", {{"id", second}, {"input", doctor({{"userId", "user-1"}})}}).code, "user_already_linked");
  save(doctor({{"active", false}, {"userId", "user-1"}}), first);  // inactive still holds it
  EXPECT_EQ(call("doctor_save", {{"input", doctor({{"userId", "user-1"}})}}).code, "user_already_linked");
  ASSERT_EQ(call("doctor_delete", {{"id", first}}).raw, "null");
  // A doctor in the trash cannot be changed, even with a valid input.
  EXPECT_EQ(call("doctor_save", {{"id", first}, {"input", doctor()}}).code, "not_found");
  save(doctor({{"userId", "user-1"}}), second);  // a doctor in the trash holds no user
  // The highest sort belongs to a doctor in the trash: the next is still above it.
  ASSERT_EQ(call("doctor_delete", {{"id", second}}).raw, "null");
  // No live doctor is left, and the trash holds sorts 1 and 2. Looking at live rows only would
  // give 1 again.
  EXPECT_EQ(q("SELECT sort FROM doctors WHERE id = '" + save(doctor()) + "'"), "3");
}

TEST_F(StaffCommandsTest, ConcurrentSavesLinkAUserOnce) {
  create_finished_clinic();
  std::vector<std::future<CommandAnswer>> sent;
  for (int i = 0; i < 20; ++i) {
    // All twenty want the same user. If the check for a taken user and the insert could be
    // separated by another save, two of them might both find the user free. `i` is captured by
    // value because the loop goes on while the tasks run.
    sent.push_back(std::async(std::launch::async, [this, i] {
      return call("doctor_save", {{"input", doctor({{"nameEn", "Dr " + std::to_string(i)}, {"userId", "user-x"}})}});
    }));
  }
  int saved = 0;
  int refused = 0;
  for (auto& f : sent) {
    auto a = f.get();
    if (a.value) ++saved;
    if (a.code == "user_already_linked") ++refused;
  }
  // 1 and 19 make up all twenty calls, so no save failed for another reason, such as a busy store.
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(refused, 19);
  // The table itself is asked too, so a second link stored behind a refusal would be found.
  EXPECT_EQ(count("doctors WHERE user_id = 'user-x'"), "1");
}

TEST_F(StaffCommandsTest, DoctorsAreListedLiveInTheirOrderWithAbsentTextsAsNull) {
  create_finished_clinic();
  EXPECT_EQ(call("doctors_list", {{"includeInactive", true}}).raw, "[]");
  EXPECT_EQ(call("doctors_list", {{"includeInactive", false}}).raw, "[]");
  // Rows are inserted directly, past the rules of doctor_save, so that they can hold values it
  // would not store, such as an empty name or an active of 2.
  const std::string b = insert("doctors", {{"name_en", std::string("B")}, {"sort", std::int64_t{2}}, {"color", std::string("#000000")}});
  // An empty text is read as null, but the phone of two spaces comes back unchanged. The user id
  // is returned even though no such user was created.
  const std::string a = insert("doctors", {{"name_ar", std::string("")}, {"name_en", std::string("A")}, {"sort", std::int64_t{1}},
                                           {"specialty", std::string("")}, {"phone", std::string("  ")}, {"user_id", std::string("gone-user")}});
  const std::string c = insert("doctors", {{"name_en", std::string("C")}, {"sort", std::int64_t{2}}, {"color", std::string("")},
                                           {"active", std::int64_t{0}}});
  // Active 2 counts as true in the full list, yet the active list wants exactly 1 and leaves this
  // doctor out.
  const std::string d = insert("doctors", {{"name_en", std::string("D")}, {"sort", std::int64_t{2}}, {"active", std::int64_t{2}}});
  const std::string gone = insert("doctors", {{"name_en", std::string("Gone")}});
  ASSERT_EQ(call("doctor_delete", {{"id", gone}}).raw, "null");
  apply_as_remote("UPDATE doctors SET color = NULL WHERE id = '" + a + "'");

  // Ordered by sort, so A comes first though B was inserted before it; B, C and D share sort 2 and
  // keep the order of their insertion. A's colour of NULL is read as #1f5f8b, while C's empty
  // colour stays empty. The deleted doctor is missing.
  EXPECT_EQ(call("doctors_list", {{"includeInactive", true}}).raw,
            R"([{"id":")" + a + R"(","nameAr":null,"nameEn":"A","userId":"gone-user","color":"#1f5f8b","specialty":null,"phone":"  ","active":true},)"
            R"({"id":")" + b + R"(","nameAr":null,"nameEn":"B","userId":null,"color":"#000000","specialty":null,"phone":null,"active":true},)"
            R"({"id":")" + c + R"(","nameAr":null,"nameEn":"C","userId":null,"color":"","specialty":null,"phone":null,"active":false},)"
            R"({"id":")" + d + R"(","nameAr":null,"nameEn":"D","userId":null,"color":"#1f5f8b","specialty":null,"phone":null,"active":true}])");
  auto active = call("doctors_list", {{"includeInactive", false}}).value;
  ASSERT_TRUE(active);
  ASSERT_EQ(active->size(), 2u);  // active 0 and active 2 are left out
  EXPECT_EQ((*active)[0]["id"], a);
  EXPECT_EQ((*active)[1]["id"], b);

  // Restored from the trash, a doctor comes back in its old place.
  ASSERT_EQ(call("doctor_delete", {{"id", a}}).raw, "null");
  EXPECT_EQ(call("doctors_list", {{"includeInactive", false}}).value->at(0)["id"], b);
  // Restores through the store's own write transaction, with no user named as the actor. The row
  // has kept its sort of 1 and so stands before B again.
  auto restored = vx::db::with_write_tx(*db_, vx::db::Actor{std::nullopt, vx::db::WriteSource::Ui},
                                        [&](vx::db::WriteTx& tx) { return vx::db::restore_row(tx, "doctors", a); });
  ASSERT_TRUE(restored);
  EXPECT_EQ(call("doctors_list", {{"includeInactive", false}}).value->at(0)["id"], a);

  // A value of the wrong class fails the whole list.
  apply_as_remote("UPDATE doctors SET phone = X'01' WHERE id = '" + d + "'");
  // X'01' is a blob where a text belongs. The list answers an error instead of leaving the row
  // out, which would hide a doctor without a word.
  EXPECT_EQ(call("doctors_list", {{"includeInactive", true}}).code, "internal");
  // Nothing is converted to a boolean: null, 1 and the text "true" are all refused while decoding.
  for (Json bad : {Json(nullptr), Json(1), Json("true")}) {
    EXPECT_EQ(call("doctors_list", {{"includeInactive", bad}}).code, "bridge");
  }
  EXPECT_EQ(call("doctors_list").message, "command doctors_list missing required key includeInactive");
}

TEST_F(StaffCommandsTest, ADeleteMovesOneLiveDoctorToTheTrashOnce) {
  create_finished_clinic();
  const std::string id = save(doctor({{"userId", "user-1"}}));
  changed_topics();
  ASSERT_EQ(call("doctor_delete", {{"id", id}}).raw, "null");
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["doctors"])"});
  // The delete sets both times to the same value and leaves the user id in the row. The check for
  // a taken user therefore has to pass over deleted rows, and a restore brings the link back.
  EXPECT_EQ(q("SELECT deleted_at = updated_at AND user_id = 'user-1' FROM doctors WHERE id = '" + id + "'"), "1");
  EXPECT_EQ(call("doctors_list", {{"includeInactive", true}}).raw, "[]");

  // Taken before the repeated deletes, to show that a refused one leaves no audit entry, no sync
  // clock and no used sequence number.
  const std::string audit = count("audit_log");
  const std::string clocks = count("sync_clock");
  const std::string seq = q("SELECT next_origin_seq FROM local_device");
  // A doctor already in the trash, an empty id and an unknown one all get the same answer.
  for (const char* again : {id.c_str(), "", "0190a1b2-0000-7000-8000-00000000ffff"}) {
    EXPECT_EQ(call("doctor_delete", {{"id", again}}).code, "not_found") << again;
  }
  EXPECT_EQ(count("audit_log"), audit);
  EXPECT_EQ(count("sync_clock"), clocks);
  EXPECT_EQ(q("SELECT next_origin_seq FROM local_device"), seq);
  EXPECT_TRUE(changed_topics().empty());
  EXPECT_EQ(call("doctor_delete", {{"id", 7}}).code, "bridge");
}

TEST_F(StaffCommandsTest, TheSignedInUsersDoctor) {
  create_finished_clinic();
  EXPECT_EQ(call("doctor_for_me").raw, "null");
  const std::string owner = owner_id();
  // Two doctors that must not be found for the owner: one linked to another user, one linked to
  // nobody.
  const std::string other_doctor = save(doctor({{"userId", "someone-else"}}));
  save(doctor());  // no user
  EXPECT_EQ(call("doctor_for_me").raw, "null");
  // An inactive doctor is still the signed-in user's doctor.
  const std::string mine = save(doctor({{"userId", owner}, {"active", false}}));
  EXPECT_EQ(call("doctor_for_me").raw, "\"" + mine + "\"");

  auto user = vx::db::user_get(*db_, owner);
  ASSERT_TRUE(user);
  // A copy of the owner with another id is enough to change who is signed in; the test adds no
  // users row for it, as the doctor is found by the id alone.
  vx::db::User someone = clone_user(*user);
  someone.id = "someone-else";
  sign_in_as(someone);
  EXPECT_EQ(call("doctor_for_me").raw, "\"" + other_doctor + "\"");
  ASSERT_EQ(call("doctor_delete", {{"id", other_doctor}}).raw, "null");
  // In the trash the doctor is no longer found, though its row keeps the user id. After the
  // restore below it is found again without a new link.
  EXPECT_EQ(call("doctor_for_me").raw, "null");
  auto restored = vx::db::with_write_tx(*db_, vx::db::Actor{owner, vx::db::WriteSource::Ui},
                                        [&](vx::db::WriteTx& tx) { return vx::db::restore_row(tx, "doctors", other_doctor); });
  ASSERT_TRUE(restored);
  EXPECT_EQ(call("doctor_for_me").raw, "\"" + other_doctor + "\"");
}

TEST_F(StaffCommandsTest, BranchesDefaultFirstAndChairsInTheirOrder) {
  create_finished_clinic();
  // Takes away the branches that came with the clinic, so the expected text holds only those
  // inserted here.
  apply_as_remote("UPDATE branches SET deleted_at = 1");
  EXPECT_EQ(call("branches_list").raw, "[]");
  EXPECT_EQ(call("chairs_list", {{"includeInactive", true}}).raw, "[]");

  const std::string old_plain = insert("branches", {{"name_en", std::string("Old")}});
  const std::string second_default = insert("branches", {{"name_ar", std::string("")}, {"is_default", std::int64_t{1}}});
  const std::string newer_plain = insert("branches", {{"name_en", std::string("New")}});
  const std::string two = insert("branches", {{"name_en", std::string("Two")}, {"is_default", std::int64_t{2}}});
  // The higher is_default comes first, so 2 stands before 1, and both are read as true. The two
  // plain branches keep the order of their insertion, Old before New. The empty Arabic name is
  // read as null.
  EXPECT_EQ(call("branches_list").raw,
            R"([{"id":")" + two + R"(","nameAr":null,"nameEn":"Two","isDefault":true},)"
            R"({"id":")" + second_default + R"(","nameAr":null,"nameEn":null,"isDefault":true},)"
            R"({"id":")" + old_plain + R"(","nameAr":null,"nameEn":"Old","isDefault":false},)"
            R"({"id":")" + newer_plain + R"(","nameAr":null,"nameEn":"New","isDefault":false}])");

  const std::string late = insert("chairs", {{"name_en", std::string("Late")}, {"sort", std::int64_t{2}}, {"branch_id", std::string("no-branch")}});
  const std::string early = insert("chairs", {{"name_en", std::string("")}, {"sort", std::int64_t{1}}, {"active", std::int64_t{0}}});
  const std::string odd = insert("chairs", {{"name_ar", std::string("كرسي")}, {"sort", std::int64_t{2}}, {"active", std::int64_t{2}}, {"branch_id", std::string("")}});
  // Sort 1 comes first, then the two chairs with sort 2 as they were inserted. A branch id is
  // returned even when no such branch exists, but an empty one is read as null.
  EXPECT_EQ(call("chairs_list", {{"includeInactive", true}}).raw,
            R"([{"id":")" + early + R"(","nameAr":null,"nameEn":null,"branchId":null,"active":false},)"
            R"({"id":")" + late + R"(","nameAr":null,"nameEn":"Late","branchId":"no-branch","active":true},)"
            R"({"id":")" + odd + R"(","nameAr":"كرسي","nameEn":null,"branchId":null,"active":true}])");
  // As with the doctors, only an active of exactly 1 passes: 0 and 2 are both left out.
  EXPECT_EQ(call("chairs_list", {{"includeInactive", false}}).raw,
            R"([{"id":")" + late + R"(","nameAr":null,"nameEn":"Late","branchId":"no-branch","active":true}])");
  EXPECT_EQ(call("chairs_list", {{"includeInactive", nullptr}}).code, "bridge");

  // A name that is not UTF-8 fails the whole list.
  apply_as_remote("UPDATE chairs SET name_en = CAST(X'41FF' AS TEXT) WHERE id = '" + late + "'");
  EXPECT_EQ(call("chairs_list", {{"includeInactive", true}}).code, "internal");
  // A word where a number belongs: SQLite keeps it as text in the column, and the list answers an
  // error instead of guessing at the flag.
  apply_as_remote("UPDATE branches SET is_default = 'yes' WHERE id = '" + two + "'");
  EXPECT_EQ(call("branches_list").code, "internal");
}

TEST_F(StaffCommandsTest, TheGateStandsBeforeEveryCommand) {
  // All the arguments can be decoded, so that the gate's code is reached; an error in decoding
  // would come first and hide it.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"doctors_list", {{"includeInactive", true}}},
      {"doctor_save", {{"input", doctor()}}},
      {"doctor_delete", {{"id", "x"}}},
      {"doctor_for_me", Json::object()},
      {"branches_list", Json::object()},
      {"chairs_list", {{"includeInactive", false}}},
  };
  auto expect_all = [&](const std::string& code) {
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).code, code) << name;
  };
  // Not the finished clinic of the other tests: the recovery step is still open, which is what
  // setup_required stands for until recovery_skip.
  create_clinic();
  expect_all("setup_required");
  ASSERT_TRUE(call("recovery_skip").value);
  ASSERT_TRUE(call("auth_lock").value);
  expect_all("locked");
  ASSERT_TRUE(call("auth_logout").value);
  expect_all("not_authenticated");
  // doctor_save was among the calls in all three states, and none of them stored its doctor.
  EXPECT_EQ(count("doctors"), "0");
}

// The write steps on a handle of a device without an organisation.
TEST_F(StaffCommandsTest, WritesWithoutAnOrganisationAreForbidden) {
  const std::string seq = q("SELECT next_origin_seq FROM local_device");
  vx::db::DoctorInput input;
  input.name_en = "Dr";
  input.color = "#1f5f8b";
  // Called directly, without the dispatcher, whose gate would answer first while there is no
  // clinic. The input is valid, so the missing organisation is the only reason left to refuse.
  auto saved = save_doctor_work(*db_, "user-1", std::nullopt, input);
  ASSERT_FALSE(saved);
  EXPECT_EQ(app_error_code(saved.error()), "forbidden");
  EXPECT_EQ(app_error_display(saved.error()), "forbidden: no organization on this device");
  // The row "x" does not exist either. The answer is forbidden and not not_found, so the
  // organisation is looked for before the row.
  auto deleted = delete_live_row(*db_, "user-1", "doctors", "x");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(app_error_code(deleted.error()), "forbidden");
  EXPECT_EQ(count("doctors"), "0");
  // The sequence number is unchanged, so the refused writes used none up.
  EXPECT_EQ(q("SELECT next_origin_seq FROM local_device"), seq);
}

// A doctor's and a chair's names are bounded: past the bound the save is
// refused under the fixed code, naming the member and the limit, and nothing
// is stored; a tab in a name is stored as the space it shows as.
TEST_F(StaffCommandsTest, NamesPastTheirBoundAreRefusedNamingTheMemberAndTheLimit) {
  create_finished_clinic();
  const Json chair = {{"nameAr", nullptr}, {"nameEn", "Chair 1"}, {"branchId", nullptr}, {"active", true}};
  // Takes its base by value, so each case alters its own copy and `chair` stays valid for the
  // next.
  const auto with = [](Json base, const char* key, Json value) {
    base[key] = std::move(value);
    return base;
  };
  // `member` is the name the refusal must carry, and `table` the one whose row count must stay the
  // same.
  struct Case {
    std::string command;
    Json input;
    std::string member;
    std::string table;
  };
  // 201 is one past the limit of 200, and 100,000 far beyond it; both must get the same orderly
  // refusal.
  const Case cases[] = {
      {"doctor_save", doctor({{"nameEn", std::string(100'000, 'd')}}), "nameEn", "doctors"},
      {"doctor_save", doctor({{"nameAr", std::string(201, 'd')}}), "nameAr", "doctors"},
      {"doctor_save", doctor({{"specialty", std::string(201, 's')}}), "specialty", "doctors"},
      {"chair_save", with(chair, "nameEn", std::string(100'000, 'c')), "nameEn", "chairs"},
      {"chair_save", with(chair, "nameAr", std::string(201, 'c')), "nameAr", "chairs"},
  };
  for (const Case& c : cases) {
    // Adds the command and member to every failure inside this round of the loop.
    SCOPED_TRACE(c.command + " " + c.member);
    const std::string rows = count(c.table);
    auto a = call(c.command, {{"id", nullptr}, {"input", c.input}});
    ASSERT_FALSE(a.value) << a.raw;
    // The member and the limit stand beside the code in the reply, so the raw text is parsed to
    // reach them.
    const Json reply = Json::parse(a.raw);
    EXPECT_EQ(reply["code"], "text_too_long");
    EXPECT_EQ(reply["member"], c.member);
    EXPECT_EQ(reply["limit"], 200);
    EXPECT_EQ(count(c.table), rows);
  }
  // Exactly 200 is still accepted and stored at full length, so the bound itself is allowed.
  const std::string at_bound = save(doctor({{"nameEn", std::string(200, 'd')}}));
  EXPECT_EQ(q("SELECT length(name_en) FROM doctors WHERE id = '" + at_bound + "'"), "200");
  const std::string tabbed = save(doctor({{"nameEn", "Dr\tHana"}}));
  EXPECT_EQ(q("SELECT name_en FROM doctors WHERE id = '" + tabbed + "'"), "Dr Hana");
}

}  // namespace
}  // namespace vx::app
