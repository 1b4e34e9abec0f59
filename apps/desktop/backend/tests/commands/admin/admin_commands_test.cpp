// The clinic profile, clinic settings and user administration through the
// dispatcher, on a new clinic whose owner is signed in.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/groups.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Drives the profile, settings and user commands by name through call() and checks the answer or
// refusal code, the rows read back with q(), and the change topics announced. The JSON builders
// give input that passes as it stands, so a test alters one part and the result depends on that
// part. AdminCommandsTest prepares a finished clinic and empties the topic queue; after that rows,
// session and clock carry over from step to step inside a test, so steps can't be reordered
// freely. AdminCommandsBeforeSetupTest stops at a clinic whose setup is not finished.
Json full_profile() {
  // Passes every rule unchanged: phones is present, the counts are null or not negative, and at
  // least one name is filled. The three nulls keep optional values in play.
  return {{"nameAr", "عيادة النيل"}, {"nameEn", "Nile Dental"}, {"addressAr", nullptr}, {"addressEn", "1 Nile St"},
          {"phones", Json::array({"0100 000 0000"})}, {"email", "desk@nile.example"}, {"taxRegistrationNo", "123"},
          {"commercialRegNo", nullptr}, {"doctorsCount", 2}, {"chairsCount", 3}, {"branchesCount", nullptr}};
}

// These are the values SettingsDefaultsAndTheirOrder expects when no live settings row exists. A
// save needs the whole record, so tests copy this and change single keys. The calendar runs from
// 540 to 1380, which in minutes of a day is 09:00 to 23:00.
Json default_settings() {
  return {{"toothNumbering", "fdi"}, {"weekStart", 6},         {"weekendDays", Json::array({5})},        {"timezone", "Africa/Cairo"},
          {"currency", "EGP"},       {"digits", "latn"},       {"defaultLanguage", "ar"},   {"autoLockMinutes", 15},
          {"slotMinutes", 15},       {"defaultDurationMin", 30}, {"calendarStartMin", 540}, {"calendarEndMin", 1380},
          {"vatEnabled", false},     {"vatRateBp", 1400}};
}

// Leaves out display names and language, which are optional. The default secret suits a PIN only:
// a caller asking for a password must pass its own, as "1234" is shorter than the six characters a
// password needs.
Json new_user(const std::string& username, const std::string& kind = "pin", const std::string& secret = "1234") {
  return {{"username", username}, {"secretKind", kind}, {"secret", secret}};
}

// After SetUp the owner "sara" is signed in with the secret "2580"; the tests unlock and sign in
// with these.
class AdminCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return admin_commands(); }

  void SetUp() override {
    CommandFixture::SetUp();
    create_finished_clinic();
    // The id is new for each clinic, so it has to be read back. The query counts on there being
    // one owner, which holds until a test adds a second.
    owner_id_ = q("SELECT id FROM users WHERE is_owner = 1");
    // Reading the topics also uses them up. Without this the events of the setup would show in the
    // first comparison of a test.
    changed_topics();
  }

  // The three wrappers put the input under the argument name its command expects and pass it on
  // unchecked, so malformed input reaches the command's own decoding.
  CommandAnswer save_profile(Json profile) { return call("profile_save", {{"profile", std::move(profile)}}); }
  CommandAnswer save_settings(Json settings) { return call("settings_save", {{"settings", std::move(settings)}}); }
  CommandAnswer create(Json input) { return call("users_create", {{"input", std::move(input)}}); }

  // A user made by the test: through the command, or as a second owner in-process.
  std::string add_user(const std::string& username, bool owner = false) {
    // The command path needs a signed-in session and gives a user with isOwner false, so a second
    // owner is written straight to the database below.
    if (!owner) {
      auto a = create(new_user(username));
      EXPECT_TRUE(a.value) << a.code;
      // On a refusal the failure is recorded and an empty id returned, so at() is not reached
      // without a value.
      return a.value ? a.value->at("id").get<std::string>() : "";
    }
    vx::db::NewUser input;
    input.username = username;
    input.secret = "1234";
    // create_user takes the checked credentials, so the in-process path passes the same kind of
    // input through validation first.
    auto checked = vx::db::validate_new_credentials(std::move(input));
    EXPECT_TRUE(checked);
    const std::string id = vx::core::new_uuid7_text();
    auto made = vx::db::with_write_tx(*db_, vx::db::Actor{owner_id_, vx::db::WriteSource::Ui},
                                      [&](vx::db::WriteTx& tx) { return vx::db::create_user(tx, id, *checked, true); });
    EXPECT_TRUE(made);
    return id;
  }

  // Reads the user again so that the session starts from the stored row, and asks for no secret.
  // ASSERT_TRUE leaves only this helper, not the calling test, and needs it to return void.
  void sign_in(const std::string& id) {
    auto user = vx::db::user_get(*db_, id);
    ASSERT_TRUE(user);
    sign_in_as(*user);
  }

  // The input replaces the editable fields as a whole: "active" must be present, and a display
  // name or language left out is cleared.
  CommandAnswer update(const std::string& id, Json input) {
    return call("users_update", {{"id", id}, {"input", std::move(input)}});
  }

  // Stays the id of the first owner even after a test signs in someone else, and then serves as
  // the target of that user's commands.
  std::string owner_id_;
};

