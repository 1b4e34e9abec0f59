// The start-up routine in this process: its log lines, the registered state,
// the audit row of a restore applied at start, the error reply's log line in
// the data folder's log, and the data-change notifier.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "state/data_changes.hpp"
#include "data_fixture.hpp"
#include "dispatch/gate.hpp"
#include "lifecycle/startup.hpp"
#include "lifecycle/working_sweep.hpp"
#include "planted_nodes.hpp"
#include "test_app.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/audit.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;

// Gives the log's lines with their timestamps, in the order written. The tests rely on that order
// to tell what was logged before the start line; without_time makes a line comparable.
std::vector<std::string> log_lines(const fs::path& d) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(d / "logs" / "quillora.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The part of a log line after its timestamp.
std::string without_time(const std::string& line) { return line.size() > 25 ? line.substr(25) : line; }

// The options for starts inside the test process: no cloud, and no crash hook, which would
// otherwise stay installed in a process that runs many starts one after another.
SetupOptions no_cloud() { return SetupOptions{.init = InitOptions{.cloud = std::nullopt}, .install_crash_hook = false}; }

// One audit row of a restore. The fields stand in the order of the columns that restore_rows
// selects, since the rows are built by position. Whether the user is NULL has a flag of its own,
// because text alone would not tell NULL from an empty string.
struct RestoreRow {
  std::string tbl, op, field, new_value, source;
  bool user_null = false;
};

std::vector<RestoreRow> restore_rows(vx::db::Db& db) {
  std::vector<RestoreRow> rows;
  // The reader stays locked while the statement steps. The statement is declared after it and so
  // is destroyed first.
  auto r = db.lock_reader();
  auto st = r->prepare(
      "SELECT tbl, op, field, new_value, source, created_by_user IS NULL FROM audit_log WHERE op = 'restore_backup'");
  EXPECT_TRUE(st);
  while (true) {
    // An error and the end of the rows both end the loop, so the callers check the number of rows
    // before they look into one.
    auto row = st->step();
    if (!row || !*row) break;
    rows.push_back({st->column_text(0), st->column_text(1), st->column_text(2), st->column_text(3),
                    st->column_text(4), st->column_int64(5) != 0});
  }
  return rows;
}

TEST(SetupApp, AFreshStartWritesTheStartLineFirstAndRegistersTheState) {
  DataFolder folder;
  auto app = make_app();
  setup_app(*app, folder.data(), no_cloud());
  auto lines = log_lines(folder.data());
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(without_time(lines[0]), "INFO  app start version=1.0.0-rc.2 os=linux");

  auto state = try_app_state(*app);
  ASSERT_TRUE(state);
  // The state must lead back to this very app, not merely to some app: the addresses are compared.
  EXPECT_EQ(state->app_handle->get(), app.get());
  EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreReady{}));
  EXPECT_EQ(state->data_dir, folder.data());
}

// Refused, the environment's doctors' page is said once in the log, after the start line.
TEST(SetupApp, ARefusedDoctorsPageAddressIsLoggedOnceAtStart) {
  const std::string warning =
      "WARN  app doctors_page_refused QUILLORA_DOCTORS_PAGE_URL is not an https origin without a path; the built-in "
      "page is shown";
  // An unset variable and an empty one both count as no wish and give no warning. Of the
  // addresses, the plain https origin is accepted; one is refused for its scheme, the other for
  // its path and query.
  const struct {
    const char* env;
    bool refused;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"https://doctors.example.org", false},
      {"http://doctors.example.org", true},
      {"https://doctors.example.org/page?token=x", true},
  };
  for (const auto& c : cases) {
    // The environment belongs to the whole process, so the variable is set just before the start
    // that reads it and removed right after. Otherwise the next case, or another test, would start
    // with it.
    if (c.env != nullptr) ::setenv("QUILLORA_DOCTORS_PAGE_URL", c.env, 1);
    DataFolder folder;
    {
      auto app = make_app();
      setup_app(*app, folder.data(), no_cloud());
    }
    ::unsetenv("QUILLORA_DOCTORS_PAGE_URL");
    const auto lines = log_lines(folder.data());
    ASSERT_GE(lines.size(), 1u);
    std::vector<std::string> warnings;
    for (const std::string& line : lines) {
      // The filter takes any warning about the doctors' page, whatever its wording, so that a
      // second or a different one makes the comparison fail too.
      if (without_time(line).starts_with("WARN  app doctors_page")) warnings.push_back(without_time(line));
    }
    EXPECT_EQ(warnings, c.refused ? std::vector<std::string>{warning} : std::vector<std::string>{}) << (c.env ? c.env : "unset");
    if (c.refused) { EXPECT_EQ(without_time(lines[1]), warning) << c.env; }
    // The refused address itself must not reach the log, since its query may carry a secret, as
    // the last case's token shows.
    EXPECT_EQ(read_file(folder.data() / "logs" / "quillora.log").find("token=x"), std::string::npos);
  }
}

