// Joining a clinic through the cloud with the real program over its
// transport and the running cloud (the stand-in or the service): the
// refusals that leave a fresh installation, the "large" estimate, and a join
// through the owner's key escrow that fills the new computer and introduces it.

#include <gtest/gtest.h>

#include <thread>

#include "cloud_fixture.hpp"
#include "enrolled_device.hpp"
#include "program_logs.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "sync_runs.hpp"
#include "temp_dir.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/hex.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/sync/cloud_sync_run.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "owner@clinic.test";
constexpr const char* kPassword = "pass word ";

std::string base64_of_hex(const std::string& hex) {
  auto bytes = vx::core::from_hex(hex);
  return bytes ? vx::core::base64_encode_with_alphabet(*bytes, vx::core::Base64Alphabet::Standard, true) : "";
}

// The owner's account, the clinic's first computer with its data sent to
// the relay, and a fresh second computer.
class JoinCloudProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cloud_.ok());
    {
      Running a(a_root_.path(), {});
      ASSERT_TRUE(a.ready());
      ASSERT_EQ(a.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status, 200);
      code_ = a.post("recovery_sheet").body.at("recoveryCode");
      ASSERT_EQ(a.post("recovery_skip").status, 200);
      for (const char* name : {"Mona", "Omar", "Sara"})
        ASSERT_EQ(a.post("patients_create", {{"input", {{"nameEn", name}, {"phones", Json::array()}}}}).status, 200);
    }
    {
      Beside a_store(a_root_.path());
      ASSERT_TRUE(a_store.open());
      org_ = a_store.text("SELECT org_id FROM local_device");
      odk_hex_ = a_store.text("SELECT hex(odk) FROM org_keys");
      wrapped_hex_ = a_store.text("SELECT hex(wrapped_odk) FROM org_keys");
      auto signer = vx::cloud::load_device_signer(a_store.db());
      ASSERT_TRUE(signer);
      ASSERT_TRUE(cloud_.add_account(kEmail, kPassword, org_));
      ASSERT_TRUE(cloud_.enrol(*signer, org_));
      a_signer_ = std::make_shared<const vx::cloud::DeviceSigner>(std::move(*signer));
      vx::cloud::CloudRelay relay(cloud_.client, a_signer_);
      vx::sync::CloudSyncSettings settings;
      settings.run_at_ms = vx::db::db_now_ms(a_store.db());
      ASSERT_TRUE(vx::sync::run_cloud_sync(a_store.db(), a_root_.path() / "Quillora" / "blobs", relay, settings));
      // A change after the first run reaches the relay as a batch of its own.
      a_store.insert("patients", {{"name_en", std::string("Late")}, {"file_number", std::int64_t{40}}});
      settings.run_at_ms = vx::db::db_now_ms(a_store.db());
      ASSERT_TRUE(vx::sync::run_cloud_sync(a_store.db(), a_root_.path() / "Quillora" / "blobs", relay, settings));
    }
    {
      Running b(b_root_.path(), {});
      ASSERT_TRUE(b.ready());
    }
  }
  void TearDown() override { ::unsetenv("QUILLORA_MACHINE_KEY"); }

  std::vector<std::string> cloud_env() const {
    return standin_env(cloud_.process);
  }
  // The second computer made known to the clinic before it joins, as the
  // scripted refusals below expect of the relay.
  void introduce_b() { ASSERT_TRUE(enrol(cloud_, b_root_.path(), org_)); }
  // The owner left the clinic's key with the account, and the relay holds its code-wrapped form.
  void seed_escrow_and_relay_key() {
    ASSERT_TRUE(cloud_.seed_escrow(org_, base64_of_hex(odk_hex_), *a_signer_));
    ASSERT_TRUE(cloud_.seed_wrapped_key(org_, base64_of_hex(wrapped_hex_), *a_signer_));
  }

  vx::cloud::testing::TestCloud cloud_;
  std::shared_ptr<const vx::cloud::DeviceSigner> a_signer_;
  TempDir a_root_, b_root_;
  std::string code_, org_, odk_hex_, wrapped_hex_;
};

const Json kBase = {{"email", std::string(" ") + kEmail + " "}, {"password", kPassword}, {"recoveryCode", nullptr},
                    {"totp", nullptr},  {"deviceName", " Surgery 2 "},  {"proceedLarge", false}};