TEST_F(AdminCommandsTest, ProfileIsStoredTrimmedAndAnsweredInItsOrder) {
  Json p = full_profile();
  // Space, tab, no-break space and ideographic space surround the name, so trimming has to know
  // Unicode blanks and not only the ASCII ones.
  p["nameAr"] = " \t\u00a0عيادة النيل\u3000";
  // Each number is trimmed and blank ones are dropped: three entries go in, "0100" and "0122" come
  // out in their order.
  p["phones"] = {" 0100 ", "  ", "0122"};
  // The address is trimmed but its form is not checked.
  p["email"] = "  not an address ";
  // Zero is a count of its own and must not come back as null.
  p["doctorsCount"] = 0;
  auto a = save_profile(p);
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  // The raw text is compared because a parsed nlohmann::json object sorts its keys and would hide
  // the order of the answer.
  EXPECT_EQ(a.raw,
            R"({"nameAr":"عيادة النيل","nameEn":"Nile Dental","addressAr":null,"addressEn":"1 Nile St",)"
            R"("phones":["0100","0122"],"email":"not an address","taxRegistrationNo":"123","commercialRegNo":null,)"
            R"("doctorsCount":0,"chairsCount":3,"branchesCount":null})");
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["org_profile"])"});
  EXPECT_EQ(call("bootstrap").value->at("orgNameAr"), "عيادة النيل");

  // Every save replaces the whole profile: left-out keys clear their column.
  auto cleared = save_profile({{"nameEn", "N"}, {"nameAr", "   "}, {"phones", {" ", ""}}});
  ASSERT_TRUE(cleared.value) << cleared.code;
  // A list holding only blanks is stored as NULL, as the query below shows, yet answered as an
  // empty array, so a reader of the answer gets a list either way.
  EXPECT_EQ(cleared.value->at("phones"), Json::array());
  EXPECT_EQ(cleared.value->at("doctorsCount"), nullptr);
  // In SQL a NULL joined with || makes the whole text NULL; coalesce keeps the two columns apart.
  EXPECT_EQ(q("SELECT coalesce(name_ar, '<null>') || '|' || coalesce(phones, '<null>') FROM org_profile"),
            "<null>|<null>");
}