TEST(SetupApp, ANestedMigrationIsLoggedBeforeTheStartLine) {
  struct Case {
    std::function<void(const fs::path&)> prepare;
    std::string first_line;
  };
  // In the first case one file of five characters moves up, hence files=1 bytes=5. In the second,
  // notes.txt exists in both places, so the migration is refused, and the start line still follows
  // the error.
  const std::vector<Case> cases = {
      {[](const fs::path& d) { write_file(d / "Tallowmere" / "notes.txt", "12345"); },
       "INFO  data_folder_migrated files=1 bytes=5"},
      {[](const fs::path& d) {
         write_file(d / "Tallowmere" / "notes.txt", "12345");
         write_file(d / "notes.txt", "taken");
       },
       "ERROR data_folder_migration code=target_not_empty"},
  };
  for (const Case& c : cases) {
    DataFolder folder;
    c.prepare(folder.data());
    auto app = make_app();
    setup_app(*app, folder.data(), no_cloud());
    auto lines = log_lines(folder.data());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(without_time(lines[0]), c.first_line);
    EXPECT_EQ(without_time(lines[1]), "INFO  app start version=1.0.0-rc.2 os=linux");
  }
}

TEST(SetupApp, WhileTheNestedMigrationFailsEveryStartShowsItAndMakesNoStore) {
  DataFolder folder;
  const fs::path old = folder.data() / "Tallowmere";
  make_store(old / "db" / "dental.db", old / "keys" / "db.key", "old", false);
  write_file(old / "notes.txt", "old");
  write_file(folder.data() / "notes.txt", "in the way");
  // Two starts, because the second must meet the same conflict again and not take the first one's
  // failure as settled.
  for (int start = 0; start < 2; ++start) {
    auto app = make_app();
    setup_app(*app, folder.data(), no_cloud());
    EXPECT_EQ(keystore_state_snapshot(*try_app_state(*app)),
              KeystoreState(KeystoreFailed{"data_folder_migration code=target_not_empty"}));
    // A new, empty store made here would take the place that the clinic's store has yet to move
    // to, and the user would see an empty program instead of the error.
    EXPECT_FALSE(fs::exists(folder.data() / "db"));
  }
  // Once the conflict is gone the clinic's store moves up and opens.
  fs::remove(folder.data() / "notes.txt");
  auto app = make_app();
  setup_app(*app, folder.data(), no_cloud());
  ASSERT_TRUE(try_app_state(*app)->db.get());
  // The label proves that the opened store is the one from the nested folder and not a fresh one.
  EXPECT_EQ(store_label(*try_app_state(*app)->db.get()), "old");
}

TEST(SetupApp, AStagedRestoreIsAppliedAndRecordedOnceInTheAuditLog) {
  DataFolder folder;
  const fs::path d = folder.data();
  make_store(folder.db_file(), folder.key_file(), "A", true);
  // The staged store comes with its own key file, and both have to be swapped in together: store B
  // does not belong to the key of store A.
  make_store(d / "restore-pending" / "dental.db", d / "restore-pending" / "db.key", "B", true);
  write_file(d / "restore-pending" / "info.json", R"({"file": "monday.qlbak", "rows": {"patients": 3}})");
  {
    auto app = make_app();
    setup_app(*app, d, no_cloud());
    auto state = try_app_state(*app);
    ASSERT_TRUE(state->db.get());
    EXPECT_EQ(store_label(*state->db.get()), "B");
    auto rows = restore_rows(*state->db.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].tbl, "backup");
    EXPECT_EQ(rows[0].field, "replace");
    // The value is info.json parsed and written again, so the spaces after the colons and commas
    // of the staged file are gone.
    EXPECT_EQ(rows[0].new_value, R"({"file":"monday.qlbak","rows":{"patients":3}})");
    EXPECT_EQ(rows[0].source, "system");
    EXPECT_TRUE(rows[0].user_null);
    // The marker goes once the row is written. This is what keeps the second start below from
    // recording the same restore again.
    EXPECT_FALSE(fs::exists(d / "restore-applied.json"));
    // The replaced store A is not dropped: a pre-restore folder under the backups is made for it.
    EXPECT_TRUE(only_folder_with_prefix(d / "backups", "pre-restore-"));
  }
  auto app = make_app();
  setup_app(*app, d, no_cloud());
  EXPECT_EQ(restore_rows(*try_app_state(*app)->db.get()).size(), 1u);
}

