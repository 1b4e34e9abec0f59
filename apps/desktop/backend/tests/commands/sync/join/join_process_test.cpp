// Joining a clinic through the real program over its transport: the ways a
// fresh installation offers, and a second computer joining from the full
// sync file of the first, with its dialog, its refusals, its progress, and
// a failed join that stays marked as unfinished.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "file_stores.hpp"
#include "program_logs.hpp"
#include "running_program.hpp"
#include "vx/db/store/app_kv.hpp"
#include "scripted_dialogs.hpp"
#include "store_beside.hpp"
#include "temp_dir.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kForbidden = "forbidden: this device already belongs to an organization";

// The program's own copy of the scripted dialogs: it takes no QUILLORA_
// variable from this process.
std::vector<std::string> dialogs_env(const fs::path& root) {
  return {"QUILLORA_DIALOGS=" + (root / "dialogs.json").string(),
          "QUILLORA_DIALOGS_LOG=" + (root / "dialogs.log").string()};
}

// The code as someone might type it from the sheet: lower case, the groups
// split by a space, a tab or nothing, and 1 and 0 read as letters.
std::string typed_loosely(const std::string& code) {
  std::string out;
  int group = 0;
  for (char ch : code) {
    if (ch == '-') {
      out += group++ % 2 == 0 ? " " : "\t";
      continue;
    }
    if (ch == '1') ch = group % 2 == 0 ? 'i' : 'L';
    else if (ch == '0') ch = 'o';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return " " + out + "-";
}

TEST(JoinProcess, TheWaysOfferedDependOnTheCloudAndTheStoreAlone) {
  TempDir root;
  const std::string none = R"({"relay":"none","dev":false,"devRelayFolder":null})";
  const std::string cloud = R"({"relay":"supabase","dev":false,"devRelayFolder":null})";
  // An https address nobody answers at: the answer does not depend on the network.
  const std::vector<std::string> unreachable = {"QUILLORA_CLOUD_URL=https://127.0.0.1:9", "QUILLORA_CLOUD_KEY=anon"};
  {
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("join_info").text, none);
  }
  {
    Running app(root.path(), unreachable);
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("join_info").text, cloud);
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة", "Clinic", kOwnerPin)}}).status, 200);
    auto refused = app.post("join_info");
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.code(), "forbidden");
    EXPECT_EQ(refused.body.at("message"), kForbidden);
  }
  {
    Running app(root.path(), {});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("join_info").body.at("message"), kForbidden);
  }
  {
    // Another computer's machine key: the store does not open.
    Running app(root.path(), {"QUILLORA_MACHINE_KEY=" + (root.path() / "other.key").string()});
    ASSERT_TRUE(app.ready());
    EXPECT_EQ(app.post("join_info").code(), "unavailable");
  }
}

class JoinFromFileProcess : public ::testing::Test {
 protected:
  // The first computer: a clinic with patients and one attachment, its full
  // sync file exported to the "drive".
  void SetUp() override {
    fs::create_directories(drive_);
    ScriptedDialogs dialogs(a_root_.path());
    Running a(a_root_.path(), dialogs_env(a_root_.path()));
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
    auto sheet = a.post("recovery_sheet");
    ASSERT_EQ(sheet.status, 200);
    code_ = sheet.body.at("recoveryCode");
    ASSERT_EQ(a.post("recovery_skip").status, 200);
    for (int n = 0; n < 12; ++n) {
      auto made = a.post("patients_create", {{"input", {{"nameEn", "Patient " + std::to_string(n)}, {"phones", Json::array()}}}});
      ASSERT_EQ(made.status, 200) << made.text;
      if (n == 0) patient_ = made.body.at("id");
    }
    const fs::path picture = a_root_.path() / "report.pdf";
    std::ofstream(picture) << "%PDF-1.4 the clinic's report";
    dialogs.script(Json::array({picture.string(), file_.string()}));
    ASSERT_EQ(a.post("attachments_add", {{"patientId", patient_}, {"title", "Add files"}}).text, "1");
    auto exported = a.post("file_export", {{"mode", "full"}, {"title", "Save"}});
    ASSERT_EQ(exported.status, 200) << exported.text;
    rows_ = exported.body.at("rows");
    ASSERT_TRUE(fs::exists(file_));
    a_logs_ = all_logs(a_root_.path() / "Quillora");
  }

