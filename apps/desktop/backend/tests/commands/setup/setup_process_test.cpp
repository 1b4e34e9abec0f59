// First-run setup and what follows it, through the real program over its
// loopback transport: setup and the recovery sheet to a finished clinic with
// no secret left in the clear under the data folder, the sheet saved through
// the scripted dialog, the sign-in throttle under a burst, the key file of
// another computer opened with the recovery code.

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <sstream>

#include <nlohmann/json.hpp>

#include "data_fixture.hpp"
#include "running_program.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/db/store/recovery_file.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Used both as the owner's secret and as the bytes searched for in the data folder, so it must be
// a string that does not turn up there by chance.
constexpr const char* kPin = "86420975";
// Holds the characters that HTML must escape and a file name should not carry. The expected sheet
// text and proposed file names below are derived from it, so they change together.
constexpr const char* kEnglishName = R"(Dr. Sam's <Smile> & "Co")";

Json clinic_input() { return clinic_setup_input("عيادة <النور>", kEnglishName, kPin); }

// Every file under `folder` whose bytes hold `needle`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& needle) {
  // A folder that cannot be opened gives an empty list, the same as a folder without a match, so a
  // caller that expects nothing must first show that the search finds something. It sees plain
  // contiguous bytes only, not encoded or split text.
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file(ec) && read_file(it->path()).find(needle) != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

// The bootstrap answer's members, in the order they came over the wire.
std::vector<std::string> member_order(const std::string& text) {
  // The ordered type is needed because the plain Json type sorts its keys. Text that does not
  // parse gives a discarded value, not an exception, so it ends as an empty list and a failed
  // comparison.
  std::vector<std::string> keys;
  const auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!j.is_object()) return keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The same list is expected before setup, after it and while the store cannot be opened: the state
// changes the values, not the members or their order.
const std::vector<std::string> kBootstrapKeys = {
    "appVersion", "schemaVersion", "startup",  "setupState", "deviceId", "deviceName", "isIssuer",   "orgId",
    "orgNameAr",  "orgNameEn",     "language", "digits",     "timezone", "session",    "joinPending",
    "joinPendingFile", "windowReopened"};