TEST(SetupApp, ARestoreMarkerWaitsForAnOpenStoreWithAClinicAndTakesNullForNonJson) {
  DataFolder folder;
  const fs::path d = folder.data();
  make_store(folder.db_file(), folder.key_file(), "A", true);
  write_file(d / "restore-applied.json", "not json {");

  // With another machine key the key file does not unseal and the store stays closed. There is
  // nowhere to write the row, so the marker has to wait for a later start.
  folder.use_machine_key("other.key");
  {
    auto app = make_app();
    setup_app(*app, d, no_cloud());
    EXPECT_FALSE(try_app_state(*app)->db.get());
    EXPECT_TRUE(fs::exists(d / "restore-applied.json"));
  }
  folder.use_machine_key("machine.key");
  auto app = make_app();
  setup_app(*app, d, no_cloud());
  auto rows = restore_rows(*try_app_state(*app)->db.get());
  ASSERT_EQ(rows.size(), 1u);
  // A marker that is not JSON is still recorded, with the JSON text null as its value, and is then
  // removed. Its contents are lost, but the fact of the restore is not.
  EXPECT_EQ(rows[0].new_value, "null");
  EXPECT_FALSE(fs::exists(d / "restore-applied.json"));
}

TEST(SetupApp, ARestoreMarkerStaysOnADeviceWithoutAClinic) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", false);
  // The marker is valid JSON and the store opens, so the missing clinic alone is what keeps the
  // marker in place.
  write_file(folder.data() / "restore-applied.json", "{}");
  auto app = make_app();
  setup_app(*app, folder.data(), no_cloud());
  EXPECT_TRUE(try_app_state(*app)->db.get());
  EXPECT_TRUE(fs::exists(folder.data() / "restore-applied.json"));
}

// The sweep of what killed writers left runs beside the start, not in it: a
// noted folder that does not answer (held here) holds neither the start nor
// the store, and the sweep still ends once it answers.
TEST(SetupApp, TheSweepOfKilledWritersFilesRunsBesideTheStartNotInIt) {
  DataFolder folder;
  const fs::path drive = folder.root() / "drive";
  fs::create_directories(drive);
  const std::string left = vx::platform::working_file_path("book.xlsx", vx::core::new_uuid7_text(), "tmp").string();
  ASSERT_TRUE(vx::platform::testing::killed_writer(working_notes_folder(folder.data()), drive, {left}, {left}));
  std::promise<void> answered;
  SetupOptions options = no_cloud();
  // The hook holds the sweep until the promise is fulfilled, as a drive that does not answer
  // would. share() gives a future that can be copied, and with it a lambda that can be copied.
  options.before_sweep = [held = answered.get_future().share()] { held.wait(); };
  auto app = make_app();
  setup_app(*app, folder.data(), std::move(options));
  auto state = try_app_state(*app);
  ASSERT_TRUE(state);
  EXPECT_EQ(keystore_state_snapshot(*state), KeystoreState(KeystoreReady{}));
  auto sweep = app->try_state<WorkingSweep>();
  ASSERT_TRUE(sweep);
  // A wait of zero only asks: the start has returned with the store ready while the sweep has not
  // ended, and the killed writer's file is still there.
  EXPECT_FALSE(sweep->wait_for(std::chrono::milliseconds(0)));
  EXPECT_TRUE(fs::exists(drive / left));

  answered.set_value();
  // The sweep runs on its own, so its end is awaited before its results are looked at. The minute
  // is an upper limit, not an expected time.
  ASSERT_TRUE(sweep->wait_for(std::chrono::seconds(60)));
  EXPECT_FALSE(fs::exists(drive / left));
  EXPECT_TRUE(fs::is_empty(working_notes_folder(folder.data())));
  const auto lines = log_lines(folder.data());
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return without_time(line) == "INFO  startup working files swept removed=1 notes_kept=0";
  }));
}