  TempDir a_root_, b_root_;
  fs::path drive_ = a_root_.path() / "drive";
  fs::path file_ = drive_ / "clinic.qlsync";
  std::string code_, patient_, a_logs_;
  std::uint64_t rows_ = 0;
};

TEST_F(JoinFromFileProcess, ASecondComputerJoinsFromTheFullFile) {
  ScriptedDialogs dialogs(b_root_.path());
  const fs::path not_sync = drive_ / "notes.qlsync";
  std::ofstream(not_sync) << "hello";
  auto b = std::make_unique<Running>(b_root_.path(), dialogs_env(b_root_.path()));
  ASSERT_TRUE(b->ready());
  const Json pick = {{"title", "Choose the full sync file"}};
  const Json wrong_code = {{"recoveryCode", "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF"}, {"deviceName", "Surgery"}};

  EXPECT_EQ(b->post("join_file_apply", wrong_code).code(), "backup_none_chosen");
  // The device list waits behind the session gate of a device of the clinic.
  EXPECT_EQ(b->post("join_list_devices").code(), "not_authenticated");
  dialogs.script(Json::array({nullptr, file_.string(), not_sync.string()}));
  EXPECT_EQ(b->post("join_file_pick", pick).text, "null");
  auto preview = b->post("join_file_pick", pick);
  ASSERT_EQ(preview.status, 200) << preview.text;
  EXPECT_EQ(preview.body.at("fileName"), "clinic.qlsync");
  EXPECT_EQ(preview.body.at("senderName"), "Reception");
  EXPECT_EQ(preview.body.at("full"), true);
  EXPECT_EQ(preview.body.at("rows"), rows_);
  EXPECT_EQ(preview.body.at("sameOrg"), true);
  // A failed pick keeps the file picked before.
  EXPECT_EQ(b->post("join_file_pick", pick).code(), "sync_not_file");
  const auto requests = dialogs.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The filter is named in the interface's language, here a new clinic's Arabic.
  EXPECT_EQ(requests[0].dump(),
            R"({"routine":"ask_open_path","title":"Choose the full sync file","defaultName":null,)"
            R"("filters":[{"name":"ملف مزامنة Quillora","extensions":["qlsync","vxsync"]}]})");

  struct Refusal {
    const char* name;
    Json args;
    std::string code;
  };
  const Refusal refusals[] = {
      {"a blank name keeps the pick", {{"recoveryCode", code_}, {"deviceName", " \t "}}, "device_name_required"},
      {"a wrong code takes the pick", wrong_code, "recovery_mismatch"},
      {"nothing is picked any more", {{"recoveryCode", code_}, {"deviceName", "Surgery"}}, "backup_none_chosen"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    auto refused = b->post("join_file_apply", r.args);
    EXPECT_EQ(refused.code(), r.code);
    EXPECT_EQ(refused.body.at("message"), "validation failed: " + r.code);
  }
  EXPECT_EQ(b->post("join_info").status, 200) << "no organisation was stored";

  dialogs.script(Json::array({file_.string()}));
  ASSERT_EQ(b->post("join_file_pick", pick).status, 200);
  auto events = b->events();
  ASSERT_TRUE(events->open());
  auto joined = b->post("join_file_apply", {{"recoveryCode", typed_loosely(code_)}, {"deviceName", " \tSurgery 2 \t"}});
  ASSERT_EQ(joined.status, 200) << joined.text;
  EXPECT_EQ(joined.body.at("fileName"), "clinic.qlsync");
  EXPECT_EQ(joined.body.at("blobsReceived"), 1);
  EXPECT_EQ(joined.body.at("blobsMissing"), 0);
  // The stream is another connection: its events may come after the answer.
  std::vector<Json> progress;
  while (auto e = events->next(std::chrono::seconds(10))) {
    if (e->name != "job-progress") continue;
    progress.push_back(Json::parse(e->data));
    if (progress.back().at("done") == progress.back().at("total")) break;
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().dump(), Json({{"done", rows_}, {"job", "sync-import"}, {"total", rows_}}).dump());

  EXPECT_EQ(b->post("join_file_pick", pick).body.at("message"), kForbidden);
  EXPECT_EQ(b->post("join_file_apply", {{"recoveryCode", code_}, {"deviceName", "x"}}).body.at("message"), kForbidden);
  EXPECT_EQ(b->post("bootstrap").body.at("joinPending"), false);
  auto login = b->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}});
  ASSERT_EQ(login.status, 200) << login.text;
  auto devices = b->post("join_list_devices");
  ASSERT_EQ(devices.status, 200) << devices.text;
  ASSERT_EQ(devices.body.size(), 2u) << devices.text;
  EXPECT_EQ(devices.body[0].at("name"), "Reception");
  EXPECT_EQ(devices.body[0].at("isThisDevice"), false);
  EXPECT_EQ(devices.body[1].at("name"), "Surgery 2");
  EXPECT_EQ(devices.body[1].at("isThisDevice"), true);
  EXPECT_EQ(devices.body[1].at("status"), "active");
  // Members in the issuer overview's order, over the wire as written.
  const auto ordered = nlohmann::ordered_json::parse(devices.text);
  std::vector<std::string> members;
  for (auto it = ordered[1].begin(); it != ordered[1].end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"id", "name", "isThisDevice", "status", "lastSeenAt", "appVersion", "joinedAt",
                                                "isFormerThisDevice", "restoredAs"}));
  auto listed = b->post("attachments_list", {{"patientId", patient_}});
  ASSERT_EQ(listed.body.size(), 1u);
  EXPECT_EQ(b->post("attachment_read", {{"id", listed.body[0].at("id")}}).text, "%PDF-1.4 the clinic's report");
  b.reset();

  Beside store(b_root_.path());
  ASSERT_TRUE(store.open());
  EXPECT_EQ(store.text("SELECT name FROM devices WHERE id = (SELECT device_id FROM local_device)"), "Surgery 2");
  const std::string odk = store.text("SELECT hex(odk) FROM org_keys");
  ASSERT_EQ(odk.size(), 64u);
  const std::string b_logs = all_logs(b_root_.path() / "Quillora");
  for (const std::string& secret : {code_, typed_loosely(code_), std::string(kOwnerPin), odk}) {
    EXPECT_EQ(b_logs.find(secret), std::string::npos);
    EXPECT_EQ(a_logs_.find(secret), std::string::npos);
  }
  ::unsetenv("QUILLORA_MACHINE_KEY");
}