std::string lower(std::string text) {
  // The cast matters: tolower is undefined for a negative char, which the bytes of Arabic text can
  // be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(SetupProcess, FromFirstRunToAFinishedClinicLeavingNoSecretInTheClear) {
  TempDir root;
  const fs::path data = root.path() / "Quillora";
  // The saved sheet shows the code in the clear, so it has to lie outside the data folder, or the
  // search at the end would find it.
  const fs::path outside = root.path() / "outside";
  fs::create_directories(outside);
  const fs::path dialogs = outside / "dialogs.json";
  const fs::path dialog_log = outside / "dialogs.log";
  // One entry answers one dialog, in order: the first save gets a path without an extension, the
  // second gets null, which stands for a cancelled dialog.
  write_file(dialogs, Json::array({(outside / "sheet").string(), nullptr}).dump());
  Running app(root.path(), {"QUILLORA_DIALOGS=" + dialogs.string(), "QUILLORA_DIALOGS_LOG=" + dialog_log.string()});
  ASSERT_TRUE(app.ready());

  auto fresh = app.post("bootstrap");
  EXPECT_EQ(fresh.body.at("setupState"), "needsSetup");
  EXPECT_EQ(member_order(fresh.text), kBootstrapKeys);
  EXPECT_EQ(fresh.body.at("appVersion"), kTestVersion);
  // The schema version other installations of the clinic compare against.
  EXPECT_EQ(fresh.body.at("schemaVersion"), 20);
  // A member written twice is refused as sent, before anything is made.
  std::string twice = Json{{"input", clinic_input()}}.dump();
  // Searching from index 1 skips the outer brace and finds the one that opens the input, so the
  // extra name becomes its first member. It is sent as text because a Json value could not hold
  // the key twice.
  twice.insert(twice.find("{", 1) + 1, "\"orgNameAr\":\"first\",");
  auto repeated = app.post_text("setup_create_org", twice);
  EXPECT_EQ(repeated.status, 400) << repeated.text;
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "needsSetup");
  auto session = app.post("setup_create_org", {{"input", clinic_input()}});
  ASSERT_EQ(session.status, 200) << session.text;
  EXPECT_EQ(session.body.at("autoLockMinutes"), 15);
  EXPECT_EQ(session.body.at("locked"), false);
  EXPECT_EQ(session.body.at("user").at("username"), "owner");
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "recoveryPending");
  // Between creating the clinic and settling the recovery code, ordinary commands are refused
  // although a session exists.
  auto ordinary = app.post("onboarding_status");
  EXPECT_EQ(ordinary.status, 422);
  EXPECT_EQ(ordinary.code(), "setup_required");

  auto sheet = app.post("recovery_sheet");
  ASSERT_EQ(sheet.status, 200) << sheet.text;
  const std::string code = sheet.body.at("recoveryCode");
  // Six groups of four characters and five dashes make 29, so group n, counted from 0, starts at
  // offset 5 * n.
  ASSERT_EQ(code.size(), 29u);

  auto saved = app.post("recovery_save", {{"title", "حفظ ورقة الاسترداد"}});
  ASSERT_EQ(saved.status, 200) << saved.text;
  // The scripted path had no extension; the program added it and answers with the path it really
  // wrote.
  EXPECT_EQ(saved.body, (outside / "sheet.html").string());
  const std::string html = read_file(outside / "sheet.html");
  EXPECT_NE(html.find("Dr. Sam's &lt;Smile&gt; &amp; &quot;Co&quot;"), std::string::npos);
  EXPECT_NE(html.find("عيادة &lt;النور&gt;"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"code\">" + code + "</div>"), std::string::npos);
  EXPECT_NE(html.find("window.print()"), std::string::npos);
  // The log holds one request per line; the first line belongs to the first save.
  const Json request = Json::parse(read_file(dialog_log).substr(0, read_file(dialog_log).find('\n')));
  EXPECT_EQ(request.at("title"), "حفظ ورقة الاسترداد");
  // Every character that is not a letter or digit became one dash, without merging neighbours: the
  // five characters from the closing angle bracket to the opening quote give five dashes before
  // Co.
  EXPECT_EQ(request.at("defaultName"), "Quillora-Recovery-Dr--Sam-s--Smile-----Co-.html");
  EXPECT_EQ(request.at("filters"), Json::parse(R"([{"name":"صفحة HTML","extensions":["html"]}])"));
  auto cancelled = app.post("recovery_save");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, nullptr);
  // Neither a saved nor a cancelled sheet finishes the setup; that takes the confirmation below.
  EXPECT_EQ(app.post("bootstrap").body.at("setupState"), "recoveryPending");

  // Offset 15 is group 3, the fourth one. Sent with index 2 it must fail, which shows that the
  // index counts and not just that the text occurs in the code.
  const std::string group = code.substr(15, 4);
  auto wrong = app.post("recovery_confirm", {{"groupIndex", 2}, {"typed", group}});
  EXPECT_EQ(wrong.status, 422);
  EXPECT_EQ(wrong.code(), "recovery_mismatch");
  // Typed on an Arabic keyboard: its digits are the Eastern Arabic ones.
  std::string arabic_typed;
  for (const char c : lower(group)) {
    // The Eastern Arabic digits are U+0660 to U+0669, in UTF-8 the byte D9 followed by A0 to A9. A
    // typed 7 thus becomes D9 A7. Letters stay as they are, in lower case.
    if (c >= '0' && c <= '9') arabic_typed += std::string{'\xd9', static_cast<char>(0xa0 + (c - '0'))};
    else arabic_typed.push_back(c);
  }
  auto right = app.post("recovery_confirm", {{"groupIndex", 3}, {"typed", arabic_typed}});
  EXPECT_EQ(right.status, 200) << right.text;
  auto complete = app.post("bootstrap");
  EXPECT_EQ(complete.body.at("setupState"), "complete");
  EXPECT_EQ(member_order(complete.text), kBootstrapKeys);
  // Compared as raw text because the parsed body no longer shows the order of the nested members.
  EXPECT_NE(complete.text.find(R"("session":{"user":{"id":)"), std::string::npos) << complete.text;
  EXPECT_NE(complete.text.find(R"("locked":false,"autoLockMinutes":15},"joinPending":false,"joinPendingFile":false,"windowReopened":false})"), std::string::npos);
  // Once confirmed, the code cannot be shown again, while the ordinary command refused earlier now
  // works.
  EXPECT_EQ(app.post("recovery_sheet").code(), "forbidden");
  EXPECT_EQ(app.post("onboarding_status").status, 200);
  // The first computer's row names the version it runs, as a joining one's does.
  auto issuer = app.post("issuer_overview");
  ASSERT_EQ(issuer.status, 200) << issuer.text;
  EXPECT_EQ(issuer.body.at("devices").at(0).at("appVersion"), kTestVersion);

  // The program is stopped first, so that the search also covers what it writes while closing.
  ASSERT_EQ(app.stop(), 0);
  ASSERT_FALSE(files_holding(data, "app start").empty());  // the search does read the folder
  const std::string bare = vx::core::normalize_recovery_code(code);
  // The code is looked for as shown, normalized and in lower case, since a leak could have any of
  // these forms.
  for (const std::string& secret : {std::string(kPin), code, bare, lower(code)}) {
    EXPECT_EQ(files_holding(data, secret), std::vector<std::string>{}) << secret;
  }
}

