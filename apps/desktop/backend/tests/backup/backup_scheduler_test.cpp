/*
 * Tests when the automatic backup runs, by moving a fake clock through Cairo local time. One table
 * checks the due rule alone; the other tests drive the scheduler's loop or a single pass, or send
 * window events, and then look at the audit rows, the stored status and the files in the folder.
 * The sleep function handed to the loop is what advances the clock, so a whole year passes without
 * waiting, and its false answer ends the loop. The backup status carries over between passes,
 * which is why some tests reset it or compare it with an earlier copy.
 */
#include "backup/backup_scheduler.hpp"

#include <gtest/gtest.h>

#include <map>

#include "backup_fixture.hpp"
#include "lifecycle/window_events.hpp"
#include "sync/file_join_state.hpp"
#include "sync/join_runner.hpp"
#include "vx/db/store/app_kv.hpp"

namespace vx::app::testing {
namespace {

namespace fs = std::filesystem;
using vx::core::CivilDate;

vx::core::TimeZone cairo() { return vx::core::find_time_zone("Africa/Cairo").value(); }

// The minute counts from local midnight: 480 is 08:00, 1260 is 21:00 and 1439 is 23:59.
std::int64_t cairo_ms(CivilDate date, std::uint32_t minute) {
  return vx::core::local_minute_to_utc_ms(cairo(), date, minute).value();
}

// A default config is switched on and timed for 21:00. The pairs of cases sit on both sides of
// each limit: minute 1259 against 1260 for the hour, and nine against ten minutes for the pause
// after a failure.
TEST(BackupDue, FollowsTheSettingsTheLastSuccessAndTheRetryPause) {
  const CivilDate day{2025, 3, 10};
  struct Case {
    std::string what;
    vx::db::BackupConfig config;
    vx::db::BackupStatus status;
    std::int64_t now;
    bool due;
  };
  vx::db::BackupConfig on_close;
  on_close.mode = vx::db::BackupMode::OnClose;
  vx::db::BackupConfig off;
  off.enabled = false;
  auto success_at = [](std::int64_t at) {
    vx::db::BackupStatus s;
    s.last_success_at = at;
    s.last_attempt_at = at;
    return s;
  };
  // With no success recorded, the retry pause is the one thing that can hold back a backup after
  // 21:00.
  auto failed_at = [](std::int64_t at) {
    vx::db::BackupStatus s;
    s.last_attempt_at = at;
    s.last_error = "backup_folder_unavailable";
    return s;
  };
  const std::vector<Case> cases = {
      {"20:59 is not yet due", {}, {}, cairo_ms(day, 1259), false},
      {"21:00 is due", {}, {}, cairo_ms(day, 1260), true},
      {"the mode on close never is", on_close, {}, cairo_ms(day, 1300), false},
      {"switched off never is", off, {}, cairo_ms(day, 1300), false},
      {"a success this clinic day", {}, success_at(cairo_ms(day, 480)), cairo_ms(day, 1300), false},
      {"a success at 23:59 yesterday", {}, success_at(cairo_ms({2025, 3, 9}, 1439)), cairo_ms(day, 1260), true},
      {"a success at 23:59 holds the next morning", {}, success_at(cairo_ms({2025, 3, 9}, 1439)),
       cairo_ms(day, 600), false},
      {"a failure nine minutes ago", {}, failed_at(cairo_ms(day, 1260)), cairo_ms(day, 1269), false},
      {"a failure ten minutes ago", {}, failed_at(cairo_ms(day, 1260)), cairo_ms(day, 1270), true},
  };
  for (const Case& c : cases) EXPECT_EQ(backup_due(c.config, c.status, c.now, cairo()), c.due) << c.what;
}

class BackupScheduling : public BackupFixture {
 protected:
  std::vector<std::string> audit_files(const std::string& op, const std::string& field) {
    std::vector<std::string> out;
    for (const auto& row : backup_audit()) {
      if (row[0] != op || row[1] != field) continue;
      auto v = nlohmann::json::parse(row[2]);
      // Rows without a file name, as a failure may leave, give their whole JSON instead, so the
      // size of the result still counts the matching rows.
      out.push_back(v.contains("file") ? v["file"].get<std::string>() : v.dump());
    }
    return out;
  }
};

// The names the retention rule keeps, worked out with the standard calendar.
std::set<std::string> reference_survivors(const std::vector<std::chrono::year_month_day>& dates, unsigned keep_daily,
                                          unsigned keep_weekly) {
  using namespace std::chrono;
  // A week belongs to the year its Thursday falls in. For Wednesday 2025-12-31 the step is two
  // days back to Monday and three on, giving Thursday 2026-01-01, so the date counts as week 1 of
  // 2026.
  auto iso_week = [](year_month_day d) {
    const sys_days s{d};
    const sys_days thursday = s - (weekday{s} - Monday) + days{3};
    const year y = year_month_day{thursday}.year();
    return std::pair{int(y), ((thursday - sys_days{y / January / 1}).count() / 7) + 1};
  };
  // The dates must come in ascending order, since reversing them is what puts the newest first.
  std::vector<year_month_day> newest(dates.rbegin(), dates.rend());
  std::set<std::string> kept;
  std::set<std::pair<int, long>> weeks;
  auto name = [](year_month_day d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "quillora-%04d%02u%02u-2100-auto.qlbak", int(d.year()), unsigned(d.month()),
                  unsigned(d.day()));
    return std::string(buf);
  };
  for (std::size_t i = 0; i < newest.size(); ++i) {
    if (i < keep_daily) kept.insert(name(newest[i]));
    // The insert has to run before the size check, because it is what counts a new week, also when
    // the daily rule already kept that date. With backups up to 2025-12-31 and limits 7 and 4, the
    // daily rule keeps December 25 to 31; the weekly rule picks 31, 28, 21 and 14, so nine names
    // remain.
    if (weeks.insert(iso_week(newest[i])).second && weeks.size() <= keep_weekly) kept.insert(name(newest[i]));
  }
  return kept;
}

TEST_F(BackupScheduling, AYearOfClinicDaysTakesOneBackupADayAndKeepsWhatTheRuleKeeps) {
  const CivilDate manual_day{2025, 6, 10};
  CivilDate today{2025, 1, 1};
  clock_.set_wall_ms(cairo_ms(today, 480));
  // The program runs from 08:00 to 23:00 clinic time each day of 2025.
  auto sleep = [&](std::chrono::milliseconds period) {
    std::int64_t next = clock_.wall->load() + period.count();
    // From 23:00 the clock jumps to 08:00 on the next day, and leaving 2025 ends the loop. The
    // night is skipped as if the program were closed.
    if (vx::core::utc_ms_to_local_date_minute(cairo(), next).minute >= 23 * 60) {
      today = vx::core::date_add_days(today, 1).value();
      if (today.year != 2025) return false;
      next = cairo_ms(today, 480);
      clock_.set_wall_ms(next);
      // The clock already stands at 08:00 here, which gives the manual file its 0800 stamp. Its
      // success counts for that clinic day, so no automatic backup follows at 21:00.
      if (today == manual_day) {
        EXPECT_TRUE(call("backup_run_now").value);
      }
      return true;
    }
    clock_.set_wall_ms(next);
    return true;
  };
  backup_scheduler_loop(*app_, *state_, sleep);

  const std::vector<std::string> written = audit_files("backup", "auto");
  std::vector<std::chrono::year_month_day> days;
  std::set<std::string> seen;
  for (const std::string& name : written) {
    auto stamp = vx::db::parse_auto_backup_name(name);
    ASSERT_TRUE(stamp) << name;
    EXPECT_EQ(stamp->time, 2100u) << name;
    // "quillora-" is nine characters long, so the eight from position 9 are the date.
    EXPECT_TRUE(seen.insert(name.substr(9, 8)).second) << "two on one day: " << name;
    // The stamp holds the date as one number: 20250425 splits into 2025, 4 and 25.
    days.emplace_back(std::chrono::year{int(stamp->date / 10000)}, std::chrono::month{(stamp->date / 100) % 100},
                      std::chrono::day{stamp->date % 100});
  }
  EXPECT_EQ(written.size(), 364u) << "every day of the year but the one with the manual backup";
  EXPECT_FALSE(seen.contains("20250610"));
  // Cairo moves its clocks on the night into 25 April and the night into 31 October 2025; the
  // backup must not be lost around either change.
  EXPECT_TRUE(seen.contains("20250425") && seen.contains("20251030") && seen.contains("20251031"));

  std::set<std::string> expected = reference_survivors(days, 7, 4);
  // The manual file is long past both limits by the year's end, yet it stays: retention removes
  // automatic backups and leaves this one.
  expected.insert("quillora-20250610-0800-manual.qlbak");
  EXPECT_EQ(files_in(default_folder()), expected);
}

// A join holds the automatic backup back until it finished and the device
// settled: a join under way (from a file or the cloud) never lets it start,
// a finished one from five minutes after its end.
TEST_F(BackupScheduling, NoAutomaticBackupUntilAJoinHasFinishedAndSettled) {
  const CivilDate day{2025, 3, 10};
  const std::int64_t due = cairo_ms(day, 1260);
  struct Case {
    const char* what;
    std::string state;  // "join.state"; empty for none
    std::int64_t now;
    bool backs_up;
  };
  // The clock stands at 21:00 in all the cases, so the join state alone decides. The last one lies
  // exactly at the settling time, which already counts as settled.
  const Case cases[] = {
      {"no join", "", due, true},
      {"a join from a file under way", waiting_file_join_state_text(due - 3'600'000), due, false},
      {"a cloud join under way", join_state_text(false, due - 3'600'000), due, false},
      {"a join finished a minute ago", join_state_text(true, due - 60'000), due, false},
      {"a join finished five minutes ago", join_state_text(true, due - kJoinSettleMs), due, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block gives the writer back before the pass below needs the database.
      auto w = db_->lock_writer();
      if (c.state.empty()) { ASSERT_TRUE(w->exec("DELETE FROM app_kv WHERE key = 'join.state'")); }
      else ASSERT_TRUE(vx::db::app_kv_upsert(*w, vx::db::kJoinStateKey, c.state));
    }
    EXPECT_EQ(join_unsettled(*db_, c.now), !c.backs_up);
    // Audit rows pile up over the cases, so the count is compared with the one just before the
    // pass.
    const std::size_t before = audit_files("backup", "auto").size();
    clock_.set_wall_ms(c.now);
    backup_scheduler_pass(*app_, *state_);
    EXPECT_EQ(audit_files("backup", "auto").size(), before + (c.backs_up ? 1 : 0));
    // The next case's clinic day starts without this one's backup.
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec("DELETE FROM app_kv WHERE key = 'backup.status'"));
  }
}

// The good backup made first gives the status a success that the later failures must leave
// untouched.
TEST_F(BackupScheduling, AnUnusableFolderIsRetriedTenMinutesAfterEachFailedStart) {
  ASSERT_TRUE(call("backup_run_now").value);
  const vx::db::BackupStatus good = status();
  vx::db::BackupConfig config;
  config.folder = (folder_.root() / "unplugged" / "drive").string();
  save_config(config);

  const CivilDate day = vx::core::date_add_days(
      vx::core::utc_ms_to_local_date_minute(cairo(), *good.last_success_at).date, 1).value();
  // Starting at 20:50 lets the loop reach 21:00 by itself. The sleep still answers true at 22:00
  // (minute 1320), so that pass runs too: one failure every ten minutes over an hour, both ends
  // included, makes seven.
  clock_.set_wall_ms(cairo_ms(day, 1250));
  auto sleep = [&](std::chrono::milliseconds period) {
    clock_.set_wall_ms(clock_.wall->load() + period.count());
    return clock_.wall->load() <= cairo_ms(day, 1320);
  };
  backup_scheduler_loop(*app_, *state_, sleep);

  EXPECT_EQ(audit_files("backup_failed", "auto").size(), 7u) << "21:00, 21:10, ... 22:00";
  const vx::db::BackupStatus s = status();
  EXPECT_EQ(s.last_error, "backup_folder_unavailable");
  EXPECT_EQ(s.last_attempt_at, cairo_ms(day, 1320));
  // A failed start moves the error and the attempt time, but the last success with its file and
  // size stays as it was.
  EXPECT_EQ(s.last_success_at, good.last_success_at);
  EXPECT_EQ(s.last_file, good.last_file);
  EXPECT_EQ(s.last_size, good.last_size);
}

TEST_F(BackupScheduling, ClosingWithTheModeOnCloseTakesOneAutomaticBackupAndEnds) {
  vx::db::BackupConfig config;
  config.mode = vx::db::BackupMode::OnClose;
  save_config(config);
  // Neither another event on the main window nor a close of the print window may start the exit
  // backup.
  EXPECT_EQ(on_main_window_event(*app_, {"main", WindowEvent::Kind::Other}), CloseDecision::Proceed);
  EXPECT_EQ(on_main_window_event(*app_, {"print-1", WindowEvent::Kind::CloseRequested}), CloseDecision::Proceed);
  // The window is kept open while the backup is written; the main loop then ends on its own with
  // code 0.
  ASSERT_EQ(on_main_window_event(*app_, {"main", WindowEvent::Kind::CloseRequested}), CloseDecision::KeepOpen);
  EXPECT_EQ(app_->main_loop().run().exit_code, 0);

  const std::set<std::string> files = files_in(default_folder());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files.begin()->ends_with("-auto.qlbak"));
  const auto audit = backup_audit();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0][1], "auto");
  EXPECT_EQ(audit[0][3], "system");
  EXPECT_EQ(audit[0][4], "-");
  EXPECT_EQ(backup_events(std::chrono::milliseconds(500)), 1);
}

