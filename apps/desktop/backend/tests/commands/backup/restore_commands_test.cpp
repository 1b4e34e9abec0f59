// The restore commands in this process: the pick and its gate, opening a
// backup of this clinic or of another installation, the typed confirmation of
// a replace, the staged folder it leaves, and the merge's answer and events.

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "backup_fixture.hpp"
#include "commands/backup/backup_group.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/backup/merge_restore.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/backup/restore_inspection.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Registers the backup and restore commands together, because the tests here save a backup through
// the first group and then open it with the second, against one database, session and event queue.
class RestoreCommands : public BackupFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> out = backup_commands();
    for (const CommandEntry& e : restore_commands()) out.push_back(e);
    return out;
  }

  // Builds the text a user would type on another computer: the fixed prefix followed by the clinic
  // key in standard Base64. It reads the open database, so call it while the device still belongs
  // to its clinic.
  std::string escrow_code() {
    auto keys = vx::db::read_org_keys(*db_);
    EXPECT_TRUE(keys);
    return std::string(vx::db::ESCROW_CODE_PREFIX) +
           vx::core::base64_encode_with_alphabet(keys->odk.span(), vx::core::Base64Alphabet::Standard, true);
  }

  // Adds a second user through the same validation and write transaction as real data, with the
  // owner as the actor. The replace test signs in as this user to get past the session check and
  // be stopped by the owner check.
  vx::db::User add_staff() {
    vx::db::NewUser nurse;
    nurse.username = "nurse";
    nurse.secret = "1111";
    auto checked = vx::db::validate_new_credentials(nurse);
    EXPECT_TRUE(checked);
    const std::string id = vx::core::new_uuid7_text();
    EXPECT_TRUE(vx::db::with_write_tx(*db_, vx::db::Actor{owner().id, vx::db::WriteSource::Ui},
                                      [&](vx::db::WriteTx& tx) { return vx::db::create_user(tx, id, *checked, false); }));
    return vx::db::user_get(*db_, id).value();
  }

  // The job-progress pairs of the restore since the last call.
  std::vector<std::pair<int, int>> restore_progress() {
    std::vector<std::pair<int, int>> out;
    // Waits up to 300 ms for an event while no pair has been collected, then takes only what is
    // already queued. Call it after the command has answered, and note that it also consumes and
    // drops events of other kinds.
    while (auto event = events_->next(std::chrono::milliseconds(out.empty() ? 300 : 0))) {
      if (event->name != "job-progress") continue;
      const Json p = Json::parse(event->data);
      if (p.at("job") == "restore") out.emplace_back(p.at("done").get<int>(), p.at("total").get<int>());
    }
    return out;
  }

  // Where an accepted replace leaves its files for the next start; a refused one must not create
  // it.
  fs::path pending() const { return folder_.data() / "restore-pending"; }
};

TEST_F(RestoreCommands, ThePickPassesTheGateBeforeTheDialogAndACancelKeepsIt) {
  const fs::path file = saved_backup();
  // The count is taken before the signed-out pick, so an unchanged count proves the refusal came
  // before a dialog was requested.
  const std::size_t shown = dialog_requests().size();
  clear_session_user(*state_);
  EXPECT_EQ(pick(file).code, "not_authenticated");
  EXPECT_EQ(dialog_requests().size(), shown);
  sign_in_as(owner());

  auto a = pick(file);
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  std::vector<std::string> keys;
  // Parsed again from the raw text because plain Json sorts its keys, and the order of the
  // answer's fields is checked here.
  const auto answer = nlohmann::ordered_json::parse(a.raw);
  for (const auto& [k, v] : answer.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"fileName", "needsCode", "info", "sameOrg", "freshInstall", "ownComputer"}));
  EXPECT_EQ(a.value->at("fileName"), "monday.qlbak");
  EXPECT_EQ(a.value->at("needsCode"), false);
  EXPECT_EQ(a.value->at("sameOrg"), true);
  EXPECT_EQ(a.value->at("freshInstall"), false);
  EXPECT_EQ(a.value->at("info").at("sizeBytes").get<std::uint64_t>(), fs::file_size(file));
  EXPECT_EQ(dialog_requests().back().at("title"), "Choose a backup file");

  // A null dialog answer stands for a cancel. The command succeeds with null instead of failing,
  // and the file picked earlier stays chosen, which the merge at the end of this test relies on.
  script_dialogs("[null]");
  auto cancelled = call("restore_pick", {{"title", "Choose a backup file"}});
  ASSERT_TRUE(cancelled.value);
  EXPECT_TRUE(cancelled.value->is_null());
  // A failed inspection keeps the pick too.
  fs::rename(file, folder_.root() / "moved.qlbak");
  // Inspecting reads the file at its picked path again, so moving it away makes this fail. Once it
  // is moved back, the merge works without a new pick.
  EXPECT_EQ(call("restore_inspect").code, "backup_unreadable");
  fs::rename(folder_.root() / "moved.qlbak", file);
  EXPECT_TRUE(call("restore_apply", {{"mode", "merge"}}).value);
}