// Two kinds of refusal meet here: input that can't be decoded answers "bridge" and names the
// argument, while a decoded profile that breaks a rule answers the code of that rule.
TEST_F(AdminCommandsTest, ProfileRefusals) {
  struct Case {
    const char* what;
    Json profile;
    std::string code;
  };
  Json no_phones = full_profile();
  // The key is required even though the list may be empty.
  no_phones.erase("phones");
  Json negative = full_profile();
  negative["chairsCount"] = -1;
  Json too_big = full_profile();
  // 4294967296 is 2^32, one more than 32 unsigned bits can hold, so it is refused in decoding and
  // not cut down to 0.
  too_big["chairsCount"] = 4294967296LL;
  Json no_name = full_profile();
  // One blank name and one null name count the same: both are missing. A single filled name is
  // enough, as the profile test above saves with the English one alone.
  no_name["nameAr"] = "  ";
  no_name["nameEn"] = nullptr;
  const std::vector<Case> cases = {
      {"no phones", no_phones, "bridge"},
      {"count -1", negative, "bridge"},
      {"count 2^32", too_big, "bridge"},
      {"not an object", Json::array(), "bridge"},
      {"both names blank", no_name, "org_name_required"},
  };
  // Compared again after the loop: together with the empty topic queue it shows that a refused
  // save leaves the stored profile alone.
  const std::string before = q("SELECT updated_at FROM org_profile");
  for (const auto& c : cases) {
    auto a = save_profile(c.profile);
    EXPECT_EQ(a.code, c.code) << c.what;
    if (c.code == "bridge") {
      EXPECT_NE(a.message.find("profile"), std::string::npos) << a.message;
    } else {
      EXPECT_EQ(a.message, "validation failed: org_name_required");
    }
  }
  EXPECT_EQ(q("SELECT updated_at FROM org_profile"), before);
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(AdminCommandsTest, SettingsDefaultsAndTheirOrder) {
  // The setup wrote its four choices; with every row in the trash the defaults show.
  std::vector<std::string> rows;
  {
    // The reader lock and the statement live only in this block, so both are released before the
    // write transaction below starts.
    auto r = db_->lock_reader();
    auto st = r->prepare("SELECT id FROM org_settings");
    ASSERT_TRUE(st);
    // step() has three outcomes: an error ends the loop through its condition, false means no more
    // rows and ends it through the break, and true leaves a row to read.
    while (auto row = st->step()) {
      if (!*row) break;
      rows.push_back(st->column_text(0));
    }
  }
  // With no rows to delete, the defaults would show anyway and the test would prove nothing about
  // the trash.
  ASSERT_FALSE(rows.empty());
  // All rows go in one transaction. The first failed deletion is returned at once, which fails the
  // assertion.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, vx::db::Actor{owner_id_, vx::db::WriteSource::Ui}, [&](vx::db::WriteTx& tx) {
    for (const auto& id : rows) {
      if (auto r = vx::db::soft_delete_row(tx, "org_settings", id); !r) return r;
    }
    return vx::db::DbResult<void>{};
  }));
  auto a = call("settings_get");
  ASSERT_TRUE(a.value) << a.code;
  // Cuts the answer before its "profile" part, so the comparison pins the settings with their key
  // order and ignores the rest.
  EXPECT_EQ(a.raw.substr(0, a.raw.find(",\"profile\"")),
            R"({"settings":{"toothNumbering":"fdi","weekStart":6,"weekendDays":[5],"timezone":"Africa/Cairo",)"
            R"("currency":"EGP","digits":"latn","defaultLanguage":"ar","autoLockMinutes":15,"slotMinutes":15,)"
            R"("defaultDurationMin":30,"calendarStartMin":540,"calendarEndMin":1380,"vatEnabled":false,"vatRateBp":1400})");
  EXPECT_EQ(a.value->at("profile").at("nameEn"), "Nile Dental");
}