TEST_F(JoinFromFileProcess, AJoinThatFailsAfterTheMembershipIsLeftUnfinished) {
  ScriptedDialogs dialogs(b_root_.path());
  const fs::path newer = drive_ / "newer.qlsync";
  const fs::path damaged = drive_ / "damaged.qlsync";
  fs::copy_file(file_, newer);
  fs::copy_file(file_, damaged);
  vx::sync::testing::rewrite_head(newer, [](vx::sync::Manifest& m) { m.schema_version = 21; });
  vx::sync::testing::flip_stream_byte(damaged);
  Running b(b_root_.path(), dialogs_env(b_root_.path()));
  ASSERT_TRUE(b.ready());
  const Json pick = {{"title", "Choose the full sync file"}};
  const Json apply = {{"recoveryCode", code_}, {"deviceName", "Surgery"}};

  dialogs.script(Json::array({newer.string(), damaged.string()}));
  ASSERT_EQ(b.post("join_file_pick", pick).status, 200);
  EXPECT_EQ(b.post("join_file_apply", apply).code(), "sync_update_app");
  EXPECT_EQ(b.post("join_info").status, 200) << "a newer file stores no organisation";
  EXPECT_EQ(b.post("bootstrap").body.at("joinPending"), false);

  ASSERT_EQ(b.post("join_file_pick", pick).status, 200);
  EXPECT_EQ(b.post("join_file_apply", apply).code(), "sync_corrupt");
  EXPECT_EQ(b.post("join_info").body.at("message"), kForbidden);
  EXPECT_EQ(b.post("bootstrap").body.at("joinPending"), true);
}