TEST_F(RestoreCommands, AMergeOfAFreshBackupKeepsEverythingAndReportsItsProgress) {
  const fs::path file = saved_backup();
  ASSERT_TRUE(pick(file).value);
  // Opened directly through the library, so the expected row count comes from the backup's own
  // manifest and not from the command under test.
  auto opened = vx::db::read_backup_with_key_text(file, db_, std::nullopt);
  ASSERT_TRUE(opened);
  std::int64_t rows = 0;
  // The sum over all tables is what the merge must report as kept: counts of 3 and 4 would give 7.
  for (const auto& [t, n] : opened->manifest.counts) rows += n;
  (void)restore_progress();

  auto a = call("restore_apply", {{"mode", "merge"}, {"confirm", nullptr}});
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  // The nine characters are the opening brace, the quoted key and the colon, so this pins merge as
  // the first field of the raw answer.
  EXPECT_EQ(a.raw.substr(0, 9), R"({"merge":)");
  const Json& m = a.value->at("merge");
  // Every row of the backup is already here unchanged, so all count as kept. The per-table map is
  // then empty rather than filled with zeros.
  EXPECT_EQ(m, (Json{{"added", 0}, {"updated", 0}, {"kept", rows}, {"conflicts", 0}, {"blobsCopied", 0},
                     {"addedByTable", Json::object()}}));
  EXPECT_EQ(a.value->at("restart"), false);
  EXPECT_TRUE(a.value->at("safetyFile").is_null());

  const int total = static_cast<int>(vx::db::TABLES.size());
  const auto progress = restore_progress();
  // One pair at the start and one after each table. With 3 tables that is (0,3), (1,3), (2,3),
  // (3,3), so four pairs.
  ASSERT_EQ(progress.size(), static_cast<std::size_t>(total + 1));
  EXPECT_EQ(progress.front(), std::make_pair(0, total));
  EXPECT_EQ(progress[total - 1], std::make_pair(total - 1, total));
  EXPECT_EQ(progress.back(), std::make_pair(total, total));

  const auto audit = backup_audit();
  ASSERT_FALSE(audit.empty());
  // The audit detail is compared as exact text, so its keys must stay in alphabetical order. It
  // names the file without its folder.
  EXPECT_EQ(audit.back(), (std::vector<std::string>{"restore_backup", "merge",
                                                    R"({"added":0,"conflicts":0,"file":"monday.qlbak","kept":)" +
                                                        std::to_string(rows) + R"(,"updated":0})",
                                                    "ui", owner().id}));
  // A successful merge uses up the pick, so a repeat needs a new one.
  EXPECT_EQ(call("restore_apply", {{"mode", "merge"}}).code, "backup_none_chosen");
}

TEST_F(RestoreCommands, TwoMergesSentTogetherBothAnswer) {
  ASSERT_TRUE(pick(saved_backup()).value);
  CaughtReply first, second;
  const Json args = {{"mode", "merge"}};
  Invocation a{"restore_apply", args, Caller{}, first.reply(), args.dump()};
  Invocation b{"restore_apply", args, Caller{}, second.reply(), args.dump()};
  ASSERT_TRUE(dispatcher_->dispatch(a));
  // Sent without waiting for the first reply, so both commands can be under way before either has
  // used the pick.
  ASSERT_TRUE(dispatcher_->dispatch(b));
  const ReplyBody x = first.get();
  const ReplyBody y = second.get();
  // The one that ran second found the pick already used.
  const int merged = (x.kind == ReplyBody::Kind::Value) + (y.kind == ReplyBody::Kind::Value);
  // Both may succeed or only one, depending on timing; what must not happen is that neither does.
  EXPECT_GE(merged, 1) << x.body << " " << y.body;
  for (const ReplyBody& r : {x, y}) {
    if (r.kind == ReplyBody::Kind::Value) {
      EXPECT_TRUE(Json::parse(r.body).at("merge").is_object()) << r.body;
    } else {
      EXPECT_EQ(Json::parse(r.body).at("code"), "backup_none_chosen") << r.body;
    }
  }
}

