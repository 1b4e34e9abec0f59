// The diagnostic report commands of the real program, headless, with the
// cloud stand-in as feed and cloud service (the report sent to a cloud of its
// own, the stand-in or the service): the gate before anything, the
// previewed document and what it never holds, saving through the scripted
// dialogs, and the signed send with its refusals.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cloud_fixture.hpp"
#include "data_fixture.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "update_feed_fixture.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/ids.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using OrderedJson = nlohmann::ordered_json;

// Whether every object in `value` has its members in byte order.
bool members_in_byte_order(const OrderedJson& value) {
  // The check relies on ordered_json keeping the members as the text had them; plain
  // nlohmann::json sorts its keys, so the test would always pass with it.
  if (value.is_object()) {
    std::string last;
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      // Strictly greater is required, so an equal neighbouring key fails too. The first flag is
      // needed because last starts empty, and an empty first key would otherwise be refused.
      if (!first && !(last < key)) return false;
      first = false;
      last = key;
      if (!members_in_byte_order(member)) return false;
    }
  }
  // The order of the items themselves is free; only the objects inside them are checked.
  if (value.is_array()) {
    for (const auto& item : value) {
      if (!members_in_byte_order(item)) return false;
    }
  }
  return true;
}

// Runs the real program on one temporary root per test. Every start uses that same root, so a
// clinic made by one process is found by the next, which then signs in instead of setting up
// again. Dialogs are scripted through a queue file the test writes and observed through a log file
// it reads back.
class DiagCommandsProcess : public FeedSuite {
 protected:
  void SetUp() override {
    FeedSuite::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // next line could use a cloud that never came up.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(serve_feed(*cloud_, ""));
  }

  fs::path data() const { return root_.path() / "Quillora"; }
  fs::path dialogs_queue() const { return root_.path() / "dialogs.json"; }
  fs::path dialogs_log() const { return root_.path() / "dialogs.log"; }

  std::unique_ptr<Running> start(bool with_cloud = true) {
    return with_cloud ? start_with(cloud_->url(), cloud_->api_key(), cloud_->ca_file()) : start_with("", "", cloud_->ca_file());
  }
  // Started with `cloud` as its cloud service, the feed still the suite's
  // stand-in: one authority file trusts both.
  std::unique_ptr<Running> start_with(const vx::cloud::testing::TestCloud& cloud) {
    const fs::path both = root_.path() / "authorities.pem";
    // Both streams are temporaries, closed at the end of this statement, so the joined file is
    // complete before the program is started with it.
    std::ofstream(both) << read_file(cloud_->ca_file()) << read_file(cloud.process.ca_file());
    return start_with(cloud.process.url(), cloud.process.api_key(), both.string());
  }
  std::unique_ptr<Running> start_with(const std::string& url, const std::string& key, const std::string& ca) {
    std::vector<std::string> env = {"QUILLORA_MACHINE_KEY=" + (root_.path() / "machine.key").string(),
                                    "QUILLORA_UPDATE_ENDPOINT=" + feed_endpoint(*cloud_),
                                    "QUILLORA_UPDATE_PUBKEY=" + keys_->public_key_base64(),
                                    "QUILLORA_CLOUD_CA=" + ca,
                                    "QUILLORA_DIALOGS=" + dialogs_queue().string(),
                                    "QUILLORA_DIALOGS_LOG=" + dialogs_log().string()};
    // With an empty address both cloud variables are left out of the environment entirely, which
    // is the state that diag_send answers with cloud_not_configured.
    if (!url.empty()) {
      env.push_back("QUILLORA_CLOUD_URL=" + url);
      env.push_back("QUILLORA_CLOUD_KEY=" + key);
    }
    auto running = std::make_unique<Running>(root_.path(), env);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The caller gets the
    // object even when the program did not become ready.
    EXPECT_TRUE(running->ready());
    return running;
  }
  // Leaves the owner signed in with setup finished. Creating the clinic signs in, but the commands
  // keep answering setup_required until the recovery step is skipped. A failed ASSERT here ends
  // only this helper, not the test that called it.
  void make_clinic(Running& app) {
    ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
    ASSERT_EQ(app.post("recovery_skip").status, 200);
  }
  // Each call replaces the whole queue, so answers left over from an earlier case do not carry
  // into the next.
  void script_dialogs(const Json& answers) const { std::ofstream(dialogs_queue()) << answers.dump(); }
  std::vector<OrderedJson> dialog_requests() const {
    std::vector<OrderedJson> out;
    std::istringstream in(read_file(dialogs_log()));
    // The log holds one JSON object a line, parsed with its key order kept so that a request can
    // be compared as text.
    for (std::string line; std::getline(in, line);) out.push_back(OrderedJson::parse(line));
    return out;
  }
  // The previewed document.
  OrderedJson preview(Running& app) {
    // The reply is a JSON string that itself holds the document, hence the second parse. Any other
    // reply is recorded as a failure and read as null, so the parse does not throw on top of it.
    const Answer answer = app.post("diag_preview");
    EXPECT_EQ(answer.status, 200) << answer.text;
    EXPECT_TRUE(answer.body.is_string()) << answer.text;
    return OrderedJson::parse(answer.body.is_string() ? answer.body.get<std::string>() : "null");
  }
  std::vector<std::string> diagnostics_lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(data() / "logs" / "quillora.log"));
    for (std::string line; std::getline(in, line);) {
      // Drops the first 25 characters, so that a line is compared from its level onward, as in
      // "INFO  diagnostics report sent". A matching line shorter than that would make substr
      // throw.
      if (line.find(" diagnostics ") != std::string::npos) out.push_back(line.substr(25));
    }
    return out;
  }

  TempDir root_;
};