// A code made later (the security card's new one) is saved as its own sheet,
// in a dialog with the interface's title and proposed name; what is not a
// recovery code is refused before any dialog opens.
TEST(SetupProcess, ALaterCodeIsSavedAsItsOwnSheet) {
  TempDir root;
  const fs::path outside = root.path() / "outside";
  fs::create_directories(outside);
  const fs::path dialogs = outside / "dialogs.json";
  const fs::path dialog_log = outside / "dialogs.log";
  // Three of the four answers are used: one save and two cancelled dialogs. The refused codes must
  // not take any, or the first good save would not get the path.
  write_file(dialogs, Json::array({(outside / "new-code").string(), nullptr, nullptr, nullptr}).dump());
  Running app(root.path(), {"QUILLORA_DIALOGS=" + dialogs.string(), "QUILLORA_DIALOGS_LOG=" + dialog_log.string()});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_input()}}).status, 200);
  // Skipping the confirmation also ends the pending state, so the later commands are accepted.
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  const auto save = [&app](const std::string& code, const std::string& file_name) {
    return app.post("recovery_code_save", {{"code", code}, {"title", "حفظ رمز الاسترداد"}, {"fileName", file_name}});
  };

  // The first code lacks a group. The second has the full length and differs from the accepted one
  // below in its last character alone, so length is not the only thing checked.
  for (const char* bad : {"K7Q2-M9XD-3FHT-0PZA-W4NB", "K7Q2-M9XD-3FHT-0PZA-W4NB-1CRU", ""}) {
    auto refused = save(bad, "رمز الاسترداد");
    EXPECT_EQ(refused.status, 400) << bad << " " << refused.text;
  }
  EXPECT_FALSE(fs::exists(dialog_log));
  // Leading space, lower case and spaces in place of dashes are all accepted; the sheet must still
  // show the code in its usual grouping and capitals.
  auto saved = save(" k7q2 m9xd-3fht-0pza-w4nb-1crv", "رمز استرداد Quillora - عيادة النور");
  ASSERT_EQ(saved.status, 200) << saved.text;
  EXPECT_EQ(saved.body, (outside / "new-code.html").string());
  const std::string html = read_file(outside / "new-code.html");
  EXPECT_NE(html.find("<div class=\"code\">K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV</div>"), std::string::npos);
  EXPECT_NE(html.find("عيادة &lt;النور&gt;"), std::string::npos);
  // A name that is no file name is made one; a blank one gives the English name.
  for (const char* given : {"عيادة 1/2: \"أ\"", "  "}) {
    auto cancelled = save("K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV", given);
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_EQ(cancelled.body, nullptr);
  }
  // The whole log is compared, so a dialog opened for a refused code would show up as an extra
  // entry.
  std::vector<std::pair<Json, Json>> asked;
  std::istringstream lines(read_file(dialog_log));
  for (std::string line; std::getline(lines, line);) {
    const Json request = Json::parse(line);
    asked.emplace_back(request.at("title"), request.at("defaultName"));
  }
  EXPECT_EQ(asked, (std::vector<std::pair<Json, Json>>{
                       {"حفظ رمز الاسترداد", "رمز استرداد Quillora - عيادة النور.html"},
                       {"حفظ رمز الاسترداد", "عيادة 1_2_ _أ_.html"},
                       {"حفظ رمز الاسترداد", "Quillora-Recovery-Dr--Sam-s--Smile-----Co-.html"},
                   }));
  ASSERT_EQ(app.stop(), 0);
  EXPECT_EQ(files_holding(root.path() / "Quillora", "K7Q2-M9XD-3FHT-0PZA-W4NB-1CRV"), std::vector<std::string>{});
}