TEST_F(AdminCommandsTest, SettingsRulesGiveTheirCodesInCheckOrder) {
  struct Case {
    const char* key;
    Json value;
    std::string code;  // "" passes
  };
  // Cases sit on both sides of a limit. Week days 0 and 8 decode but break the rule, while 256
  // already fails decoding. A weekend may have none to six days, not seven. Zone names may hold
  // digits, "+", "-", "_" and "/", but a trailing space is refused, not trimmed. A calendar start
  // of 1380 equals the default end and is refused, so the start must lie before the end; the end
  // may reach 1440 but not 1441. Words such as "fdi" must match in case.
  const std::vector<Case> cases = {
      {"weekStart", 0, "invalid_week_start"},        {"weekStart", 8, "invalid_week_start"},
      {"weekStart", 256, "bridge"},                  {"weekendDays", Json::array(), ""},
      {"weekendDays", {1, 2, 3, 4, 5, 6}, ""},       {"weekendDays", {1, 2, 3, 4, 5, 6, 7}, "invalid_weekend"},
      {"weekendDays", Json::array({0}), "invalid_weekend"},       {"weekendDays", Json::array({8}), "invalid_weekend"},
      {"weekendDays", Json::array({256}), "bridge"},              {"timezone", "", "invalid_timezone"},
      {"timezone", std::string(65, 'A'), "invalid_timezone"},
      {"timezone", "Etc/GMT+3", ""},                 {"timezone", "America/Port-au-Prince", ""},
      {"timezone", "America/Argentina/Buenos_Aires", ""}, {"timezone", "UTC", ""},
      {"timezone", "Africa/Cairo ", "invalid_timezone"},  {"timezone", "Africa/Cairé", "invalid_timezone"},
      {"currency", "egp", "invalid_currency"},       {"autoLockMinutes", 0, "invalid_auto_lock"},
      {"autoLockMinutes", 241, "invalid_auto_lock"}, {"autoLockMinutes", 1, ""},
      {"autoLockMinutes", 240, ""},                  {"slotMinutes", 25, "invalid_slot"},
      {"defaultDurationMin", 4, "invalid_duration"}, {"defaultDurationMin", 481, "invalid_duration"},
      {"defaultDurationMin", 7, ""},                 {"calendarStartMin", 1380, "invalid_calendar_hours"},
      {"calendarEndMin", 1441, "invalid_calendar_hours"}, {"calendarEndMin", 1440, ""},
      {"calendarStartMin", 0, ""},                   {"vatRateBp", 10001, "invalid_vat_rate"},
      {"vatRateBp", 10000, ""},                      {"vatRateBp", 0, ""},
      {"digits", "roman", "bridge"},                 {"toothNumbering", "FDI", "bridge"},
  };
  for (const auto& c : cases) {
    // Starting from the defaults each time keeps cases independent, even though those that pass
    // are really saved.
    Json s = default_settings();
    s[c.key] = c.value;
    auto a = save_settings(s);
    EXPECT_EQ(a.code, c.code) << c.key << " = " << c.value.dump() << ": " << a.message;
    if (c.code == "bridge") {
      EXPECT_NE(a.message.find("settings"), std::string::npos) << a.message;
    } else if (!c.code.empty()) {
      EXPECT_EQ(a.message, "validation failed: " + c.code);
    }
  }

  // A rate of 0 passes in the table above because VAT is off there; once VAT is on, the same rate
  // is refused.
  Json vat = default_settings();
  vat["vatEnabled"] = true;
  vat["vatRateBp"] = 0;
  EXPECT_EQ(save_settings(vat).code, "invalid_vat_rate");

  // Zone, weekend and slot are all wrong, but one code is answered. The weekend wins, so it is
  // checked before the other two.
  Json several = default_settings();
  several["timezone"] = "";
  several["weekendDays"] = Json::array({9});
  several["slotMinutes"] = 7;
  EXPECT_EQ(save_settings(several).code, "invalid_weekend");

  // A left-out slot length is refused in decoding and not filled with its default, unlike the two
  // VAT keys in the next test.
  Json missing = default_settings();
  missing.erase("slotMinutes");
  EXPECT_EQ(save_settings(missing).code, "bridge");
}

