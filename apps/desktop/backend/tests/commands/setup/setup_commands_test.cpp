// First-run setup, the recovery sheet, bootstrap, the interface language,
// the owner reset and onboarding through the dispatcher, on a new store of
// this device and a clock the test moves by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "state/app_state.hpp"
#include "commands/setup/bootstrap.hpp"
#include "commands/groups.hpp"
#include "state/data_changes.hpp"
#include "data_fixture.hpp"
#include "dispatch/gate.hpp"
#include "command_fixture.hpp"
#include "temp_dir.hpp"
#include "test_app.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// The lambda runs only when the gate lets the call pass, so a test reads "through" for an open
// gate and otherwise the code of the refusal, such as setup_required or locked.
void gated_probe(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated&) -> std::expected<Json, AppError> { return Json("through"); });
}

Json owner_input(const std::string& pin = "2580") { return fixture_owner_input(pin); }
Json setup_input() { return fixture_setup_input(); }

// Registers the probe under a name the tests can call, which lets them see the state of the gate
// without relying on what a real gated command needs or answers.
class SetupCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return {{"test_gated_probe", CommandMode::Async, gated_probe}}; }

  // The command expects its payload under the key "input"; an empty argument object is answered
  // with bridge. The default is built anew for each call, so moving it away affects no later one.
  CommandAnswer create(Json input = setup_input()) { return call("setup_create_org", {{"input", std::move(input)}}); }
};

// Each case changes a valid input in one place, so the code answered belongs to that change. The
// cases share one store: had one of them created the clinic, the later ones would be answered
// forbidden. The two checks at the end confirm that no organisation and no user was left behind.
TEST_F(SetupCommandsTest, RefusesBadInputBeforeWritingAnything) {
  struct Case {
    const char* key;
    Json value;
    std::string code;
  };
  // Two kinds of refusal are mixed here. A value that does not decode, such as the language "fr"
  // or weekStart 300, gives bridge; weekStart 0 and 8 decode and are then refused by their range
  // with a code of their own. A weekend of all seven days is refused, though an empty one is
  // stored without complaint in the next test.
  const std::vector<Case> cases = {
      {"orgNameEn", nullptr, ""},  // with orgNameAr of blanks below
      {"fileNumberStart", 0, "invalid_file_number_start"},
      {"fileNumberStart", -5, "invalid_file_number_start"},
      {"fileNumberStart", 1'000'000'000, "invalid_file_number_start"},
      {"weekStart", 0, "invalid_week_start"},
      {"weekStart", 8, "invalid_week_start"},
      {"weekStart", 300, "bridge"},
      {"weekendDays", {1, 2, 3, 4, 5, 6, 7}, "invalid_weekend"},
      {"weekendDays", {0}, "invalid_weekend"},
      {"timezone", "Africa/Cairo; DROP", "invalid_timezone"},
      {"deviceName", "   ", "device_name_required"},
      {"language", "fr", "bridge"},
      {"owner", owner_input("12"), "invalid_pin"},
  };
  for (const Case& c : cases) {
    Json input = setup_input();
    input[c.key] = c.value;
    std::string expected = c.code;
    // An empty code marks the one case that needs two changes: the English name is null and the
    // Arabic one is set to blanks, which count as no name.
    if (expected.empty()) {
      input["orgNameAr"] = "   ";
      expected = "org_name_required";
    }
    SCOPED_TRACE(input.dump());
    EXPECT_EQ(create(input).code, expected);
  }
  // The username lies inside the owner object, out of reach of the table, whose cases replace a
  // top-level key.
  Json bad_name = setup_input();
  bad_name["owner"]["username"] = "x";
  EXPECT_EQ(create(bad_name).code, "invalid_username");
  EXPECT_EQ(call("setup_create_org", Json::object()).code, "bridge");
  EXPECT_FALSE(vx::db::db_org_id(*db_));
  EXPECT_EQ(q("SELECT count(*) FROM users"), "0");
}

// Creation alone signs the owner in, and what it writes is read back table by table. The second
// call is refused with the owner still signed in, and must leave the single user and the
// organisation id as they were.
TEST_F(SetupCommandsTest, CreatesTheClinicSignsTheOwnerInAndIsRefusedASecondTime) {
  auto a = create();
  ASSERT_TRUE(a.value) << a.code;
  EXPECT_EQ(a.value->at("locked"), false);
  // Later tests lean on this value: they move the clock by 15 minutes and one nanosecond to lock
  // the session.
  EXPECT_EQ(a.value->at("autoLockMinutes"), 15);
  EXPECT_EQ(a.value->at("user").at("username"), "sara");
  EXPECT_EQ(a.value->at("user").at("isOwner"), true);
  EXPECT_EQ(a.value->at("user").at("preferredLanguage"), "ar");  // from the owner, not from `language`
  const std::string org = *vx::db::db_org_id(*db_);
  // json_array shows a NULL column as null, so an Arabic name stored as an empty text would fail
  // here.
  EXPECT_EQ(q("SELECT json_array(name_ar, name_en) FROM org_profile"), R"([null,"Nile Dental"])");
  EXPECT_EQ(q("SELECT name FROM devices WHERE id = '" + db_->device_id() + "'"), "Front desk");
  // Values in app_kv and org_settings are JSON texts, so a stored string carries its own quotes.
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'ui.language'"), R"("en")");
  EXPECT_EQ(q("SELECT value FROM org_settings WHERE key = 'default_language'"), R"("en")");
  EXPECT_EQ(q("SELECT value FROM org_settings WHERE key = 'weekend_days'"), "[]");
  EXPECT_EQ(q("SELECT value FROM org_settings WHERE key = 'tooth_numbering'"), R"("universal")");
  EXPECT_EQ(q("SELECT count(*) FROM medical_questions"), "9");
  EXPECT_EQ(q("SELECT count(*) FROM medical_questions WHERE created_by_user IS NULL"), "0");
  // The 29 characters are six groups of four and five dashes, 6 * 4 + 5. A NULL in any of the
  // three columns would make the whole concatenation NULL, so this also proves that all three are
  // filled.
  EXPECT_EQ(q("SELECT length(odk) || ' ' || length(wrapped_odk) || ' ' || length(recovery_code) FROM org_keys"),
            "32 104 29");
  auto file = vx::db::read_recovery_file(folder_.data());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->org_id, org);
  // The owner is signed in and unlocked, yet the gate stays shut until the recovery sheet is
  // confirmed or skipped.
  EXPECT_EQ(call("test_gated_probe").code, "setup_required");

  EXPECT_EQ(create().code, "forbidden");
  EXPECT_EQ(q("SELECT count(*) FROM users"), "1");
  EXPECT_EQ(*vx::db::db_org_id(*db_), org);
}