TEST(SetupProcess, TheEventStreamTellsWhichTablesTheSetupWrote) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  // The stream has to be open before the setup call, or its writes would go by unheard.
  auto events = app.events();
  ASSERT_TRUE(events->open());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_input()}}).status, 200);
  const std::vector<std::string> changed = events->data_changed();
  ASSERT_FALSE(changed.empty());
  // The quotes are part of the search, so a table whose name merely contains users does not match.
  EXPECT_TRUE(std::ranges::any_of(changed, [](const std::string& t) { return t.find("\"users\"") != std::string::npos; }))
      << ::testing::PrintToString(changed);
  // A refused call writes nothing and says nothing.
  EXPECT_EQ(app.post("setup_create_org", {{"input", clinic_input()}}).status, 422);
  // The earlier call already took the setup's events, so anything returned here would come from
  // the refused call.
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{});
}

TEST(SetupProcess, ABurstOfWrongPinsMeetsTheThrottle) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_input()}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);
  ASSERT_EQ(app.post("auth_logout").status, 200);

  std::vector<std::future<std::string>> attempts;
  for (int i = 0; i < 20; ++i) {
    // The async policy gives each attempt its own thread, so the requests overlap. The secrets run
    // from 11111000 to 11111019 and none is the real PIN. The futures are declared after the
    // program and wait when destroyed, so it outlives the threads that use it.
    attempts.push_back(std::async(std::launch::async, [&app, i] {
      const Answer a = app.post("auth_login", {{"username", "owner"}, {"secret", "1111" + std::to_string(1000 + i)}});
      // An answer without an error code is turned into its status and text, so that an unexpected
      // one can be read in the failure message.
      return a.code().empty() ? "status " + std::to_string(a.status) + " " + a.text : a.code();
    }));
  }
  int bad = 0, throttled = 0;
  std::string others;
  for (auto& a : attempts) {
    const std::string c = a.get();
    bad += c == "bad_credentials";
    throttled += c == "too_many_attempts";
    if (c != "bad_credentials" && c != "too_many_attempts") others += "[" + c + "]";
  }
  // How many attempts get through depends on timing, hence a range: at least one is judged, at
  // most five, and the rest must be throttled.
  EXPECT_GE(bad, 1);
  EXPECT_LE(bad, 5);
  EXPECT_EQ(bad + throttled, 20) << others;
  // Even the right PIN is turned away now: the throttle answers before the secret counts.
  EXPECT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).code(), "too_many_attempts");
}