TEST_F(RestoreCommands, AReplaceNeedsTheOwnerAndEitherClinicName) {
  // The device as the backup's snapshot holds it (saving it writes an audit row after).
  const std::string old_device = db_->device_id();
  const std::string old_hlc = q("SELECT hlc_last FROM local_device");
  // This is the next number to be handed out, so the last one used is one lower: a value of 42
  // means 41 was used. The check on sync_vv below depends on that.
  const std::int64_t old_seq = std::stoll(q("SELECT next_origin_seq FROM local_device"));
  const fs::path file = saved_backup();
  ASSERT_TRUE(pick(file).value);
  struct Case {
    Json confirm;
    std::string code;
  };
  const std::vector<Case> refused = {{Json(), "restore_confirm_mismatch"},
                                     {"", "restore_confirm_mismatch"},
                                     {"   ", "restore_confirm_mismatch"},
                                     {"Other Dental", "restore_confirm_mismatch"}};
  // A mismatch does not use up the pick, so the same one serves every case here and the accepted
  // replace further down.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.confirm.dump());
    EXPECT_EQ(call("restore_apply", {{"mode", "replace"}, {"confirm", c.confirm}}).code, c.code);
  }
  EXPECT_FALSE(fs::exists(pending()));
  const vx::db::User staff = add_staff();
  sign_in_as(staff);
  // The name is right this time, so the refusal can only come from who is signed in.
  EXPECT_EQ(call("restore_apply", {{"mode", "replace"}, {"confirm", "Nile Dental"}}).code, "owner_only");
  sign_in_as(owner());

  // Fixes the wall clock, since both the safety file's name and the note's time are built from it.
  clock_.set_wall_ms(1'760'000'000'000);
  // Outer blanks and letter case are ignored, so this matches Nile Dental.
  auto a = call("restore_apply", {{"mode", "replace"}, {"confirm", "  nILE dental \t"}});
  ASSERT_TRUE(a.value) << a.code << " " << a.message;
  EXPECT_EQ(a.value->at("restart"), true);
  EXPECT_TRUE(a.value->at("merge").is_null());
  const std::string safety = a.value->at("safetyFile").get<std::string>();
  EXPECT_EQ(safety, "safety-before-restore-1760000000000.qlbak");
  const fs::path safety_path = folder_.data() / "backups" / "safety" / safety;
  // The safety copy must open with this clinic's own keys, without a typed code.
  EXPECT_TRUE(vx::db::read_backup_with_key_text(safety_path, db_, std::nullopt));

  // Compared as a whole set, so a leftover temporary file would fail the test too.
  EXPECT_EQ(files_in(pending()), (std::set<std::string>{"db.key", "dental.db", "info.json"}));
  const Json note = Json::parse(vx::platform::read_file_text(pending() / "info.json", "note", 4096).value());
  EXPECT_EQ(note, (Json{{"at", 1'760'000'000'000}, {"file", "monday.qlbak"}, {"mode", "replace"},
                        {"safetyFile", safety}, {"user", "sara"}}));
  auto key = vx::db::read_db_key_file(pending() / "db.key");
  ASSERT_TRUE(key && std::holds_alternative<vx::db::KeyLoaded>(*key));
  // Opened with the key staged beside it, which shows that the two files belong together.
  auto staged = vx::db::open_keyed_database_file((pending() / "dental.db").string(),
                                                 std::get<vx::db::KeyLoaded>(*key).key.span());
  ASSERT_TRUE(staged);
  auto text = [&](const std::string& sql) {
    auto st = staged->prepare(sql);
    EXPECT_TRUE(st);
    EXPECT_TRUE(*st->step());
    return st->column_text(0);
  };
  EXPECT_EQ(text("SELECT count(*) FROM app_kv WHERE key LIKE 'backup.%'"), "0");
  const std::string id = text("SELECT device_id FROM local_device");
  EXPECT_NE(id, old_device);
  // In a UUID's text the version digit follows 8 digits, a dash, 4 digits and a dash, which puts
  // it at index 14. A 7 there shows a newly made id of the kind used elsewhere.
  EXPECT_EQ(id[14], '7');
  EXPECT_EQ(text("SELECT substr(hlc_last, 1, 16) FROM local_device"), old_hlc.substr(0, 16));
  // The old device lives on as an origin whose last known number is the last one it used, while
  // the staged copy goes on under its new id.
  EXPECT_EQ(text("SELECT max_seq FROM sync_vv WHERE origin_device = '" + old_device + "'"),
            std::to_string(old_seq - 1));
  EXPECT_EQ(call("restore_apply", {{"mode", "replace"}, {"confirm", "Nile Dental"}}).code, "backup_none_chosen");
}