TEST(SetupApp, AnInternalErrorOfACommandIsLoggedWithItsReferenceInLowerCase) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", true);
  auto app = make_app();
  setup_app(*app, folder.data(), no_cloud());
  AppState& state = *try_app_state(*app);
  {
    // The session is filled in directly instead of through a login, under the mutex that guards
    // it. The activity time comes from the app's own monotonic clock, so the session is a current
    // one.
    std::lock_guard lock(state.session_mutex);
    state.session.user = vx::db::User{.id = "u", .username = "owner"};
    state.session.last_activity = state.clocks.monotonic();
  }
  CaughtReply caught;
  // The handler fails with a text that names a path. The reply may carry only the code and a
  // reference of six characters, and the log line the same reference, so that a user's report can
  // be matched to it.
  answer_gated(*app, caught.reply(), [](Gated&) -> std::expected<nlohmann::json, AppError> {
    return std::unexpected(AppError::internal("disk on fire at /secret/path"));
  });
  const ReplyBody body = caught.get();
  ASSERT_EQ(body.kind, ReplyBody::Kind::Failure);
  const auto reply = nlohmann::json::parse(body.body);
  EXPECT_EQ(reply["code"], "internal");
  std::string ref = reply["message"];
  ASSERT_EQ(ref.size(), 6u);
  // The reply shows the reference in a form for reading aloud or copying, while the log has it in
  // lower case. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  for (char& c : ref) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  const auto lines = log_lines(folder.data());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(without_time(lines.back()), "ERROR command code=internal ref=" + ref);
  EXPECT_EQ(read_file(folder.data() / "logs" / "quillora.log").find("disk on fire"), std::string::npos);
}

TEST(DataChanges, ACommittedWriteIsNotedAndSentWithItsTables) {
  DataFolder folder;
  make_store(folder.db_file(), folder.key_file(), "A", true);
  auto app = make_app();
  setup_app(*app, folder.data(), no_cloud());
  AppState& state = *try_app_state(*app);
  // The subscription starts after the setup, so that the first event to arrive belongs to the
  // write below.
  auto events = app->events().subscribe();
  {
    std::lock_guard lock(state.sync_scheduler->schedule_mutex);
    // A change noted during the setup would make the last check pass without the write, so it is
    // cleared. The block releases the mutex before the write, whose notifier updates the same
    // schedule.
    state.sync_scheduler->schedule.first_change.reset();
  }
  // Recording the operation is itself the write, and it goes to the audit table only, hence the
  // single table name in the event.
  ASSERT_TRUE(vx::db::audit_operation(*state.db.get(), vx::db::Actor{std::nullopt, vx::db::WriteSource::System},
                                      "backup", "backup", "file", "x.qlbak"));
  auto event = events->next(std::chrono::seconds(30));  // a hang guard only
  ASSERT_TRUE(event);
  EXPECT_EQ(event->name, "data-changed");
  EXPECT_EQ(event->data, R"(["audit_log"])");
  std::lock_guard lock(state.sync_scheduler->schedule_mutex);
  EXPECT_TRUE(state.sync_scheduler->schedule.first_change);
}

TEST(DataChanges, TheNotifierKeepsTheFirstChangeSkipsSyncAndWaitsForTheHandle) {
  auto scheduler = std::make_shared<SyncScheduler>(0);
  auto handle = std::make_shared<AppHandleCell>();
  std::int64_t now = 5000;
  // The clock reads the local variable by reference, so each assignment to now sets the time of
  // the next change.
  auto notify = data_change_notifier(scheduler, handle, [&now] { return now; });
  auto app = make_app();
  auto events = app->events().subscribe();

  notify({"patients"});  // before start-up stored the handle: noted, not sent
  EXPECT_EQ(scheduler->schedule.first_change, 5000);
  EXPECT_FALSE(events->next(std::chrono::milliseconds(0)));

  handle->set(*app);
  now = 5010;
  notify({"patients", "patient_phones"});
  // The first change keeps its time of 5000 while the last one moves on to 5010, so the schedule
  // spans the whole run of changes.
  EXPECT_EQ(scheduler->schedule.first_change, 5000);
  EXPECT_EQ(scheduler->schedule.last_change, 5010);
  EXPECT_EQ(scheduler->schedule.last_activity_ms, 5010);
  // The first event received is that of the second call: the change noted before the handle was
  // set is not sent afterwards.
  auto event = events->next(std::chrono::seconds(10));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->data, R"(["patients","patient_phones"])");

  now = 9000;
  {
    // While the scope lives, changes count as coming from the sync itself. The one at 9000 leaves
    // last_change at 5010, so that applied changes do not ask for another sync, yet the windows
    // still hear of it.
    ApplyingSyncScope applying;
    notify({"visits"});
  }
  EXPECT_EQ(scheduler->schedule.last_change, 5010);
  event = events->next(std::chrono::seconds(10));
  ASSERT_TRUE(event);  // still sent
  EXPECT_EQ(event->data, R"(["visits"])");
  // The scope's end must clear the mark, or later changes made by users would be left out of the
  // schedule as well.
  EXPECT_FALSE(applying_sync());
}

}  // namespace
}  // namespace vx::app