// Confirming moves the setup stage from 1 to 2 and erases the stored code. The wrong tries
// therefore come first: after a success every command of the sheet is refused, whatever is typed.
TEST_F(SetupCommandsTest, ConfirmingTheSheetTakesOneRetypedGroupAndFinishesSetup) {
  const std::string code = create_clinic();
  ASSERT_EQ(code.size(), 29u);
  auto sheet = call("recovery_sheet");
  ASSERT_TRUE(sheet.value);
  EXPECT_EQ(sheet.value->at("orgId"), *vx::db::db_org_id(*db_));
  EXPECT_EQ(sheet.value->at("orgNameAr"), nullptr);
  EXPECT_EQ(sheet.value->at("orgNameEn"), "Nile Dental");
  EXPECT_TRUE(sheet.value->at("createdAt").is_number_integer());

  // A group and its dash take five characters, so group 2 starts at 2 * 5 = 10. It is lowered
  // below to show that the case of the typed letters does not matter.
  std::string group = code.substr(10, 4);
  // std::tolower is defined only for values of unsigned char and EOF, hence the cast before the
  // call.
  for (char& c : group) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Index 1 names another group and index 6 lies past the last one, 5; both are a mismatch. The
  // next two, -1 and 2.0, are not accepted as an index at all and end as bridge.
  EXPECT_EQ(call("recovery_confirm", {{"groupIndex", 1}, {"typed", group}}).code, "recovery_mismatch");
  EXPECT_EQ(call("recovery_confirm", {{"groupIndex", 6}, {"typed", group}}).code, "recovery_mismatch");
  EXPECT_EQ(call("recovery_confirm", {{"groupIndex", -1}, {"typed", group}}).code, "bridge");
  EXPECT_EQ(call("recovery_confirm", {{"groupIndex", 2.0}, {"typed", group}}).code, "bridge");
  // The refused tries leave the stage at 1, so the sheet can still be confirmed.
  EXPECT_EQ(vx::db::org_setup_stage(*db_).value(), 1);
  // A group such as "efgh" is sent as " ef-gh ": blanks and dashes are dropped before the
  // comparison.
  auto confirmed = call("recovery_confirm", {{"groupIndex", 2}, {"typed", " " + group.substr(0, 2) + "-" + group.substr(2) + " "}});
  EXPECT_EQ(confirmed.value, Json(nullptr)) << confirmed.code;

  EXPECT_EQ(vx::db::org_setup_stage(*db_).value(), 2);
  EXPECT_EQ(q("SELECT recovery_code FROM org_keys"), "<null>");
  // An exact time can be expected because the command reads the test's clock and not the system's.
  EXPECT_EQ(q("SELECT recovery_confirmed_at FROM org_keys"), "1700000000000");
  EXPECT_EQ(q("SELECT count(*) FROM app_kv WHERE key = 'setup.recovery_skipped'"), "0");
  // With the code gone there is nothing left to show, skip or save, so even the signed-in owner is
  // refused. The right group, sent again below, fares no better.
  for (const char* command : {"recovery_sheet", "recovery_skip", "recovery_save"}) {
    EXPECT_EQ(call(command).code, "forbidden") << command;
  }
  EXPECT_EQ(call("recovery_confirm", {{"groupIndex", 2}, {"typed", group}}).code, "forbidden");
  // The probe that answered setup_required after creation now passes, which ties the gate to the
  // stage.
  EXPECT_EQ(call("test_gated_probe").value, Json("through"));
}