TEST_F(DiagCommandsProcess, TheGateComesFirstAndNoDialogOpens) {
  auto app = start();
  // An answer is waiting, so a dialog opened too early would go through and leave traces: a line
  // in the dialog log and possibly the file itself.
  script_dialogs(Json::array({"/tmp/never.json"}));
  // The title is supplied so that a refusal of diag_save comes from the gate and not from a
  // missing argument.
  const Json save_args = {{"title", "Save"}};
  // Called once in each state the gate refuses: signed out, clinic made but recovery pending, and
  // locked. All three commands must give the same code in each.
  auto expect_all = [&](const std::string& code) {
    EXPECT_EQ(app->post("diag_preview").code(), code);
    EXPECT_EQ(app->post("diag_save", save_args).code(), code);
    EXPECT_EQ(app->post("diag_send").code(), code);
  };
  expect_all("not_authenticated");
  ASSERT_EQ(app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
  expect_all("setup_required");
  ASSERT_EQ(app->post("recovery_skip").status, 200);
  ASSERT_EQ(app->post("auth_lock").status, 200);
  expect_all("locked");
  EXPECT_EQ(read_file(dialogs_log()), "") << "no dialog before the gate";
  EXPECT_FALSE(fs::exists("/tmp/never.json"));
  ASSERT_EQ(app->post("auth_unlock", {{"secret", kOwnerPin}}).status, 200);
  // Past the gate now, the missing title is a bad request, and it is refused before the queued
  // dialog answer is used.
  EXPECT_EQ(app->post("diag_save").status, 400) << "the title is required";
  EXPECT_EQ(read_file(dialogs_log()), "");
}

TEST_F(DiagCommandsProcess, ThePreviewDescribesTheInstallationAndHoldsNothingOfThePatients) {
  auto app = start();
  make_clinic(*app);
  const struct {
    const char* ar;
    const char* en;
    const char* phone;
    const char* national_id;
    const char* notes;
  } patients[] = {
      {"منى حسن", "Mona Hassan", "01001234567", "29001010123467", "Allergic to Penicillin"},
      {"أحمد علي", "Ahmed Aly", "01112223334", "29001010123457", "Prefers Morning visits"},
      {"سارة محمود", "Sara Mahmoud", "01223334445", "30002298812345", "ملاحظة Diabetic"},
  };
  for (const auto& p : patients) {
    const Answer made = app->post("patients_create", {{"input",
                                                       {{"nameAr", p.ar},
                                                        {"nameEn", p.en},
                                                        {"nationalId", p.national_id},
                                                        {"notes", p.notes},
                                                        {"phones", {{{"number", p.phone}}}}}}});
    ASSERT_EQ(made.status, 200) << made.text;
  }
  // A refused command leaves its line in the log.
  EXPECT_FALSE(app->post("patients_get", {{"id", vx::core::new_uuid7_text()}}).code().empty());
  // The release must be published and then found by update_check before the preview, since the
  // report's pending_update is expected to name it.
  ASSERT_TRUE(publish_release(*cloud_, *keys_, release("9.2.0")));
  ASSERT_EQ(app->post("update_check").body["available"]["version"], "9.2.0");

  const Answer raw = app->post("diag_preview");
  ASSERT_EQ(raw.status, 200);
  // The raw text is kept beside the parsed document: the searches for patient data and the layout
  // check need the exact characters.
  const std::string text = raw.body.get<std::string>();
  const OrderedJson doc = OrderedJson::parse(text);
  EXPECT_TRUE(members_in_byte_order(doc));
  EXPECT_EQ(doc["format"], 1);
  const OrderedJson& facts = doc["facts"];
  EXPECT_TRUE(facts["os"].get<std::string>().starts_with("Linux")) << facts["os"];
  {
    // The schema the migrations left.
    Beside store(root_.path());
    ASSERT_TRUE(store.open());
    // The expected number is read from the store itself, so a new migration needs no change here.
    EXPECT_EQ(facts["schema_version"], std::stoll(store.text("PRAGMA user_version")));
  }
  EXPECT_EQ(facts["device_id"], app->post("bootstrap").body["deviceId"]);
  // A count added to or removed from the report must be matched here.
  EXPECT_EQ(facts["counts"].size(), 11u);
  EXPECT_EQ(facts["counts"]["patients"], 3);
  {
    // The scheduler's last run: the ticker may have run the sync already, so
    // either none ran or the section says how the one that did ended.
    const OrderedJson& sync = facts["sync"];
    EXPECT_EQ(sync["quarantined_batches"], 0) << sync;
    if (sync["last_status"].is_null()) {
      EXPECT_EQ(sync.dump(),
                R"({"last_error_code":null,"last_run_at_ms":null,"last_status":null,"online":true,"quarantined_batches":0})");
    } else {
      EXPECT_TRUE(sync["last_run_at_ms"].is_number()) << sync;
      // Only a failed run counts as offline and only a failed run carries an error code. With
      // last_status "failed", online is false and last_error_code is set; any other status gives
      // true and null.
      EXPECT_EQ(sync["online"], sync["last_status"] != "failed") << sync;
      EXPECT_EQ(sync["last_error_code"].is_null(), sync["last_status"] != "failed") << sync;
    }
  }
  EXPECT_EQ(facts["pending_update"], "9.2.0");
  EXPECT_EQ(facts["app_version"], kTestVersion);
  EXPECT_FALSE(doc["log_tail"].empty());
  // Read as unsigned char, or bytes from 0x80 up could be negative and pass. This rules out raw
  // Arabic text without searching for each name. Escaped Arabic fails the dump(2) comparison at
  // the end, because dump writes such characters unescaped by default.
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << "only ASCII";
  for (const auto& p : patients) {
    // Fragments are searched so that a shortened or partly masked value is caught too. The first
    // patient gives "Mona", "01234567", "2900101" and "Allerg".
    for (const std::string& word : {std::string(p.en).substr(0, 4), std::string(p.phone).substr(3),
                                   std::string(p.national_id).substr(0, 7), std::string(p.notes).substr(0, 6)}) {
      EXPECT_EQ(text.find(word), std::string::npos) << word;
    }
  }
  // The text is the two-space form of its document.
  EXPECT_EQ(text, doc.dump(2));
}

TEST_F(DiagCommandsProcess, SavingWritesTheReportWhereTheDialogSays) {
  auto app = start();
  make_clinic(*app);
  const fs::path out = root_.path() / "out";
  fs::create_directories(out / "a folder");
  // One mebibyte, meant to be longer than any report: if the save did not cut the old file, the
  // trailing x's would make the saved text fail to parse.
  write_file(out / "old.json", std::string(1 << 20, 'x'));
  write_file(out / "a folder" / "keep", "kept");
  // An empty code marks a row that succeeds, and cancelling is one of those: it replies false. The
  // file URL row expects %20 decoded, so the name on disk holds a space.
  const struct {
    const char* name;
    Json answer;
    Json reply;               // the command's value, or null for an error
    std::string code;         // the error's code
    std::optional<fs::path> written;
  } cases[] = {
      {"cancelled", nullptr, false, "", std::nullopt},
      {"an existing longer file", (out / "old.json").string(), true, "", out / "old.json"},
      {"a name without .json", (out / "report").string(), true, "", out / "report"},
      {"a file URL", "file://" + out.string() + "/my%20report.json", true, "", out / "my report.json"},
      {"an https URL", "https://example.com/report.json", nullptr, "internal", std::nullopt},
      {"a relative path", "report.json", nullptr, "internal", std::nullopt},
      {"a folder", (out / "a folder").string(), nullptr, "diag_save_failed", std::nullopt},
  };
  for (const auto& c : cases) {
    script_dialogs(Json::array({c.answer}));
    // Names are taken before the call because earlier rows leave their reports in the folder. A
    // row that writes nothing must leave the listing unchanged.
    const auto before = names_in(out);
    const Answer answer = app->post("diag_save", {{"title", "حفظ التقرير"}});
    if (c.code.empty()) {
      EXPECT_EQ(answer.body, c.reply) << c.name << ": " << answer.text;
    } else {
      EXPECT_EQ(answer.code(), c.code) << c.name << ": " << answer.text;
    }
    if (!c.written) {
      EXPECT_EQ(names_in(out), before) << c.name;
      continue;
    }
    const std::string saved = read_file(*c.written);
    ASSERT_FALSE(saved.empty()) << c.name;
    EXPECT_NE(saved.back(), '\n') << c.name << ": no line end added";
    OrderedJson doc = OrderedJson::parse(saved);
    // A fresh preview serves as the expected content. The parts that may differ between two
    // reports are removed from both sides before comparing.
    OrderedJson now = preview(*app);
    doc.erase("generated_at");
    now.erase("generated_at");
    // The log tail moves with the calls in between.
    doc.erase("log_tail");
    now.erase("log_tail");
    // So does the sync section: the ticker may run the clinic's sync between
    // the two reports.
    doc["facts"].erase("sync");
    now["facts"].erase("sync");
    // Each report asks the browser for its version, with a few seconds'
    // patience: on a loaded machine one of the two may go without it.
    if (doc["facts"]["webview"].is_null() || now["facts"]["webview"].is_null()) {
      doc["facts"].erase("webview");
      now["facts"].erase("webview");
    }
    EXPECT_EQ(doc, now) << c.name;
  }
  EXPECT_EQ(read_file(out / "a folder" / "keep"), "kept");
  const auto requests = dialog_requests();
  // Guards the index below. Request 0 belongs to the cancelled case, the first to open a dialog.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].dump(),
            R"({"routine":"ask_save_path","title":"حفظ التقرير","defaultName":"quillora-diagnostic-report.json",)"
            R"("filters":[{"name":"تقرير التشخيص","extensions":["json"]}]})");
}

