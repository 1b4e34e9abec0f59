// Building the application state at start: each outcome of the key store,
// the rules that keep an existing key or store from being replaced by a new
// one, the stored sync policy, the update marker and the cloud client.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "state/data_changes.hpp"
#include "data_fixture.hpp"
#include "lifecycle/state_init.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using vx::diag::LogLevel;

// Puts a temporary data folder into a chosen condition, runs init_app_state over it through
// start(), and compares the key store state, the files left on disk and the log with what that
// condition calls for. A second start() over the same DataFolder plays a restart; where the first
// one's results must be on disk, an inner block ends its state beforehand. The parsing, clamping
// and cloud rules are checked by calling their functions directly with tables of cases.
// Environment variables belong to the whole process, so the tests that set them also unset them.
InitOptions init_no_cloud() {
  InitOptions o;
  o.cloud = std::nullopt;
  return o;
}

std::shared_ptr<AppState> start(const DataFolder& folder, InitOptions options = init_no_cloud()) {
  return init_app_state(folder.data(), kTestVersion, std::move(options));
}

// Gives "" while no store is open, so a start that failed shows up as a differing id and not as a
// null dereference.
std::string device_of(AppState& state) { return state.db.get() ? state.db.get()->device_id() : ""; }

TEST(InitAppState, AFreshFolderGetsANewSealedKeyAndAnEncryptedStore) {
  DataFolder folder;
  std::string device;
  {
    auto state = start(folder);
    EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreReady{}));
    ASSERT_NE(state->db.get(), nullptr);
    device = device_of(*state);
    // Declared after `state`, so it is released before the state that owns the mutex goes away at
    // the end of the block.
    std::lock_guard lock(state->db_key_mutex);
    ASSERT_TRUE(state->db_key);
    EXPECT_EQ(state->db_key->size(), 32u);
  }
  // Kept for the second start: equal bytes there show that the key file was left alone, not merely
  // that it still opens the store.
  const std::string key_bytes = read_file(folder.key_file());
  EXPECT_TRUE(key_bytes.starts_with("VXK2"));
  // The length is given because the 16-byte header of a plain SQLite file ends in a NUL; built
  // from the literal alone, the string would stop at 15 bytes.
  EXPECT_FALSE(read_file(folder.db_file()).starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_FALSE(fs::exists(folder.data() / "db" / "dental.db.recovery"));

  auto again = start(folder);
  EXPECT_EQ(keystore_state_snapshot(*again), KeystoreState(KeystoreReady{}));
  EXPECT_EQ(device_of(*again), device);
  EXPECT_EQ(read_file(folder.key_file()), key_bytes);
  // Nothing was stored under the policy's key, so the scheduler holds the defaults.
  EXPECT_EQ(again->sync_scheduler->schedule.policy, Policy{});
}