// The join as a clinic meets it: the service has never heard of the new
// computer; the owner's release introduces it, and from then on it syncs.
TEST_F(JoinCloudProcess, TheOwnersReleaseIntroducesTheNewComputerWhichThenSyncs) {
  seed_escrow_and_relay_key();
  Running b(b_root_.path(), cloud_env());
  ASSERT_TRUE(b.ready());
  EXPECT_EQ(b.post("join_cloud", {{"email", kEmail}, {"password", "wrong password"}, {"recoveryCode", nullptr},
                                  {"totp", nullptr}, {"deviceName", "Surgery 2"}, {"proceedLarge", true}})
                .code(),
            "cloud_bad_login");
  auto joined = b.post("join_cloud", {{"email", kEmail}, {"password", kPassword}, {"recoveryCode", nullptr},
                                      {"totp", nullptr}, {"deviceName", "Surgery 2"}, {"proceedLarge", true}});
  ASSERT_EQ(joined.text, R"({"status":"joined","plan":null})");
  ASSERT_EQ(b.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  EXPECT_EQ(b.post("patients_search", {{"query", ""}}).body.at("items").size(), 4u);
  // The relay takes this computer's own signed calls from now on. The
  // ticker starts a run of its own once the clinic is there, so no more
  // automatic runs, and the one asked for waits for that run to end.
  ASSERT_TRUE(manual_sync_only(b));
  auto run = sync_now_once_free(b);
  EXPECT_EQ(run.status, 200) << run.text;
  EXPECT_TRUE(b.post("sync_status").body.at("lastError").is_null()) << b.post("sync_status").text;
}

// The service fails as the join starts (a 503 to its first pull): the join
// answers that the service could not be reached, nothing is written and
// nothing goes on by itself; the same join asked for again joins.
TEST_F(JoinCloudProcess, AJoinTheServiceFailedAtItsFirstPullIsStartedAgainByHand) {
  VX_NEEDS_STANDIN(cloud_);
  seed_escrow_and_relay_key();
  ASSERT_TRUE(cloud_.process.fault("sync-pull:list", "status", {{"status", 503}, {"body", R"({"error":"internal"})"}}));
  Running b(b_root_.path(), cloud_env());
  ASSERT_TRUE(b.ready());
  auto failed = b.post("join_cloud", kBase);
  EXPECT_EQ(failed.code(), "sync_offline") << failed.text;
  EXPECT_EQ(b.post("join_info").status, 200) << "still a fresh installation";
  EXPECT_EQ(b.post("bootstrap").body.at("joinPending"), false);
  EXPECT_EQ(b.post("join_resume").code(), "forbidden") << "no join waits to go on";
  auto joined = b.post("join_cloud", kBase);
  EXPECT_EQ(joined.text, R"({"status":"joined","plan":null})");
}

TEST_F(JoinCloudProcess, ASecondComputerJoinsThroughTheOwnersAccount) {
  VX_NEEDS_STANDIN(cloud_);
  introduce_b();
  auto& cloud = cloud_;
  const std::string& code = code_;
  const std::string& org = org_;
  const std::string& odk_hex = odk_hex_;
  const std::string& wrapped_hex = wrapped_hex_;
  Running b(b_root_.path(), cloud_env());
  ASSERT_TRUE(b.ready());
  const Json& base = kBase;
  auto with = [&](const Json& changes) {
    Json args = base;
    for (const auto& [key, value] : changes.items()) args[key] = value;
    return args;
  };

  struct Step {
    const char* name;
    std::function<void()> before;  // what the service holds from now on
    Json changes;
    std::string code;
  };
  const std::string wrong_code = std::string(code[0] == 'A' ? "B" : "A") + code.substr(1);
  const Step steps[] = {
      {"a blank name", nullptr, {{"deviceName", " \t "}, {"password", "wrong"}}, "device_name_required"},
      {"a wrong password", nullptr, {{"password", "pass word"}}, "cloud_bad_login"},
      {"no clinic's key on the relay", nullptr, {{"recoveryCode", code}}, "sync_refused"},
      {"no key with the account", nullptr, {}, "cloud_escrow_missing"},
      {"a release without a wrapped key",
       [&] { ASSERT_TRUE(cloud.process.control("escrow", {{"orgId", org}, {"odk", base64_of_hex(odk_hex)}}).is_object()); },
       {},
       "cloud_protocol"},
      {"a release without the clinic's id",
       [&] {
         const std::string answer = R"({"odk":")" + base64_of_hex(odk_hex) + R"(","wrapped_odk":")" +
                                    base64_of_hex(wrapped_hex) + R"(","recovery_gen":1})";
         ASSERT_TRUE(cloud.process.fault("key-escrow:release", "status", {{"status", 200}, {"body", answer}}));
       },
       {},
       "cloud_protocol"},
      {"a wrong recovery code",
       [&] {
         ASSERT_TRUE(cloud.process.control("org", {{"orgId", org}, {"wrappedOdk", base64_of_hex(wrapped_hex)}}).is_object());
       },
       {{"recoveryCode", wrong_code}},
       "recovery_mismatch"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) step.before();
    auto refused = b.post("join_cloud", with(step.changes));
    EXPECT_EQ(refused.code(), step.code) << refused.text;
    EXPECT_EQ(b.post("join_info").status, 200) << "still a fresh installation";
  }

  // A relay that says the download is large: nothing is written.
  ASSERT_TRUE(cloud.process.fault(
      "sync-pull:list", "status",
      {{"status", 200},
       {"body", R"({"batches":[],"heads":{},"latest_snapshot":null,"batch_count":0,"pending_batches":1,"pending_bytes":157286400})"}}));
  auto large = b.post("join_cloud", base);
  EXPECT_EQ(large.text, R"({"status":"large","plan":{"batches":1,"bytes":157286400,"estimatedMs":900150,"recommendFile":true}})");
  EXPECT_EQ(b.post("join_info").status, 200);

  auto events = b.events();
  ASSERT_TRUE(events->open());
  auto joined = b.post("join_cloud", with({{"proceedLarge", true}}));
  ASSERT_EQ(joined.text, R"({"status":"joined","plan":null})");
  std::vector<std::string> phases;
  while (auto e = events->next(std::chrono::seconds(10))) {
    if (e->name != "join-progress") continue;
    const auto payload = nlohmann::ordered_json::parse(e->data);
    std::vector<std::string> members;
    for (auto it = payload.begin(); it != payload.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"phase", "batchesDone", "batchesTotal", "bytesDone", "bytesTotal",
                                                 "rowsApplied", "elapsedMs", "etaMs", "retryInS", "phaseMs"}))
        << e->data;
    const std::string phase = payload.at("phase");
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    if (phase == "done") break;
  }
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), "planning");
  EXPECT_EQ(phases.back(), "done");
  int join_releases = 0;
  const Json service = cloud.process.state();
  for (const auto& r : service.at("releases")) join_releases += r.at("purpose") == "join" ? 1 : 0;
  EXPECT_EQ(join_releases, 3) << "the large answer and the join released the key again";

  EXPECT_EQ(b.post("join_cloud", base).code(), "forbidden");
  EXPECT_EQ(b.post("join_resume").body.at("message"), "forbidden: no join is waiting to continue");
  EXPECT_EQ(b.post("join_discard").body.at("message"), "forbidden: no unfinished join");
  EXPECT_EQ(b.post("join_cancel").text, "null");
  EXPECT_EQ(b.post("bootstrap").body.at("joinPending"), false);
  ASSERT_EQ(b.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
  b.stop();

  Beside b_store(b_root_.path());
  ASSERT_TRUE(b_store.open());
  EXPECT_EQ(b_store.text("SELECT count(*) FROM patients"), "4");
  EXPECT_EQ(b_store.text("SELECT name FROM devices WHERE id = (SELECT device_id FROM local_device)"), "Surgery 2");
  EXPECT_EQ(b_store.text("SELECT value FROM app_kv WHERE key = 'recovery.gen'"), "1");
  const std::string logs = all_logs(b_root_.path() / "Quillora");
  for (const std::string& secret : {code, std::string(kPassword), odk_hex}) EXPECT_EQ(logs.find(secret), std::string::npos);
}