// Skipping reaches stage 2 as confirming does, but leaves a marker in app_kv.
TEST_F(SetupCommandsTest, SkippingErasesTheCodeAndRecordsTheSkipTogether) {
  create_clinic();
  // Both values are taken after the clinic exists, so the comparison covers the skip alone: it
  // adds no audit row and does not advance hlc_last.
  const std::string audit_before = q("SELECT count(*) FROM audit_log");
  const std::string clock_before = q("SELECT hlc_last FROM local_device");
  EXPECT_EQ(call("recovery_skip").value, Json(nullptr));
  EXPECT_EQ(vx::db::org_setup_stage(*db_).value(), 2);
  EXPECT_EQ(q("SELECT recovery_code FROM org_keys"), "<null>");
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'setup.recovery_skipped'"), "true");
  EXPECT_EQ(q("SELECT count(*) FROM audit_log"), audit_before);
  EXPECT_EQ(q("SELECT hlc_last FROM local_device"), clock_before);
  EXPECT_EQ(call("recovery_skip").code, "forbidden");
}

// The same four commands are tried by a signed-in nurse, by the owner after the session has locked
// and with no session, and each situation has its own code. The stage read at the end shows that
// no refused skip or confirm took effect.
TEST_F(SetupCommandsTest, TheSheetIsTheSignedInUnlockedOwnersOnly) {
  create_clinic();
  auto owner = vx::db::list_users(*db_).value().front();
  vx::db::NewUser nurse;
  nurse.username = "nurse";
  nurse.secret = "1111";
  // create_user takes the checked credentials that this returns, not the raw NewUser.
  auto checked = vx::db::validate_new_credentials(nurse);
  ASSERT_TRUE(checked);
  const std::string nurse_id = vx::core::new_uuid7_text();
  ASSERT_TRUE(vx::db::with_write_tx(*db_, vx::db::Actor{owner.id, vx::db::WriteSource::Ui},
                                    [&](vx::db::WriteTx& tx) { return vx::db::create_user(tx, nurse_id, *checked, false); }));
  // The typed group "AAAA" is a guess, so answering recovery_mismatch would mean that the group
  // was compared before the caller was checked.
  const std::vector<std::pair<std::string, Json>> commands = {
      {"recovery_sheet", Json::object()},
      {"recovery_skip", Json::object()},
      {"recovery_save", Json::object()},
      {"recovery_confirm", {{"groupIndex", 0}, {"typed", "AAAA"}}},
  };
  auto expect_all = [&](const std::string& code) {
    for (const auto& [name, args] : commands) EXPECT_EQ(call(name, args).code, code) << name;
  };
  sign_in_as(vx::db::user_get(*db_, nurse_id).value());
  expect_all("owner_only");
  sign_in_as(owner);
  // One nanosecond beyond the 15 minutes of idle time is enough to lock the session.
  clock_.advance(15min + 1ns);
  expect_all("locked");
  clear_session_user(*state_);
  expect_all("not_authenticated");
  EXPECT_EQ(vx::db::org_setup_stage(*db_).value(), 1);
}