// Continuing a waiting file join is picking the file again and applying it:
// the key and the name are those of the first attempt. A start leaves a join
// whose import never committed waiting.
TEST_F(JoinFromFileProcess, AWaitingFileJoinIsContinuedByApplyingTheFileAgain) {
  ScriptedDialogs dialogs(b_root_.path());
  const fs::path damaged = drive_ / "damaged.qlsync";
  fs::copy_file(file_, damaged);
  vx::sync::testing::flip_stream_byte(damaged);
  const Json pick = {{"title", "Choose the full sync file"}};
  {
    Running b(b_root_.path(), dialogs_env(b_root_.path()));
    ASSERT_TRUE(b.ready());
    dialogs.script(Json::array({damaged.string()}));
    ASSERT_EQ(b.post("join_file_pick", pick).status, 200);
    EXPECT_EQ(b.post("join_file_apply", {{"recoveryCode", code_}, {"deviceName", "Surgery"}}).code(), "sync_corrupt");
  }
  Running b(b_root_.path(), dialogs_env(b_root_.path()));
  ASSERT_TRUE(b.ready());
  EXPECT_EQ(b.post("bootstrap").body.at("joinPending"), true);
  dialogs.script(Json::array({file_.string()}));
  ASSERT_EQ(b.post("join_file_pick", pick).status, 200);
  auto joined = b.post("join_file_apply", {{"recoveryCode", ""}, {"deviceName", ""}});
  ASSERT_EQ(joined.status, 200) << joined.text;
  EXPECT_EQ(b.post("bootstrap").body.at("joinPending"), false);
  ASSERT_EQ(b.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  EXPECT_EQ(b.post("attachments_list", {{"patientId", patient_}}).body.size(), 1u);
  // Joined now: the pick is refused again.
  EXPECT_EQ(b.post("join_file_pick", pick).body.at("message"), kForbidden);
}

// A kill after the import's commit and before the join's "done" mark leaves
// every row of the file with the join marked waiting; the next start finishes
// it as joined instead of offering to throw it away.
TEST_F(JoinFromFileProcess, AFileJoinWhoseImportCommittedIsFinishedAtTheNextStart) {
  ScriptedDialogs dialogs(b_root_.path());
  {
    Running b(b_root_.path(), dialogs_env(b_root_.path()));
    ASSERT_TRUE(b.ready());
    dialogs.script(Json::array({file_.string()}));
    ASSERT_EQ(b.post("join_file_pick", {{"title", "Choose"}}).status, 200);
    ASSERT_EQ(b.post("join_file_apply", {{"recoveryCode", code_}, {"deviceName", "Surgery"}}).status, 200);
  }
  {
    // What the kill leaves: the record the join wrote with the membership.
    Beside store(b_root_.path());
    ASSERT_TRUE(store.open());
    auto conn = store.db().lock_writer();
    ASSERT_TRUE(vx::db::app_kv_upsert(*conn, vx::db::kJoinStateKey, R"({"at":1,"done":false,"via":"file"})"));
  }
  Running b(b_root_.path(), dialogs_env(b_root_.path()));
  ASSERT_TRUE(b.ready());
  EXPECT_EQ(b.post("bootstrap").body.at("joinPending"), false);
  ASSERT_EQ(b.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  EXPECT_EQ(b.post("attachments_list", {{"patientId", patient_}}).body.size(), 1u);
}

}  // namespace
}  // namespace vx::app::testing