TEST_F(BackupScheduling, ASecondCloseDuringTheExitBackupEndsAtOnce) {
  vx::db::BackupConfig config;
  config.mode = vx::db::BackupMode::OnClose;
  save_config(config);
  // Set by hand in place of a running backup. The close must then end the program without waiting
  // for the flag to clear or writing a second file.
  state_->backup_busy = true;  // the first exit backup is still writing
  ASSERT_EQ(on_main_window_event(*app_, {"main", WindowEvent::Kind::CloseRequested}), CloseDecision::KeepOpen);
  EXPECT_EQ(app_->main_loop().run().exit_code, 0);
  EXPECT_TRUE(files_in(default_folder()).empty());
}

TEST_F(BackupScheduling, ClosingWithTheTimedModeEndsWithoutABackup) {
  EXPECT_EQ(on_main_window_event(*app_, {"main", WindowEvent::Kind::CloseRequested}), CloseDecision::Proceed);
  vx::db::BackupConfig off;
  // Switched off wins over the mode on close, so the window may close at once.
  off.enabled = false;
  off.mode = vx::db::BackupMode::OnClose;
  save_config(off);
  EXPECT_EQ(on_main_window_event(*app_, {"main", WindowEvent::Kind::CloseRequested}), CloseDecision::Proceed);
  EXPECT_TRUE(files_in(default_folder()).empty());
}

}  // namespace
}  // namespace vx::app::testing