// Before the store opens the entry page is told from the folder alone.
TEST(SetupLanguageBeforeOpen, OnlyAFolderWithoutAStoreShowsTheWizard) {
  const vx::test_support::TempDir folder;
  EXPECT_EQ(setup_language_before_open(folder.path()), vx::db::Lang::Ar);
  // A folder that does not exist counts as one without a store, not as an error.
  EXPECT_EQ(setup_language_before_open(folder.path() / "not made yet"), vx::db::Lang::Ar);
  std::filesystem::create_directories(folder.path() / "db");
  // One letter is no database, so the answer rests on the file being there and not on its content.
  std::ofstream(folder.path() / "db" / "dental.db") << "x";
  EXPECT_EQ(setup_language_before_open(folder.path()), std::nullopt);
}

// Follows setupState through needsSetup, recoveryPending and complete on one store. bootstrap
// itself answers in each of them, without a session and with a locked one, since the interface
// learns from it which page to show.
TEST_F(SetupCommandsTest, BootstrapFollowsTheStoreFromNewToComplete) {
  auto fresh = call("bootstrap");
  ASSERT_TRUE(fresh.value) << fresh.code;
  EXPECT_EQ(fresh.value->at("setupState"), "needsSetup");
  EXPECT_EQ(fresh.value->at("startup"), Json({{"kind", "ready"}}));
  EXPECT_EQ(fresh.value->at("deviceId"), db_->device_id());
  EXPECT_EQ(fresh.value->at("orgId"), nullptr);
  EXPECT_EQ(fresh.value->at("language"), "ar");
  EXPECT_EQ(fresh.value->at("timezone"), "Africa/Cairo");
  EXPECT_EQ(fresh.value->at("session"), nullptr);
  EXPECT_GT(fresh.value->at("schemaVersion").get<int>(), 0);
  // The entry page's probe: the wizard comes next, in the answer's language.
  EXPECT_EQ(bootstrap_setup_language(*app_), vx::db::Lang::Ar);

  EXPECT_EQ(call("set_ui_language", {{"lang", "en"}}).value, Json(nullptr));
  EXPECT_EQ(call("bootstrap").value->at("language"), "en");
  EXPECT_EQ(bootstrap_setup_language(*app_), vx::db::Lang::En);
  {
    // set_ui_language refuses "fr", so the unknown value is written straight into the table. The
    // block ends before the next command, which releases the writer.
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec(R"(UPDATE app_kv SET value = '"fr"' WHERE key = 'ui.language')"));
  }
  EXPECT_EQ(call("bootstrap").value->at("language"), "ar");  // the clinic's default
  EXPECT_EQ(bootstrap_setup_language(*app_), vx::db::Lang::Ar);

  const std::string code = create_clinic();
  // The probe gives a language only while the wizard is due; from creation on it gives none.
  EXPECT_EQ(bootstrap_setup_language(*app_), std::nullopt);  // the sheet comes next, not the wizard
  auto pending = call("bootstrap").value.value();
  EXPECT_EQ(pending.at("setupState"), "recoveryPending");
  // isIssuer is false while the sheet is pending and turns true once it is confirmed.
  EXPECT_EQ(pending.at("isIssuer"), false);
  EXPECT_EQ(pending.at("orgNameEn"), "Nile Dental");
  EXPECT_EQ(pending.at("deviceName"), "Front desk");
  EXPECT_EQ(pending.at("language"), "en");
  EXPECT_EQ(pending.at("session").at("user").at("username"), "sara");
  ASSERT_EQ(call("recovery_confirm", {{"groupIndex", 0}, {"typed", code.substr(0, 4)}}).value, Json(nullptr));
  auto complete = call("bootstrap").value.value();
  EXPECT_EQ(complete.at("setupState"), "complete");
  EXPECT_EQ(complete.at("isIssuer"), true);
  EXPECT_EQ(complete.at("session").at("locked"), false);
  clock_.advance(15min + 1ns);
  // A locked session is still reported, with locked set to true, while the gated probe below is
  // refused.
  EXPECT_EQ(call("bootstrap").value->at("session").at("locked"), true);
  EXPECT_EQ(call("test_gated_probe").code, "locked");
}