TEST_F(AdminCommandsTest, SettingsAreStoredAndTheNewIdleLimitHoldsAtOnce) {
  Json s = default_settings();
  // The VAT keys are the ones a caller may leave out: the save succeeds, answers false and 1400,
  // and writes the rate as a row.
  s.erase("vatEnabled");
  s.erase("vatRateBp");
  s["weekendDays"] = Json::array();
  s["autoLockMinutes"] = 5;
  auto a = save_settings(s);
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  EXPECT_EQ(a.value->at("vatEnabled"), false);
  EXPECT_EQ(a.value->at("vatRateBp"), 1400);
  // An empty weekend is stored as the text "[]". Were the row missing, the default of day 5 would
  // come back.
  EXPECT_EQ(q("SELECT value FROM org_settings WHERE key = 'weekend_days'"), "[]");
  EXPECT_EQ(q("SELECT value FROM org_settings WHERE key = 'vat_rate_bp'"), "1400");
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["org_settings"])"});
  // The session already reports the new limit, with no new sign-in.
  EXPECT_EQ(call("bootstrap").value->at("session").at("autoLockMinutes"), 5);

  // The same record again changes no row: no audit entry, one event still.
  const std::string audits = q("SELECT count(*) FROM audit_log");
  ASSERT_TRUE(save_settings(s).value);
  EXPECT_EQ(q("SELECT count(*) FROM audit_log"), audits);
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["org_settings"])"});

  // Five minutes are 300 seconds; the extra millisecond takes the idle time past the limit, so the
  // next command finds the session locked.
  clock_.advance(300s + 1ms);
  EXPECT_EQ(call("users_list").code, "locked");
  // Unlocking takes only the secret, since the session still knows its user. After it the command
  // that was refused works again.
  ASSERT_TRUE(call("auth_unlock", {{"secret", "2580"}}).value);
  EXPECT_TRUE(call("users_list").value);
}

TEST_F(AdminCommandsTest, ClinicDatesFollowASavedZoneThatTheZoneDataKnows) {
  Json s = default_settings();
  s["timezone"] = "Asia/Tokyo";
  ASSERT_TRUE(save_settings(s).value);
  EXPECT_EQ(vx::db::load_clinic_time_zone(*db_).name(), "Asia/Tokyo");

  // The name has a permitted form, so the save accepts it and answers it unchanged. Loading finds
  // no such zone and falls back to Africa/Cairo, so the stored name and the zone in use can
  // differ.
  s["timezone"] = "Mars/Olympus";
  auto stored = save_settings(s);
  ASSERT_TRUE(stored.value) << stored.code;
  EXPECT_EQ(stored.value->at("timezone"), "Mars/Olympus");
  EXPECT_EQ(vx::db::load_clinic_time_zone(*db_).name(), "Africa/Cairo");
}