TEST(SetupProcess, AnotherComputersKeyFileOrNoneIsOpenedWithTheRecoveryCode) {
  TempDir root;
  const fs::path data = root.path() / "Quillora";
  // Pointing the program at a different machine key makes the same data folder look as if it had
  // been carried to another computer.
  const std::string other_key = "QUILLORA_MACHINE_KEY=" + (root.path() / "other.key").string();
  std::string code;
  {
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_input()}}).status, 200);
    // The code is read but not confirmed, so the setup is still pending when the store is opened
    // again further down.
    code = app.post("recovery_sheet").body.at("recoveryCode");
  }
  // Kept to show later that the recovery set this key file aside unchanged and wrote a different
  // one. It is read after the block, when the first program is gone.
  const std::string sealed_here = read_file(data / "keys" / "db.key");
  {
    Running app(root.path(), {other_key});
    ASSERT_TRUE(app.ready());
    auto closed = app.post("bootstrap");
    EXPECT_EQ(member_order(closed.text), kBootstrapKeys);
    EXPECT_TRUE(closed.text.find(R"("startup":{"kind":"needsRecoveryCode","reason":"keyUnreadable","hasRecoveryFile":true})") !=
                std::string::npos)
        << closed.text;
    auto boot = closed.body;
    // While the store is closed the setup state reads as if there were no clinic, so the startup
    // member has to be looked at first.
    EXPECT_EQ(boot.at("setupState"), "needsSetup");
    EXPECT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).code(), "unavailable");
    std::string wrong = code;
    // Index 5 is the first character of the second group. Choosing B when it is already A makes
    // sure that the code really changes.
    wrong[5] = wrong[5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(app.post("vault_recover", {{"code", wrong}}).code(), "recovery_mismatch");
    std::string typed = lower(code);
    for (char& c : typed) c = c == '-' ? ' ' : c;
    auto opened = app.post("vault_recover", {{"code", typed}});
    EXPECT_EQ(opened.status, 200) << opened.text;
    boot = app.post("bootstrap").body;
    EXPECT_EQ(boot.at("startup"), Json({{"kind", "ready"}}));
    EXPECT_EQ(boot.at("setupState"), "recoveryPending");
    // Recovery is offered only while the store is closed; even the right code is refused once it
    // is open.
    EXPECT_EQ(app.post("vault_recover", {{"code", code}}).code(), "forbidden");
    EXPECT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).status, 200);
  }
  EXPECT_EQ(read_file(data / "keys" / "db.key.old"), sealed_here);
  EXPECT_NE(read_file(data / "keys" / "db.key"), sealed_here);
  {
    Running app(root.path(), {other_key});  // the key now opens on this computer
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("bootstrap").body.at("startup"), Json({{"kind", "ready"}}));
  }
  // Now there is no key file at all, which gives its own reason, and the code must be enough to
  // make a new one.
  fs::remove(data / "keys" / "db.key");
  {
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("bootstrap").body.at("startup"),
              Json({{"kind", "needsRecoveryCode"}, {"reason", "keyMissing"}, {"hasRecoveryFile", true}}));
    EXPECT_EQ(app.post("vault_recover", {{"code", code}}).status, 200);
    EXPECT_EQ(app.post("bootstrap").body.at("orgNameEn"), kEnglishName);
  }
  EXPECT_TRUE(fs::exists(data / "keys" / "db.key"));
  // A further start without a code shows that the new key file was kept on disk and not just used
  // by the run before.
  Running again(root.path(), {});
  ASSERT_TRUE(again.ready());
  EXPECT_EQ(again.post("bootstrap").body.at("startup"), Json({{"kind", "ready"}}));
}