// Calls bootstrap_info directly and compares the key list before and after the clinic is made,
// then the whole text for a state without an open store.
TEST_F(SetupCommandsTest, BootstrapKeepsItsKeysInOrderInEveryState) {
  const std::vector<std::string> keys = {"appVersion", "schemaVersion", "startup",   "setupState", "deviceId",
                                         "deviceName", "isIssuer",      "orgId",     "orgNameAr",  "orgNameEn",
                                         "language",   "digits",        "timezone",  "session",    "joinPending",
                                         "joinPendingFile", "windowReopened"};
  // Plain nlohmann::json sorts its keys, so their order can be seen only on the ordered_json that
  // bootstrap_info returns.
  auto keys_of = [](const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
  };
  auto open = bootstrap_info(*state_, "1.2.3");
  ASSERT_TRUE(open);
  EXPECT_EQ(keys_of(*open), keys);
  create_clinic();
  EXPECT_EQ(keys_of(*bootstrap_info(*state_, "1.2.3")), keys);

  // This second state uses the same folder but opens no store. Though a clinic was created there
  // above, the answer has schemaVersion 0, null ids and setupState "needsSetup"; the startup entry
  // is what tells this apart from a new device.
  AppState closed(folder_.data(), kTestVersion, clock_.clocks());
  set_keystore_state(closed, NeedsRecoveryCode{"keyUnreadable", true});
  auto answer = bootstrap_info(closed, "1.2.3");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump(),
            R"({"appVersion":"1.2.3","schemaVersion":0,"startup":{"kind":"needsRecoveryCode","reason":"keyUnreadable",)"
            R"("hasRecoveryFile":true},"setupState":"needsSetup","deviceId":null,"deviceName":null,"isIssuer":false,)"
            R"("orgId":null,"orgNameAr":null,"orgNameEn":null,"language":"ar","digits":"latn",)"
            R"("timezone":"Africa/Cairo","session":null,"joinPending":false,"joinPendingFile":false,"windowReopened":false})");
  // The failure text reaches the interface unchanged as the message.
  set_keystore_state(closed, KeystoreFailed{"migration_failed restored=true"});
  EXPECT_EQ(bootstrap_info(closed, "1.2.3")->at("startup").dump(),
            R"({"kind":"failed","message":"migration_failed restored=true"})");
}

// Only a JSON object whose done is the boolean false counts as pending. A bare false, the text
// "false", a missing done and an object wrapped in an array all count as no unfinished join.
TEST_F(SetupCommandsTest, AnUnfinishedJoinIsOnlyAnObjectWhoseDoneIsFalse) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"done":false,"at":5})", true},  {R"({"done":false})", true},   {R"({"done":true,"at":5})", false},
      {"false", false},                    {R"({"at":5})", false},        {R"({"done":"false"})", false},
      {R"([{"done":false}])", false},      {R"({"at":5,"done":false,"via":"file"})", true},
  };
  // A store without the row has no unfinished join either.
  EXPECT_FALSE(load_join_state(*db_));
  for (const auto& [value, pending] : cases) {
    SCOPED_TRACE(value);
    {
      auto w = db_->lock_writer();
      // OR REPLACE lets every case reuse the one key, so each value overwrites the one before.
      auto st = w->prepare("INSERT OR REPLACE INTO app_kv (key, value) VALUES ('join.state', ?1)");
      ASSERT_TRUE(st && st->bind_text(1, value) && st->run());
    }
    EXPECT_EQ(load_join_state(*db_), pending);
    EXPECT_EQ(call("bootstrap").value->at("joinPending"), pending);
    // The expectation is read from the case's own text: only the last one contains "via":"file",
    // and it is pending as well.
    EXPECT_EQ(call("bootstrap").value->at("joinPendingFile"), value.find("\"via\":\"file\"") != std::string::npos);
  }
}