// The owner turned account recovery on at the first computer and made no new
// code since: the deposit brought the code-wrapped key the join needs.
TEST_F(JoinCloudProcess, AJoinRightAfterTheFirstComputersEnableNeedsNoNewCode) {
  {
    Running a(a_root_.path(), cloud_env());
    ASSERT_TRUE(a.ready());
    ASSERT_EQ(a.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    auto enabled = a.post("escrow_enable", {{"email", kEmail}, {"password", kPassword}, {"totp", nullptr}});
    ASSERT_EQ(enabled.status, 200) << enabled.text;
  }
  Running b(b_root_.path(), cloud_env());
  ASSERT_TRUE(b.ready());
  auto joined = b.post("join_cloud", {{"email", kEmail}, {"password", kPassword}, {"recoveryCode", nullptr},
                                      {"totp", nullptr}, {"deviceName", "Surgery 2"}, {"proceedLarge", true}});
  ASSERT_EQ(joined.text, R"({"status":"joined","plan":null})");
  b.stop();
  Beside b_store(b_root_.path());
  ASSERT_TRUE(b_store.open());
  EXPECT_EQ(b_store.text("SELECT count(*) FROM patients"), "4");
  EXPECT_EQ(b_store.text("SELECT hex(wrapped_odk) FROM org_keys"), wrapped_hex_) << "the first computer's wrap";
  // The setup's code opens it on the new computer too.
  auto opens = vx::db::recovery_code_opens_odk(b_store.db(), code_);
  ASSERT_TRUE(opens);
  EXPECT_TRUE(*opens);
}

TEST_F(JoinCloudProcess, AStoppedJoinWaitsAndCanBePutAside) {
  VX_NEEDS_STANDIN(cloud_);
  introduce_b();
  seed_escrow_and_relay_key();
  // Every download of a batch dropped: the pull counts down to its next try.
  ASSERT_TRUE(cloud_.process.fault("sync-pull:batch", "drop", Json::object(), 50));
  auto b = std::make_unique<Running>(b_root_.path(), cloud_env());
  ASSERT_TRUE(b->ready());
  auto events = b->events();
  ASSERT_TRUE(events->open());
  Answer joined;
  std::thread join([&] { joined = b->post("join_cloud", kBase); });
  bool waiting = false;
  while (auto e = events->next(std::chrono::seconds(30))) {
    if (e->name == "join-progress" && Json::parse(e->data).at("phase") == "waiting") {
      waiting = true;
      break;
    }
  }
  EXPECT_TRUE(waiting);
  const auto stopped_at = std::chrono::steady_clock::now();
  EXPECT_EQ(b->post("join_cancel").text, "null");
  join.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(2));
  EXPECT_EQ(joined.text, R"({"status":"interrupted","plan":null})");
  EXPECT_EQ(b->post("bootstrap").body.at("joinPending"), true);
  b.reset();

  // Without the cloud the join cannot continue, and it stays waiting.
  b = std::make_unique<Running>(b_root_.path(), std::vector<std::string>{});
  ASSERT_TRUE(b->ready());
  EXPECT_EQ(b->post("bootstrap").body.at("joinPending"), true);
  auto resumed = b->post("join_resume");
  EXPECT_EQ(resumed.code(), "cloud_not_configured");
  EXPECT_EQ(resumed.body.at("message"), "cloud_not_configured");
  EXPECT_EQ(b->post("bootstrap").body.at("joinPending"), true);
  EXPECT_EQ(b->post("join_discard").text, "null");
  EXPECT_EQ(b->post("join_discard").text, "null");
  ASSERT_TRUE(b->restart());
  EXPECT_EQ(b->post("bootstrap").body.at("joinPending"), false);
  EXPECT_EQ(b->post("join_info").status, 200) << "a fresh installation again";
  int set_aside = 0;
  for (const auto& entry : fs::directory_iterator(b_root_.path() / "Quillora"))
    set_aside += entry.path().filename().string().starts_with("unfinished-join-") ? 1 : 0;
  EXPECT_EQ(set_aside, 1);
  EXPECT_FALSE(fs::exists(b_root_.path() / "Quillora" / "discard-unfinished-join"));
}