// Without its recovery file the store the key no longer opens has one way
// back on this computer: a backup of its data folder, opened with the
// recovery code, replacing it at the next start. The store it replaces is
// kept aside.
TEST(SetupProcess, AStoreTheKeyNoLongerOpensIsReplacedByABackupOfItsDataFolder) {
  TempDir root;
  const fs::path data = root.path() / "Quillora";
  const std::string other_key = "QUILLORA_MACHINE_KEY=" + (root.path() / "other.key").string();
  // A marker written after the backup is taken: if the patient is still there at the end, the
  // store was not replaced.
  const Json after_the_backup = {{"nameEn", "After The Backup"}, {"phones", Json::array()}};
  std::string code;
  {
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_input()}}).status, 200);
    code = app.post("recovery_sheet").body.at("recoveryCode");
    // Needed before the backup and the patient, as ordinary commands are refused while the
    // recovery is pending.
    ASSERT_EQ(app.post("recovery_skip").status, 200);
    ASSERT_EQ(app.post("vault_backups").code(), "forbidden");
    const auto backup = app.post("backup_run_now");
    ASSERT_EQ(backup.status, 200) << backup.text;
    ASSERT_EQ(app.post("patients_create", {{"input", after_the_backup}}).status, 200);
  }
  // Without this file the code alone can no longer open the store, which leaves the backup as the
  // way back.
  fs::remove(vx::db::recovery_file_path(data));
  std::string file;
  {
    Running app(root.path(), {other_key});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("bootstrap").body.at("startup"),
              Json({{"kind", "needsRecoveryCode"}, {"reason", "keyUnreadable"}, {"hasRecoveryFile", false}}));
    const auto listed = app.post("vault_backups");
    ASSERT_EQ(listed.status, 200) << listed.text;
    ASSERT_EQ(listed.body.size(), 1u) << listed.text;
    // The name comes relative to the data folder, with forward slashes, and goes back in this same
    // form to choose the backup.
    file = listed.body[0].at("file");
    EXPECT_TRUE(file.starts_with("backups/auto/") && file.ends_with(".qlbak")) << file;
    EXPECT_GT(listed.body[0].at("sizeBytes").get<std::int64_t>(), 0);
    std::string wrong = code;
    wrong[5] = wrong[5] == 'A' ? 'B' : 'A';
    // One row per rule, with the answer it must give. The second name starts with the right folder
    // but resolves to keys/db.key, so checking the prefix would not be enough.
    const struct {
      const char* name;
      std::string file;
      std::string code;
      const char* answer;
    } refused[] = {
        {"a file the list does not give", "keys/db.key", code, "backup_none_chosen"},
        {"a name climbing out", "backups/auto/../../keys/db.key", code, "backup_none_chosen"},
        {"no code", file, " ", "backup_needs_code"},
        {"a wrong code", file, wrong, "backup_wrong_code"},
    };
    for (const auto& r : refused) {
      EXPECT_EQ(app.post("vault_restore_backup", {{"file", r.file}, {"code", r.code}}).code(), r.answer) << r.name;
    }
    EXPECT_FALSE(fs::exists(data / "restore-pending")) << "a refused restore staged something";
    // This call only stages the backup and asks for a restart; the store is replaced when the
    // program starts next.
    const auto staged = app.post("vault_restore_backup", {{"file", file}, {"code", code}});
    ASSERT_EQ(staged.status, 200) << staged.text;
    EXPECT_EQ(staged.body, Json({{"restart", true}}));
  }
  {
    // Started with the same other machine key and no code, so the restored store must already open
    // on this computer.
    Running app(root.path(), {other_key});
    ASSERT_TRUE(app.ready());
    const auto boot = app.post("bootstrap").body;
    EXPECT_EQ(boot.at("startup"), Json({{"kind", "ready"}}));
    EXPECT_EQ(boot.at("orgNameEn"), kEnglishName);
    ASSERT_EQ(app.post("auth_login", {{"username", "owner"}, {"secret", kPin}}).status, 200);
    // An empty query with no hits means that the patient added after the backup is gone.
    EXPECT_EQ(app.post("patients_search", {{"query", ""}}).body.at("items").size(), 0u) << "not the backup's data";
    EXPECT_EQ(app.post("vault_restore_backup", {{"file", file}, {"code", code}}).code(), "forbidden");
  }
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(data / "backups")) {
    // The database file is checked too, so that an empty folder with the right name does not count
    // as a kept store.
    if (entry.path().filename().string().starts_with("pre-restore-") && fs::exists(entry.path() / "dental.db")) {
      kept.push_back(entry.path().filename().string());
    }
  }
  EXPECT_EQ(kept.size(), 1u) << "the store that did not open is not kept aside";
}

}  // namespace
}  // namespace vx::app