// The language is set in three situations: with no session, with the owner signed in and with the
// session locked. The device's value changes each time, the user's own only when signed in and
// unlocked.
TEST_F(SetupCommandsTest, TheLanguageGoesToTheDeviceAndToTheSignedInUser) {
  EXPECT_EQ(call("set_ui_language", {{"lang", "fr"}}).code, "bridge");
  EXPECT_EQ(call("set_ui_language", Json::object()).code, "bridge");
  // The language may also come as an object with its name as the key and null as the value,
  // {"en":null}.
  EXPECT_EQ(call("set_ui_language", {{"lang", {{"en", nullptr}}}}).value, Json(nullptr));
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'ui.language'"), R"("en")");

  const std::string code = create_clinic();
  ASSERT_TRUE(call("recovery_confirm", {{"groupIndex", 0}, {"typed", code.substr(0, 4)}}).value);
  // Setup has finished and the owner is unlocked, so the users row changes too, with an audit row
  // whose source is ui.
  EXPECT_EQ(call("set_ui_language", {{"lang", "en"}}).value, Json(nullptr));
  EXPECT_EQ(q("SELECT preferred_language FROM users"), "en");
  EXPECT_EQ(q("SELECT source FROM audit_log WHERE tbl = 'users' AND field = 'preferred_language' "
              "ORDER BY created_at DESC LIMIT 1"),
            "ui");
  EXPECT_EQ(call("bootstrap").value->at("session").at("user").at("preferredLanguage"), "en");

  ASSERT_TRUE(call("auth_lock").value);
  // Behind the lock only the device changes: ui.language becomes "ar" while the user keeps "en".
  EXPECT_EQ(call("set_ui_language", {{"lang", "ar"}}).value, Json(nullptr));
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'ui.language'"), R"("ar")");
  EXPECT_EQ(q("SELECT preferred_language FROM users"), "en");
  EXPECT_EQ(call("bootstrap").value->at("session").at("locked"), true);
}