TEST(InitAppState, AStoreThatCannotUseItsKeyWaitsForTheRecoveryCode) {
  struct Case {
    std::string name;
    bool joined;  // a joined store has a recovery file beside it
    // Runs on a complete, working store, so what it changes is the one cause of the expected
    // reason.
    std::function<void(DataFolder&)> damage;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"another computer", false, [](DataFolder& f) { f.use_machine_key("other.key"); }, "keyUnreadable"},
      {"another computer, recovery file", true, [](DataFolder& f) { f.use_machine_key("other.key"); },
       "keyUnreadable"},
      {"no key file", false, [](DataFolder& f) { fs::remove(f.key_file()); }, "keyMissing"},
      {"no key file, recovery file", true, [](DataFolder& f) { fs::remove(f.key_file()); }, "keyMissing"},
      {"key of another store", false,
       [](DataFolder& f) {
         // A good 32-byte key, properly sealed on this machine: the file reads without error and
         // the key fails only when tried on the store. Hence "keyMismatch" and not
         // "keyUnreadable".
         auto key = vx::db::new_db_key();
         ASSERT_TRUE(vx::db::write_db_key_file(f.key_file(), key->span()));
       },
       "keyMismatch"},
      {"key sealed to 16 bytes", false,
       [](DataFolder& f) {
         // Magic, label and machine key are all right here and only the length is wrong: 16 bytes
         // where a store key has 32. That counts as unreadable, not as a mismatch.
         std::vector<std::uint8_t> short_key(16, 1);
         auto sealed = vx::db::machine_protect(short_key, vx::db::KEY_FILE_SEAL_LABEL);
         write_file(f.key_file(), "VXK2" + std::string(sealed->begin(), sealed->end()));
       },
       "keyUnreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    make_store(folder.db_file(), folder.key_file(), "A", c.joined);
    // Has to come before the damage, since no start after it opens the store.
    if (c.joined) { ASSERT_TRUE(start(folder)->db.get()); }  // writes the recovery file
    c.damage(folder);
    const std::string db_before = read_file(folder.db_file());
    // In the "no key file" rows this is false, and the check after the start then demands that no
    // new key file has appeared.
    const bool key_there = fs::exists(folder.key_file());
    const std::string key_before = key_there ? read_file(folder.key_file()) : "";

    auto state = start(folder);
    // The second field tells whether a recovery file lies beside the store, so it follows `joined`
    // whatever the damage was.
    EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(NeedsRecoveryCode{c.reason, c.joined}));
    EXPECT_EQ(state->db.get(), nullptr);
    EXPECT_FALSE(state->db_key);
    // Nothing of the store or its key is replaced.
    EXPECT_EQ(read_file(folder.db_file()), db_before);
    EXPECT_EQ(fs::exists(folder.key_file()), key_there);
    if (key_there) { EXPECT_EQ(read_file(folder.key_file()), key_before); }
  }
}

TEST(InitAppState, AKeyFileInTheOlderFormIsRewrittenWithTheMagic) {
  for (bool matching : {true, false}) {
    SCOPED_TRACE(matching ? "its own key" : "another key");
    DataFolder folder;
    make_store(folder.db_file(), folder.key_file(), "A", false);
    // In the second pass this random key is the one sealed below, and the store refuses it; in the
    // first pass it is replaced by the store's own.
    auto key = vx::db::new_db_key();
    if (matching) {
      auto read = vx::db::read_db_key_file(folder.key_file());
      key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
    }
    auto sealed = vx::db::machine_protect(key->span(), vx::db::KEY_FILE_SEAL_LABEL);
    // The bare seal, without the four bytes "VXK2" in front, is the older form.
    write_file(folder.key_file(), std::string(sealed->begin(), sealed->end()));

    auto state = start(folder);
    // Expected in both passes: the form of the file is renewed even when its key turns out not to
    // open the store.
    EXPECT_TRUE(read_file(folder.key_file()).starts_with("VXK2"));
    EXPECT_EQ(keystore_state_snapshot(*state),
              matching ? KeystoreState(KeystoreReady{}) : KeystoreState(NeedsRecoveryCode{"keyMismatch", false}));
  }
}

TEST(InitAppState, AKeyFileWithoutItsDatabaseIsSetAsideNotOverwritten) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", false);
  const std::string old_key = read_file(folder.key_file());
  // Only the database goes. The key left behind could still be needed for a copy of it, so the
  // start may not write over it.
  fs::remove(folder.db_file());

  auto state = start(folder);
  EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreReady{}));
  // The rest of the name varies, so the entry is looked up by its prefix. Despite the helper's
  // name, what it finds here is a file.
  auto aside = only_folder_with_prefix(folder.data() / "keys", "db.key.orphan-");
  ASSERT_TRUE(aside);
  EXPECT_EQ(read_file(*aside), old_key);
  EXPECT_NE(read_file(folder.key_file()), old_key);
}