TEST_F(JoinCloudProcess, DroppedDownloadsCountDownLongerEachTimeAndTheSameCallJoins) {
  VX_NEEDS_STANDIN(cloud_);
  introduce_b();
  seed_escrow_and_relay_key();
  // The relay holds two batches: the first try fetches both side by side and
  // loses both, each later try loses its first; three tries fail.
  ASSERT_TRUE(cloud_.process.fault("sync-pull:batch", "drop", Json::object(), 4));
  Running b(b_root_.path(), cloud_env());
  ASSERT_TRUE(b.ready());
  auto events = b.events();
  ASSERT_TRUE(events->open());
  Answer joined;
  std::thread join([&] { joined = b.post("join_cloud", kBase); });
  std::vector<int> countdown;
  const auto first_wait = std::chrono::steady_clock::now();
  while (auto e = events->next(std::chrono::seconds(30))) {
    if (e->name != "join-progress") continue;
    const Json progress = Json::parse(e->data);
    if (progress.at("phase") == "waiting") countdown.push_back(progress.at("retryInS").get<int>());
    if (progress.at("phase") == "done") break;
  }
  join.join();
  const auto took = std::chrono::steady_clock::now() - first_wait;
  EXPECT_EQ(joined.text, R"({"status":"joined","plan":null})");
  EXPECT_EQ(countdown, (std::vector<int>{2, 1, 4, 3, 2, 1, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_GE(took, std::chrono::seconds(13));
  EXPECT_LT(took, std::chrono::seconds(30));
}

}  // namespace
}  // namespace vx::app::testing