// The reset and the sign-in share one count of failures, so wrong recovery codes also hold up
// auth_login. A reset that succeeds signs the owner in and replaces the PIN.
TEST_F(SetupCommandsTest, OwnerResetIsThrottledWithSignInAndSignsTheOwnerIn) {
  const std::string code = create_clinic();
  ASSERT_TRUE(call("recovery_skip").value);
  ASSERT_TRUE(call("auth_logout").value);
  auto reset = [&](const std::string& username, const std::string& typed, const std::string& pin) {
    return call("auth_reset_owner_secret",
                {{"username", username}, {"recoveryCode", typed}, {"kind", "pin"}, {"secret", pin}});
  };
  std::string wrong = code;
  // Whatever the first character is, it changes: A becomes B and anything else becomes A. The
  // length and the dashes stay as they were.
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(reset("nobody", code, "1357").code, "not_an_owner");  // not counted
  EXPECT_EQ(reset("sara", code, "13").code, "invalid_pin");      // not counted
  EXPECT_EQ(call("auth_reset_owner_secret", {{"username", "sara"}, {"recoveryCode", code}, {"kind", "code"},
                                             {"secret", "1357"}})
                .code,
            "bridge");
  // Five wrong codes use up the allowance. The refusals above did not count, or the limit would
  // have been reached within this loop.
  for (int i = 0; i < 5; ++i) {
    clock_.advance(1s);
    EXPECT_EQ(reset("sara", wrong, "1357").code, "recovery_mismatch") << i;
  }
  // 29 seconds after the fifth failure the right code is still refused, and so is the right PIN at
  // sign-in.
  clock_.advance(29s);
  EXPECT_EQ(reset("sara", code, "1357").code, "too_many_attempts");
  EXPECT_EQ(call("auth_login", {{"username", "sara"}, {"secret", "2580"}}).code, "too_many_attempts");
  // This completes 30 seconds since the fifth failure. The two tries refused meanwhile did not
  // lengthen the wait, as the next reset passes.
  clock_.advance(1s);
  std::string typed = code;
  // Dashes become blanks and letters are lowered; with the username " SARA " this shows that both
  // are normalised before they are compared.
  for (char& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto done = reset(" SARA ", typed, "1357");
  ASSERT_TRUE(done.value) << done.code;
  EXPECT_EQ(done.value->at("locked"), false);
  EXPECT_EQ(done.value->at("user").at("username"), "sara");
  EXPECT_EQ(call("test_gated_probe").value, Json("through"));
  // The old PIN stops working with the reset, and only the new one signs in.
  EXPECT_EQ(call("auth_login", {{"username", "sara"}, {"secret", "2580"}}).code, "bad_credentials");
  EXPECT_TRUE(call("auth_login", {{"username", "sara"}, {"secret", "1357"}}).value);
}

TEST_F(SetupCommandsTest, VaultRecoveryIsRefusedWhileTheStoreIsOpen) {
  create_clinic();
  // The code is still stored because the sheet is not confirmed yet, so the refusal below comes
  // with the right code. A missing code is answered with bridge.
  auto code = q("SELECT recovery_code FROM org_keys");
  EXPECT_EQ(call("vault_recover", {{"code", code}}).code, "forbidden");
  EXPECT_EQ(call("vault_recover", Json::object()).code, "bridge");
}

// On the key-failure screen a backup damaged by one bit, opened with the
// right code, is damaged and never a wrong code: it does not count against
// the sign-in throttle, so the sound backup opens right after. A wrong code
// still counts.
TEST_F(SetupCommandsTest, ADamagedBackupOpenedWithTheRightCodeLeavesTheThrottleAlone) {
  const std::string code = create_clinic();
  // The restore command is given paths relative to the data folder, so the files are placed under
  // backups/auto there.
  const fs::path folder = folder_.data() / "backups" / "auto";
  fs::create_directories(folder);
  const fs::path sound = folder / "sound.qlbak";
  {
    // db_key is read under its mutex, and the block releases it before any command runs.
    std::lock_guard lock(state_->db_key_mutex);
    ASSERT_TRUE(state_->db_key);
    auto written = vx::db::write_backup_file(*db_, std::span<const std::uint8_t, 32>(state_->db_key->data(), 32),
                                             state_->blobs_dir, sound, kTestVersion);
    ASSERT_TRUE(written) << vx::db::db_error_display(written.error());
  }
  const std::string bytes = read_file(sound);
  auto fd = vx::db::open_backup_file(sound);
  ASSERT_TRUE(fd);
  auto head = vx::db::read_backup_header(fd->get());
  ASSERT_TRUE(head);
  // One place near the end of the file, one behind the header's data_start and one inside the
  // header. The last offset skips the nine characters of "orgId":" and lands on the first
  // character of the id.
  const struct {
    const char* file;
    std::size_t at;
  } damaged[] = {
      {"manifest.qlbak", bytes.size() - 40},
      {"record.qlbak", head->data_start + 60},
      {"header.qlbak", bytes.find("\"orgId\":\"") + 9},
  };
  for (const auto& d : damaged) {
    std::string flipped = bytes;
    // Flipping the lowest bit turns a '0' into a '1', for instance, so the damaged header still
    // reads as well-formed text.
    flipped[d.at] = static_cast<char>(flipped[d.at] ^ 0x01);
    write_file(folder / d.file, flipped);
  }
  // The state is set by hand because this test's store opened normally.
  set_keystore_state(*state_, NeedsRecoveryCode{"keyUnreadable", false});
  auto restore = [&](const std::string& file, const std::string& typed) {
    clock_.advance(1s);
    return call("vault_restore_backup", {{"file", "backups/auto/" + file}, {"code", typed}});
  };
  // Twice each: more than the throttle lets through, were they counted.
  for (int round = 0; round < 2; ++round) {
    for (const auto& d : damaged) EXPECT_EQ(restore(d.file, code).code, "backup_corrupt") << d.file << " " << round;
  }
  std::string wrong = code;
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  // The file is damaged too, but with a wrong code the answer is backup_wrong_code, and five of
  // these reach the limit.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(restore("manifest.qlbak", wrong).code, "backup_wrong_code") << i;
  EXPECT_EQ(restore("sound.qlbak", code).code, "too_many_attempts");
  // restore adds a second of its own, so the sound file is tried 32 seconds after the last wrong
  // code, past the 30 second wait.
  clock_.advance(30s);
  const auto staged = restore("sound.qlbak", code);
  ASSERT_TRUE(staged.value) << staged.code;
  // The command only stages the backup and asks for a restart.
  EXPECT_EQ(*staged.value, Json({{"restart", true}}));
}

// Starts from an empty checklist, then adds rows that count next to rows that must not, and reads
// the totals again.
TEST_F(SetupCommandsTest, TheChecklistCountsOnlyWhatIsLiveActiveAndPriced) {
  // Without a session the answer is not_authenticated even though no clinic exists, so the session
  // is checked before the setup stage.
  EXPECT_EQ(call("onboarding_status").code, "not_authenticated");
  const std::string code = create_clinic();
  EXPECT_EQ(call("onboarding_status").code, "setup_required");
  // Group 5 is the last and starts at 25, so the rest of the text is the whole group.
  ASSERT_TRUE(call("recovery_confirm", {{"groupIndex", 5}, {"typed", code.substr(25)}}).value);
  auto first = call("onboarding_status");
  ASSERT_TRUE(first.value) << first.code;
  EXPECT_EQ(first.value->dump(),
            R"({"status":{"backupFolderSet":false,"chairs":0,"dismissed":false,"doctors":0,"pricedProcedures":0,)"
            R"("testPagePrinted":false}})");

  const std::string owner = vx::db::list_users(*db_).value().front().id;
  auto insert = [&](const char* table, vx::db::ColumnValues columns, bool deleted = false) {
    const std::string id = vx::core::new_uuid7_text();
    auto r = vx::db::with_write_tx(*db_, vx::db::Actor{owner, vx::db::WriteSource::Ui}, [&](vx::db::WriteTx& tx) {
      auto in = vx::db::insert_row(tx, table, id, columns);
      // Returns the insert's result when it failed or when the row is to stay; otherwise the row
      // is deleted in the same transaction.
      if (!in || !deleted) return in;
      return vx::db::soft_delete_row(tx, table, id);
    });
    ASSERT_TRUE(r) << table << ": " << vx::db::db_error_display(r.error());
  };
  using V = vx::db::SqlValue;
  // Of three doctors the second is inactive and the third deleted, which leaves one to count.
  insert("doctors", {{"name_en", V{std::string("Dr A")}}});
  insert("doctors", {{"name_en", V{std::string("Dr B")}}, {"active", V{std::int64_t{0}}}});
  insert("doctors", {{"name_en", V{std::string("Dr C")}}}, true);
  // A price of 0 does not make a procedure priced, so only the first of these two counts.
  insert("procedures_catalog", {{"name_en", V{std::string("Scaling")}}, {"default_price_pt", V{std::int64_t{50000}}}});
  insert("procedures_catalog", {{"name_en", V{std::string("Check")}}, {"default_price_pt", V{std::int64_t{0}}}});
  const vx::db::ColumnValues print = {{"language", V{std::string("en")}}, {"paper", V{std::string("a4")}},
                                      {"output", V{std::string("pdf")}}};
  auto with_kind = [&](const char* kind) {
    auto c = print;
    c.emplace_back("doc_kind", V{std::string(kind)});
    return c;
  };
  // An invoice in the print log does not tick the test page; the row of kind "test" further down
  // does.
  insert("print_log", with_kind("invoice"));
  {
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec(R"(INSERT INTO app_kv (key, value) VALUES ('backup.config', '{"enabled":true,"folder":"/media/usb",)"
                        R"("mode":"time","timeMin":1260,"keepDaily":7,"keepWeekly":4}'), ('onboarding.dismissed', '"true"'))"));
  }
  auto second = call("onboarding_status").value.value().at("status");
  EXPECT_EQ(second.at("doctors"), 1);
  EXPECT_EQ(second.at("chairs"), 0);
  EXPECT_EQ(second.at("pricedProcedures"), 1);
  EXPECT_EQ(second.at("backupFolderSet"), true);
  EXPECT_EQ(second.at("testPagePrinted"), false);
  EXPECT_EQ(second.at("dismissed"), false);  // a JSON text, not a boolean

  insert("print_log", with_kind("test"));
  EXPECT_EQ(call("onboarding_status").value->at("status").at("testPagePrinted"), true);

  // The text "yes" is not a boolean and is refused before anything is stored.
  EXPECT_EQ(call("onboarding_set_dismissed", {{"dismissed", "yes"}}).code, "bridge");
  EXPECT_EQ(call("onboarding_set_dismissed", {{"dismissed", true}}).value, Json(nullptr));
  EXPECT_EQ(call("onboarding_status").value->at("status").at("dismissed"), true);
  // Undoing the dismissal stores false and keeps the row.
  EXPECT_EQ(call("onboarding_set_dismissed", {{"dismissed", false}}).value, Json(nullptr));
  EXPECT_EQ(q("SELECT value FROM app_kv WHERE key = 'onboarding.dismissed'"), "false");
}

}  // namespace
}  // namespace vx::app