TEST(InitAppState, AFailedNestedMigrationWithTheClinicStillInTheOldFolderMakesNoNewStore) {
  vx::diag::TestLog log;
  DataFolder folder;
  // The store lies one level down, in the nested old folder; the places where the start looks for
  // its database and key are empty, as on a new device.
  make_store(folder.data() / "Tallowmere" / "db" / "dental.db", folder.data() / "Tallowmere" / "keys" / "db.key",
             "old", false);
  InitOptions options = init_no_cloud();
  // The migration is not run here, its outcome is handed in. The code "copy_failed" must come back
  // in both the key store state and the log line.
  options.migration = MigrationOutcome{MigrationOutcome::Kind::Failed, 0, 0, "copy_failed"};

  auto state = start(folder, options);
  EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreFailed{"data_folder_migration code=copy_failed"}));
  // Not even the "db" folder, whose presence would stop the next attempt.
  EXPECT_FALSE(fs::exists(folder.data() / "db"));
  EXPECT_FALSE(fs::exists(folder.key_file()));
  EXPECT_TRUE(log.contains(LogLevel::Error, "startup", "failed data_folder_migration code=copy_failed"));

  // Without a database left in the old folder the device starts as new.
  fs::remove_all(folder.data() / "Tallowmere" / "db");
  // The options still carry the failed outcome, so it is the database in the old folder that
  // blocks a new store, not the failure alone. The old key file, which is still there, does not
  // block it.
  EXPECT_EQ(keystore_state_snapshot(*start(folder, options)), KeystoreState(KeystoreReady{}));
}

TEST(InitAppState, AnUnusableDataFolderFailsWithTheFileSystemErrorAndLogsItsHead) {
  vx::diag::TestLog log;
  DataFolder folder;
  // A regular file under the name of the database folder makes creating that folder fail.
  write_file(folder.data() / "db", "not a folder");
  auto state = start(folder);
  // Taken apart and not compared whole, because the message holds the file system's own text.
  auto failed = std::get_if<KeystoreFailed>(&state->keystore);
  ASSERT_NE(failed, nullptr);
  EXPECT_FALSE(failed->message.empty());
  // The part before the first colon. Without a colon, find() gives npos and substr() keeps the
  // whole message.
  const std::string head = failed->message.substr(0, failed->message.find(':'));
  EXPECT_TRUE(log.contains(LogLevel::Error, "startup", "failed " + head));
  EXPECT_FALSE(fs::exists(folder.key_file()));
}

// A first start whose machine key cannot be used tells the screen why, with
// the key's path, so that it can say so in the interface's language; once
// what stood there is gone, the next start makes the store.
TEST(InitAppState, AMachineKeyThatCannotBeUsedOnAFirstStartIsToldWithItsPath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& key)> plant;
    std::string_view reason;
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path& key) {
         // Opening a FIFO for reading normally waits for a writer, so a start that just opened the
         // key would hang here instead of failing.
         fs::create_directories(key.parent_path());
         ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
       },
       kReasonMachineKeyNotAKey},
      {"a folder", [](const fs::path& key) { fs::create_directories(key); }, kReasonMachineKeyNotAKey},
      {"a file of another size", [](const fs::path& key) { write_file(key, "short"); }, kReasonMachineKeyNotAKey},
      {"under a file", [](const fs::path& key) { write_file(key.parent_path(), "x"); },
       kReasonMachineKeyCannotBeMade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    folder.use_machine_key(std::string("keys-") + c.name + "/machine.key");
    // Must name the same path as the line above, where it is given relative to the fixture's root,
    // because the reported path is compared as text.
    const fs::path key = folder.root() / (std::string("keys-") + c.name) / "machine.key";
    c.plant(key);
    auto state = start(folder);
    // The message is the same in all the cases; the reason is what tells them apart.
    EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreFailed{"key store error: machine seal failed",
                                                                            std::string(c.reason), key.string()}));
    EXPECT_FALSE(fs::exists(folder.key_file()));
    // Removes the parent and not just the key: in the "under a file" case the parent is itself the
    // obstacle.
    fs::remove_all(key.parent_path());
    EXPECT_EQ(keystore_state_snapshot(*start(folder)), KeystoreState(KeystoreReady{}));
  }
}