TEST_F(AdminCommandsTest, UserCreationRules) {
  struct Case {
    Json input;
    std::string code;  // "" passes
  };
  // Usernames have 3 to 32 characters: 2 and 33 fail, 3 and 32 pass. PINs have 4 to 12 ASCII
  // digits, so Arabic digits, letters and a leading space fail. Passwords have 6 to 128
  // characters. The pair "ab" with PIN "12" breaks two rules and answers for the username, which
  // is therefore checked first. An unknown secret kind or language fails in decoding.
  const std::vector<Case> cases = {
      {new_user("ab"), "invalid_username"},
      {new_user(std::string(33, 'a')), "invalid_username"},
      {new_user("abc"), ""},
      {new_user(std::string(32, 'b')), ""},
      {new_user("a b c"), "invalid_username"},
      {new_user("a/bc"), "invalid_username"},
      {new_user("سارة"), "invalid_username"},
      {new_user("josé"), "invalid_username"},
      {new_user("ab", "pin", "12"), "invalid_username"},
      {new_user("pin3", "pin", "123"), "invalid_pin"},
      {new_user("pin13", "pin", "1234567890123"), "invalid_pin"},
      {new_user("pinletter", "pin", "12a4"), "invalid_pin"},
      {new_user("pinspace", "pin", " 1234"), "invalid_pin"},
      {new_user("pinarabic", "pin", "١٢٣٤"), "invalid_pin"},
      {new_user("pinzeros", "pin", "0000"), ""},
      {new_user("pin12", "pin", "123456789012"), ""},
      {new_user("pw5", "password", "abcde"), "invalid_password"},
      {new_user("pw6", "password", "abcdef"), ""},
      {new_user("pw128", "password", std::string(128, 'x')), ""},
      {new_user("pw129", "password", std::string(129, 'x')), "invalid_password"},
      {new_user("pwarabic", "password", [] {
         // One hundred Arabic letters take 200 bytes in UTF-8 and still pass the limit of 128, so
         // the length counts characters, not bytes.
         std::string s;
         for (int i = 0; i < 100; ++i) s += "س";
         return s;
       }()), ""},
      {{{"username", "nokind"}, {"secret", "1234"}}, "bridge"},
      {{{"username", "badkind"}, {"secretKind", "pattern"}, {"secret", "1234"}}, "bridge"},
      {{{"username", "badlang"}, {"secretKind", "pin"}, {"secret", "1234"}, {"preferredLanguage", "fr"}}, "bridge"},
  };
  // Passing cases really create their users, so their names must differ from one another or a
  // later one would answer "username_taken".
  for (const auto& c : cases) {
    auto a = create(c.input);
    EXPECT_EQ(a.code, c.code) << c.input.dump() << ": " << a.message;
  }

  // "  Sara.K_2 " becomes "sara.k_2", trimmed and in lower case. The blank Arabic name becomes
  // null, the English one loses its outer blanks.
  auto made = create({{"username", "  Sara.K_2 "}, {"secretKind", "pin"}, {"secret", "1234"},
                      {"displayNameAr", "   "}, {"displayNameEn", "  Sara K  "}});
  ASSERT_TRUE(made.value) << made.code;
  const std::string id = made.value->at("id");
  // The whole text is compared, which also shows that the answer carries neither the secret nor
  // anything derived from it.
  EXPECT_EQ(made.raw, R"({"id":")" + id +
                          R"(","username":"sara.k_2","displayNameAr":null,"displayNameEn":"Sara K","secretKind":"pin",)"
                          R"("isOwner":false,"preferredLanguage":null,"active":true})");
  EXPECT_EQ(q("SELECT coalesce(display_name_ar, '<null>') FROM users WHERE id = '" + id + "'"), "<null>");
  changed_topics();

  // Names are put in lower case before the comparison, so another spelling of the same name is
  // taken too. Deleting the user frees it, as the last step shows.
  EXPECT_EQ(create(new_user("SARA.K_2")).code, "username_taken");
  ASSERT_TRUE(call("users_delete", {{"id", id}}).value);
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["users"])"});
  EXPECT_TRUE(create(new_user("sara.k_2")).value);
}

TEST_F(AdminCommandsTest, UsersListPutsOwnersFirstAndLeavesOutTheTrash) {
  ASSERT_TRUE(create(new_user("aaron")).value);
  const std::string inactive = add_user("bella");
  ASSERT_TRUE(update(inactive, {{"active", false}}).value);
  const std::string trashed = add_user("carl");
  ASSERT_TRUE(call("users_delete", {{"id", trashed}}).value);
  add_user("zed", true);

  auto a = call("users_list");
  ASSERT_TRUE(a.value) << a.code;
  std::vector<std::string> names;
  for (const auto& u : *a.value) names.push_back(u.at("username"));
  // By name alone "aaron" would come first; the owners "sara" and "zed" go before the others,
  // sorted within each group. The inactive "bella" stays in the list, the deleted "carl" does not.
  EXPECT_EQ(names, (std::vector<std::string>{"sara", "zed", "aaron", "bella"}));
  EXPECT_EQ(a.value->at(3).at("active"), false);
}