TEST_F(DiagCommandsProcess, SendingPostsTheSignedReportAndNamesEachRefusal) {
  {
    // No cloud client: refused before anything is collected or asked.
    auto app = start(false);
    // Signed out, the gate answers first, even though no cloud is configured either.
    EXPECT_EQ(app->post("diag_send").code(), "not_authenticated");
    make_clinic(*app);
    const Answer refused = app->post("diag_send");
    EXPECT_EQ(refused.code(), "cloud_not_configured");
    EXPECT_EQ(refused.body["message"], "cloud_not_configured");
    EXPECT_EQ(cloud_->state()["diagReports"].size(), 0u);
    EXPECT_EQ(diagnostics_lines(), std::vector<std::string>{});
  }
  // The report goes to a cloud of its own: a stand-in, or the service.
  vx::cloud::testing::TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  // The first process ended with its block above, so this one has the data folder to itself and
  // finds the clinic already made.
  auto app = start_with(cloud);
  ASSERT_EQ(app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  {
    Beside store(root_.path());
    ASSERT_TRUE(store.open());
    // The account must belong to this clinic's organisation, whose id was made during setup and so
    // has to be read from the store.
    ASSERT_TRUE(cloud.add_account("owner@clinic.test", "cloud pass", vx::db::db_org_id(store.db()).value_or("")));
  }
  // The owner's first escrow call introduces this computer to the service.
  const Answer introduced =
      app->post("escrow_log", {{"email", "owner@clinic.test"}, {"password", "cloud pass"}, {"totp", nullptr}});
  ASSERT_EQ(introduced.status, 200) << introduced.text;
  const Answer sent = app->post("diag_send");
  EXPECT_EQ(sent.status, 200) << sent.text;
  EXPECT_EQ(sent.text, "null");
  EXPECT_EQ(diagnostics_lines(), std::vector<std::string>{"INFO  diagnostics report sent"});
  // What the stand-in received; the service keeps it in its database.
  if (!cloud.standin()) return;
  const Json reports = cloud.process.state()["diagReports"];
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["contentType"], "application/json");
  EXPECT_EQ(reports[0]["deviceId"], app->post("bootstrap").body["deviceId"]);
  const OrderedJson body = OrderedJson::parse(reports[0]["body"].get<std::string>());
  EXPECT_EQ(body["format"], 1);
  EXPECT_EQ(body["facts"]["device_id"], reports[0]["deviceId"]);
  // The body is sent in the same two-space form that the preview shows.
  EXPECT_EQ(reports[0]["body"].get<std::string>(), body.dump(2));

  const struct {
    const char* name;
    // A void function, so that ASSERT can be used inside it. Each fault is set just before its own
    // request.
    std::function<void()> fault;
    const char* code;
  } refusals[] = {
      {"a refusal with a code",
       [&] {
         ASSERT_TRUE(cloud.process.fault("diag-report", "status", {{"status", 403}, {"body", R"({"error":"forbidden"})"}}));
       },
       "cloud_forbidden"},
      {"an answer that is not JSON",
       [&] { ASSERT_TRUE(cloud.process.fault("diag-report", "status", {{"status", 500}, {"body", "oops"}})); },
       "cloud_protocol"},
      {"a dropped connection", [&] { ASSERT_TRUE(cloud.process.fault("diag-report", "drop")); }, "cloud_offline"},
  };
  for (const auto& r : refusals) {
    r.fault();
    const Answer answer = app->post("diag_send");
    EXPECT_EQ(answer.code(), r.code) << r.name;
    // The message repeats the code, so the service's own words, such as "oops", do not reach the
    // reply.
    EXPECT_EQ(answer.body["message"], r.code) << r.name;
  }
  // The log and the service's list still hold only the first report: a refused send adds no sent
  // line and no stored copy.
  EXPECT_EQ(diagnostics_lines(), std::vector<std::string>{"INFO  diagnostics report sent"});
  EXPECT_EQ(cloud.process.state()["diagReports"].size(), 1u);
}

}  // namespace
}  // namespace vx::app