TEST(SyncPolicy, StoredValuesAreBroughtWithinTheirLimits) {
  struct Case {
    std::string stored;
    // Empty when the text is refused as a whole; one bad field is not patched with its default.
    std::optional<Policy> loaded;  // nothing: the defaults stay
  };
  // Order in Policy: enabled, poll, slow poll, slow after, debounce, off-hours poll. In the first
  // row 5 becomes 15, the slow poll of 1 also 15, 10 becomes 60, 0 becomes 1, and the absent
  // off-hours value is 900. In the third, 99999 is cut to 3600 and the slow and off-hours polls of
  // 1 rise to 3600 with it. Unknown fields are passed over. Refused are a missing debounce, a
  // wrong type, a negative, fractional or 2^32 number, a repeated field, trailing text and an
  // array.
  const std::vector<Case> cases = {
      {R"({"enabled":true,"pollSecs":5,"slowPollSecs":1,"slowAfterSecs":10,"debounceSecs":0})",
       Policy{true, 15, 15, 60, 1, 900}},
      {R"({"enabled":false,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5,"offHoursPollSecs":100})",
       Policy{false, 60, 300, 600, 5, 300}},
      {R"({"enabled":true,"pollSecs":99999,"slowPollSecs":1,"slowAfterSecs":999999,"debounceSecs":500,"offHoursPollSecs":1})",
       Policy{true, 3600, 3600, 86400, 120, 3600}},
      {R"( {"debounceSecs":7,"slowAfterSecs":60,"slowPollSecs":30,"pollSecs":20,"enabled":true,"other":[1]} )",
       Policy{true, 20, 30, 60, 7, 900}},
      {R"({"enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600})", std::nullopt},
      {R"({"enabled":1,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5})", std::nullopt},
      {R"({"enabled":true,"pollSecs":-1,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5})", std::nullopt},
      {R"({"enabled":true,"pollSecs":60.5,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5})", std::nullopt},
      {R"({"enabled":true,"pollSecs":4294967296,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5})",
       std::nullopt},
      {R"({"enabled":true,"pollSecs":60,"pollSecs":70,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5})",
       std::nullopt},
      {R"({"enabled":true,"pollSecs":60,"slowPollSecs":300,"slowAfterSecs":600,"debounceSecs":5} x)", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_sync_policy(c.stored);
    // Parsing settles whether the text is usable and clamping only moves numbers, so the clamp
    // never sees a refused text.
    std::optional<Policy> loaded = parsed ? std::optional(clamp_sync_policy(*parsed)) : std::nullopt;
    EXPECT_EQ(loaded, c.loaded) << c.stored;
  }
}

TEST(SyncPolicy, TheStoredPolicyIsLoadedIntoTheSchedulerAtStart) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", false);
  {
    auto state = start(folder);
    // The writer lock and the state both end with the block, so the row is in the store before the
    // next start reads it.
    auto w = state->db.get()->lock_writer();
    ASSERT_TRUE(w->exec(R"(INSERT INTO app_kv (key, value) VALUES ('sync.policy',
        '{"enabled":false,"pollSecs":5,"slowPollSecs":1,"slowAfterSecs":10,"debounceSecs":0}'))"));
  }
  auto state = start(folder);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(state->sync_scheduler->schedule.policy, (Policy{false, 15, 15, 60, 1, 900}));
}