TEST_F(AdminCommandsTest, SecretChangeRules) {
  const std::string other = add_user("nadia");
  struct Case {
    const char* what;
    Json args;
    std::string code;
  };
  // For one's own secret the current one is checked before the new one: PIN "1" with the wrong
  // current secret answers "wrong_current_secret", and with the right one "invalid_pin". A missing
  // current secret and a null one count as wrong. For another user the owner gives none, so an
  // unknown id gets as far as "not_found".
  const std::vector<Case> cases = {
      {"own, no current", {{"id", owner_id_}, {"kind", "pin"}, {"secret", "1111"}}, "wrong_current_secret"},
      {"own, null current", {{"id", owner_id_}, {"kind", "pin"}, {"secret", "1111"}, {"currentSecret", nullptr}},
       "wrong_current_secret"},
      {"own, wrong current, bad pin",
       {{"id", owner_id_}, {"kind", "pin"}, {"secret", "1"}, {"currentSecret", "9999"}}, "wrong_current_secret"},
      {"own, right current, bad pin",
       {{"id", owner_id_}, {"kind", "pin"}, {"secret", "1"}, {"currentSecret", "2580"}}, "invalid_pin"},
      {"owner resets, no such user", {{"id", "nobody"}, {"kind", "pin"}, {"secret", "1111"}}, "not_found"},
      {"bad kind", {{"id", other}, {"kind", "face"}, {"secret", "1111"}}, "bridge"},
  };
  // All of these are refused, so the owner's secret is still "2580" afterwards.
  for (const auto& c : cases) EXPECT_EQ(call("users_set_secret", c.args).code, c.code) << c.what;

  // Six wrong current secrets are no sign-in attempts.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(call("users_set_secret", {{"id", owner_id_}, {"kind", "pin"}, {"secret", "1111"}, {"currentSecret", "0000"}})
                  .code,
              "wrong_current_secret");
  }

  // The owner resets an inactive user's secret whatever currentSecret holds.
  ASSERT_TRUE(update(other, {{"active", false}}).value);
  changed_topics();
  auto reset = call("users_set_secret", {{"id", other}, {"kind", "pin"}, {"secret", "4321"}, {"currentSecret", "x"}});
  ASSERT_TRUE(reset.value) << reset.code;
  EXPECT_EQ(reset.raw, "null");
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["users"])"});

  // A user who is not an owner names another user.
  ASSERT_TRUE(update(other, {{"active", true}}).value);
  sign_in(other);
  // The PIN "1" is too short as well, so "owner_only" shows that the right to change another
  // user's secret is checked before the new secret.
  EXPECT_EQ(call("users_set_secret", {{"id", owner_id_}, {"kind", "pin"}, {"secret", "1"}}).code, "owner_only");
}

TEST_F(AdminCommandsTest, OwnSecretChangeToAPasswordSignsInWithThePassword) {
  clock_.set_wall_ms(1'700'000'500'000);
  auto a = call("users_set_secret",
                {{"id", owner_id_}, {"kind", "password"}, {"secret", "river stone"}, {"currentSecret", "2580"}});
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  // The stored row and the running session must both show the new kind; the session is not left
  // with the user as it was at sign-in.
  EXPECT_EQ(q("SELECT secret_kind FROM users WHERE id = '" + owner_id_ + "'"), "password");
  EXPECT_EQ(call("bootstrap").value->at("session").at("user").at("secretKind"), "password");

  ASSERT_TRUE(call("auth_logout").value);
  // The sign-in names no kind: the same call takes PIN or password, and the old PIN has stopped
  // working.
  EXPECT_EQ(call("auth_login", {{"username", "sara"}, {"secret", "2580"}}).code, "bad_credentials");
  EXPECT_TRUE(call("auth_login", {{"username", "sara"}, {"secret", "river stone"}}).value);
}