TEST_F(RestoreCommands, AFreshInstallationOpensAnotherClinicsBackupWithItsCode) {
  const fs::path file = saved_backup();
  const std::string code = escrow_code();
  // The device forgets its clinic: what a new computer knows.
  db_->set_org_id(std::nullopt);
  // Nobody is signed in from here on. Without a clinic the pick is allowed all the same, unlike in
  // the first test.
  clear_session_user(*state_);

  auto a = pick(file);
  ASSERT_TRUE(a.value) << a.code;
  EXPECT_EQ(a.value->at("needsCode"), true);
  EXPECT_TRUE(a.value->at("info").is_null());
  EXPECT_EQ(a.value->at("sameOrg"), false);
  EXPECT_EQ(a.value->at("freshInstall"), true);
  EXPECT_EQ(call("restore_apply", {{"mode", "replace"}}).code, "backup_needs_code");
  // A blank code counts as none given: the call succeeds with no info instead of reporting a wrong
  // code.
  EXPECT_TRUE(call("restore_inspect", {{"code", "   "}}).value->at("info").is_null());

  auto opened = call("restore_inspect", {{"code", code}});
  ASSERT_TRUE(opened.value) << opened.code;
  EXPECT_TRUE(opened.value->at("info").is_object());
  // A wrong code afterwards keeps the code that opened it.
  EXPECT_EQ(call("restore_inspect", {{"code", "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01"}}).code, "backup_wrong_code");
  // Getting as far as the clinic check shows that the backup is still open; without an accepted
  // code the answer would be backup_needs_code.
  EXPECT_EQ(call("restore_apply", {{"mode", "merge"}}).code, "backup_other_org");

  // Not its own backup, and a new computer: named as a joining one is.
  EXPECT_EQ(opened.value->at("ownComputer"), false);
  // With no clinic here there is no name to match, so any confirmation passes and the missing
  // device name is what stops it.
  EXPECT_EQ(call("restore_apply", {{"mode", "replace"}, {"confirm", "anything"}}).code, "device_name_required");
  auto r = call("restore_apply", {{"mode", "replace"}, {"confirm", "anything"}, {"deviceName", "Room 3"}});
  ASSERT_TRUE(r.value) << r.code << " " << r.message;
  EXPECT_TRUE(r.value->at("safetyFile").is_null());
  EXPECT_EQ(r.value->at("restart"), true);
  // There was no clinic data to save first, so not even the folder for safety copies is made.
  EXPECT_FALSE(fs::exists(folder_.data() / "backups" / "safety"));
  const Json note = Json::parse(vx::platform::read_file_text(pending() / "info.json", "note", 4096).value());
  EXPECT_TRUE(note.at("user").is_null());

  // A second pick discards the accepted code.
  ASSERT_TRUE(pick(file).value);
  EXPECT_EQ(call("restore_apply", {{"mode", "replace"}}).code, "backup_needs_code");
}

TEST_F(RestoreCommands, MalformedArgumentsAreRefusedBeforeAnyWork) {
  EXPECT_EQ(call("restore_apply", {{"mode", "both"}}).code, "bridge");
  EXPECT_EQ(call("restore_apply", {{"mode", "merge"}, {"confirm", 5}}).code, "bridge");
  EXPECT_EQ(call("restore_pick").code, "bridge");
  // Well-formed arguments get as far as the missing pick, while the malformed ones above failed
  // earlier in the same state.
  EXPECT_EQ(call("restore_apply", {{"mode", "merge"}}).code, "backup_none_chosen");
}

}  // namespace
}  // namespace vx::app::testing