TEST(UpdateMarker, AMarkerForThisVersionIsLoggedAndConsumedOthersOnlyConsumed) {
  struct Case {
    std::string marker;
    std::optional<std::string> just_updated;
    bool logged;
    // True for a marker that cannot be parsed, here one without at_ms and one that is not JSON: it
    // is left in place. A readable one is removed even when it names another version.
    bool stays;
  };
  const std::vector<Case> cases = {
      {R"({"from":"1.0.0-rc.1","to":"1.0.0-rc.2","backup":"pre-update-1.qlbak","at_ms":17,"x":1})", "1.0.0-rc.2",
       true, false},
      {R"({"from":"1.0.0-rc.1","to":"1.0.1","backup":"b","at_ms":17})", std::nullopt, false, false},
      {R"({"from":"1.0.0-rc.1","to":"1.0.0-rc.2","backup":"b"})", std::nullopt, false, true},
      {"not json", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    // Made before the start so that it catches the lines written during it.
    vx::diag::TestLog log;
    DataFolder folder;
    write_file(update_marker_path(folder.data()), c.marker);
    auto state = start(folder);
    EXPECT_EQ(state->updates.just_updated, c.just_updated);
    EXPECT_EQ(log.contains(LogLevel::Info, "update", "updated from=1.0.0-rc.1 to=1.0.0-rc.2"), c.logged);
    EXPECT_EQ(fs::exists(update_marker_path(folder.data())), c.stays);
  }
}

TEST(CloudClient, OnlyAnHttpsServiceWithAKeyGivesAClient) {
  struct Case {
    std::string url;
    std::string key;
    std::optional<std::string> functions;  // where a function call goes
  };
  const std::vector<Case> cases = {
      {"https://svc.example.test", "pk", "https://svc.example.test/functions/v1/f"},
      {"  https://svc.example.test///  ", " pk ", "https://svc.example.test/functions/v1/f"},
      {"http://svc.example.test", "pk", std::nullopt},
      {"HTTPS://svc.example.test", "pk", std::nullopt},
      {"https://svc.example.test", "   ", std::nullopt},
      {"", "pk", std::nullopt},
  };
  for (const Case& c : cases) {
    auto client = start_cloud_client(CloudStart{c.url, c.key, std::nullopt});
    // The path is joined to the base address, so a slash left at its end would show here as a
    // double one.
    EXPECT_EQ(client ? std::optional(vx::cloud::service_url(client->settings, "/functions/v1/f")) : std::nullopt,
              c.functions)
        << c.url;
    if (client) { EXPECT_EQ(client->settings.publishable_key, "pk"); }
  }
}

TEST(CloudClient, TheEnvironmentReplacesTheBuildSettingsOnlyWhenBothAreSet) {
  // A null pointer stands for an unset variable, as getenv() returns it; "" is one that is set but
  // empty, which for the CA file also means none.
  const char* none = nullptr;
  struct Case {
    const char* url;
    const char* key;
    const char* ca;
    std::string base_url;
    std::string key_out;
    std::optional<std::string> ca_out;
  };
  // Address and key are taken as a pair: with one of them missing, both come from the build, so a
  // key is not sent to a service it was not made for. The last row shows that this step does not
  // look at the scheme.
  const std::vector<Case> cases = {
      {none, none, none, "https://built.test", "built-key", std::nullopt},
      {"https://env.test", none, none, "https://built.test", "built-key", std::nullopt},
      {none, "k", "", "https://built.test", "built-key", std::nullopt},
      {"https://env.test", "env-key", "/tmp/ca.pem", "https://env.test", "env-key", "/tmp/ca.pem"},
      {"http://127.0.0.1:1", "env-key", none, "http://127.0.0.1:1", "env-key", std::nullopt},
  };
  for (const Case& c : cases) {
    const CloudStart start = cloud_start("https://built.test", "built-key", c.url, c.key, c.ca);
    EXPECT_EQ(start.base_url, c.base_url);
    EXPECT_EQ(start.publishable_key, c.key_out);
    EXPECT_EQ(start.ca_file ? std::optional(start.ca_file->string()) : std::nullopt, c.ca_out);
  }
  // A plain-http service named by the environment gives no client.
  ::setenv("QUILLORA_CLOUD_URL", "http://127.0.0.1:9", 1);
  ::setenv("QUILLORA_CLOUD_KEY", "env-key", 1);
  EXPECT_FALSE(built_in_cloud_client());
  ::setenv("QUILLORA_CLOUD_URL", "https://127.0.0.1:9", 1);
  // Built while the variables are set, but checked after they are unset: a failing ASSERT leaves
  // the test at once and would pass them on to later tests.
  auto client = built_in_cloud_client();
  ::unsetenv("QUILLORA_CLOUD_URL");
  ::unsetenv("QUILLORA_CLOUD_KEY");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->settings.base_url, "https://127.0.0.1:9");
  EXPECT_EQ(client->clock_offset_ms->load(), 0);
}