TEST_F(AdminCommandsTest, UpdateAndDeleteKeepAnActiveOwner) {
  // Two owners and one ordinary user: who is signed in and which owners are active decide the
  // refusals below.
  const std::string b = add_user("bilal", true);
  const std::string c = add_user("carla");

  auto renamed = update(owner_id_, {{"displayNameEn", "  Dr Sara Nabil "}, {"active", true}});
  ASSERT_TRUE(renamed.value) << renamed.code;
  EXPECT_EQ(renamed.value->at("displayNameEn"), "Dr Sara Nabil");
  EXPECT_EQ(renamed.value->at("preferredLanguage"), nullptr);  // left out: cleared
  EXPECT_EQ(call("bootstrap").value->at("session").at("user").at("displayNameEn"), "Dr Sara Nabil");

  // Leaves "sara" as the only active owner. An inactive owner does not count for the last-owner
  // rule.
  ASSERT_TRUE(update(b, {{"active", false}}).value);
  changed_topics();
  // The change would also remove the last active owner, but the rule about oneself is checked
  // first and gives the code.
  EXPECT_EQ(update(owner_id_, {{"active", false}}).code, "cannot_deactivate_self");
  EXPECT_EQ(update(owner_id_, {{"displayNameAr", 5}, {"active", true}}).code, "bridge");
  // A valid name does not help when "active" is missing: the input can't be decoded.
  EXPECT_EQ(update(owner_id_, {{"displayNameAr", "x"}}).code, "bridge");
  EXPECT_EQ(call("users_delete", {{"id", owner_id_}}).code, "cannot_delete_self");  // even as the last owner

  // Signed in as someone else, the rule about oneself no longer applies and the last-owner rule
  // comes to light. "carla" is no owner herself, so it is this rule that stops her and not a lack
  // of rights.
  sign_in(c);
  EXPECT_EQ(update(owner_id_, {{"active", false}}).code, "last_owner");
  EXPECT_EQ(call("users_delete", {{"id", owner_id_}}).code, "last_owner");
  // The six refusals since the queue was emptied announced nothing.
  EXPECT_TRUE(changed_topics().empty());

  // With B active again C may remove A.
  ASSERT_TRUE(update(b, {{"active", true}}).value);
  ASSERT_TRUE(call("users_delete", {{"id", owner_id_}}).value);
  // A user in the trash counts as missing, for a second deletion as for an update.
  EXPECT_EQ(call("users_delete", {{"id", owner_id_}}).code, "not_found");
  EXPECT_EQ(update(owner_id_, {{"active", true}}).code, "not_found");
  EXPECT_EQ(call("users_delete", {{"id", "no-such-user"}}).code, "not_found");
  // The right secret no longer helps once its user is deleted, and the code is the one a wrong
  // secret gives.
  ASSERT_TRUE(call("auth_logout").value);
  EXPECT_EQ(call("auth_login", {{"username", "sara"}, {"secret", "2580"}}).code, "bad_credentials");
}

TEST_F(AdminCommandsTest, EveryCommandPassesTheGateAfterItsArguments) {
  // The arguments are complete enough to decode, so the refusals below come from the gate. The ids
  // need not exist, as no command gets that far.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"profile_save", {{"profile", full_profile()}}},
      {"settings_get", Json::object()},
      {"settings_save", {{"settings", default_settings()}}},
      {"users_list", Json::object()},
      {"users_create", {{"input", new_user("gatekeeper")}}},
      {"users_set_secret", {{"id", owner_id_}, {"kind", "pin"}, {"secret", "1111"}}},
      {"users_update", {{"id", owner_id_}, {"input", {{"active", true}}}}},
      {"users_delete", {{"id", "someone"}}},
  };
  ASSERT_TRUE(call("auth_lock").value);
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(call(name, args).code, "locked") << name;
    // Commands without arguments have none to leave out, so the check below can't apply to them.
    if (args.empty()) continue;
    EXPECT_EQ(call(name, Json::object()).code, "bridge") << name;  // arguments are read first
  }
  ASSERT_TRUE(call("auth_logout").value);
  // Signing out works from the locked state and changes the code: without a session the gate
  // answers "not_authenticated", not "locked".
  for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).code, "not_authenticated") << name;
}

// Has no SetUp of its own, so the test decides how far the clinic's setup goes.
class AdminCommandsBeforeSetupTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return admin_commands(); }
};

TEST_F(AdminCommandsBeforeSetupTest, TheRecoverySheetComesFirst) {
  // Stops short of what create_finished_clinic() reaches, so commands with complete arguments are
  // refused until the setup is done.
  create_clinic();
  for (const char* name : {"settings_get", "users_list"}) EXPECT_EQ(call(name).code, "setup_required") << name;
  EXPECT_EQ(call("profile_save", {{"profile", full_profile()}}).code, "setup_required");
}

}  // namespace
}  // namespace vx::app