TEST(CloudClient, TheDoctorsPageOfTheEnvironmentIsTakenOnlyAsAnHttpsOrigin) {
  const char* none = nullptr;
  // Scheme, host and an optional port are accepted. A path, a query, a host beginning with a
  // hyphen, a colon without a port and an empty text each fall back to the built-in page.
  const std::pair<const char*, const char*> cases[] = {
      {none, "https://doctors.built.test"},
      {"https://doctors.example.org", "https://doctors.example.org"},
      {"https://doctors.example.org:8443", "https://doctors.example.org:8443"},
      {"http://doctors.example.org", "https://doctors.built.test"},
      {"https://doctors.example.org/page", "https://doctors.built.test"},
      {"https://doctors.example.org?x=1", "https://doctors.built.test"},
      {"https://-doctors.example.org", "https://doctors.built.test"},
      {"https://doctors.example.org:", "https://doctors.built.test"},
      {"", "https://doctors.built.test"},
  };
  for (const auto& [env, page] : cases) {
    EXPECT_EQ(doctors_page_from("https://doctors.built.test", env), page) << (env ? env : "unset");
  }
  ::setenv("QUILLORA_DOCTORS_PAGE_URL", "https://doctors.example.org", 1);
  EXPECT_EQ(built_in_doctors_page(), "https://doctors.example.org");
  ::unsetenv("QUILLORA_DOCTORS_PAGE_URL");
}

TEST(InitAfterDbOpen, TakesTheClinicsIdleLimitAndRegistersThisDevice) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", true);
  ::setenv("COMPUTERNAME", "Reception", 1);
  {
    auto state = start(folder);
    auto* db = state->db.get();
    ASSERT_NE(db, nullptr);
    vx::db::OrgSettings settings = vx::db::org_settings_default();
    // Saved by the first start's store; only the second start, which reads it on opening, can show
    // it in the session. 240 minutes are the 14400 seconds expected there.
    settings.auto_lock_minutes = 240;
    ASSERT_TRUE(vx::db::with_write_tx(*db, vx::db::Actor{std::nullopt, vx::db::WriteSource::System},
                                      [&](vx::db::WriteTx& tx) { return vx::db::save_org_settings(tx, settings); }));
  }
  auto state = start(folder);
  ::unsetenv("COMPUTERNAME");
  EXPECT_EQ(state->session.auto_lock, std::chrono::seconds(14400));
  auto devices = vx::db::list_devices(*state->db.get());
  ASSERT_TRUE(devices);
  // Two starts have registered this device, yet there is one row: registering again does not add
  // another.
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].name, "Reception");
  EXPECT_EQ((*devices)[0].app_version, kTestVersion);
}

TEST(InitAfterDbOpen, ADeviceWithoutAClinicKeepsTheDefaultIdleLimit) {
  DataFolder folder;
  auto state = start(folder);
  EXPECT_EQ(state->session.auto_lock, std::chrono::seconds(900));
  // The listener is attached even though no clinic has been set up.
  EXPECT_NE(state->db.get()->change_listener(), nullptr);
}

TEST(LocalDeviceName, FallsBackWhenTheNameIsNotOneLineText) {
  // Invalid UTF-8, a line break, a tab and a terminal escape sequence: each rejects the whole
  // name, with no attempt to keep the usable part.
  for (const char* unfit : {"\xff\xfe", "Front\ndesk", "Front\tdesk", "\x1b]0;x\x07"}) {
    ::setenv("COMPUTERNAME", unfit, 1);
    // PrintToString escapes the bytes, so a failure does not send the control characters to the
    // terminal.
    EXPECT_EQ(local_device_name(), "Quillora PC") << ::testing::PrintToString(unfit);
  }
  ::setenv("COMPUTERNAME", "Front \u202Edesk", 1);
  // U+202E, the right-to-left override, is taken out and the rest of the name kept, unlike the
  // control characters above.
  EXPECT_EQ(local_device_name(), "Front desk");
  ::setenv("COMPUTERNAME", "", 1);
  // An empty value is returned as it is; the fallback name does not step in. Once the variable is
  // unset, the name has to come out non-empty.
  EXPECT_EQ(local_device_name(), "");
  ::unsetenv("COMPUTERNAME");
  EXPECT_FALSE(local_device_name().empty());
}

}  // namespace
}  // namespace vx::app
