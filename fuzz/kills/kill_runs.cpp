// Kill runs: the built program killed (SIGKILL, as a power cut) at random
// moments of its long jobs, during bursts of writes and inside an update's
// install, then started again, checking that every job was all or nothing,
// that nothing acknowledged was lost and that no working file, partial
// release or staged folder is left once the next start (or the next write
// into the same folder) has run. Not part of the test suite: a full run
// takes most of an hour.
//
//   build/fuzz/quillora-kill-runs [--gtest_filter=KillRuns.Backup]
//
// VX_KILL_ROUNDS kills per run (50), VX_KILL_SEED the moments' seed. Each run
// prints one line of counts ("kill-run <name> rounds=... ..."); a finding
// fails the run with the round, the moment and what was found.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "data_fixture.hpp"
#include "next_release_suite.hpp"
#include "running_program.hpp"
#include "scripted_dialogs.hpp"
#include "store_beside.hpp"
#include "vx/core/hex.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Unset, zero, negative or non-numeric text falls back to 50, since atoi gives 0 for text without
// leading digits; "12" gives 12. The loops call this in their condition, so it is read again on
// each pass.
int rounds() {
  const char* n = std::getenv("VX_KILL_ROUNDS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 50;
}

// Read as decimal; text without digits gives seed 0, not the default. The same seed repeats the
// drawn fractions, not the milliseconds, because moments are scaled by a job length measured
// afresh in each run.
std::uint64_t seed() {
  const char* s = std::getenv("VX_KILL_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 10) : 20261217;
}

// What a killed writer may leave: working files of a save or a backup, a
// partial release, a staged restore not yet put in place, a pre-update
// marker, anything named as temporary.
bool leftover_name(const std::string& name) {
  return vx::platform::is_working_file_name(name) || vx::db::is_backup_working_file_name(name) ||
         name.starts_with(".incoming-") || name == "restore-pending" || name == "pre-update.json" ||
         name.ends_with(".tmp") || name.ends_with(".part") || name.ends_with(".partial");
}

// Every leftover under `folders`, by path.
std::vector<std::string> leftovers(const std::vector<fs::path>& folders) {
  std::vector<std::string> out;
  for (const fs::path& folder : folders) {
    // The error code is made anew for each folder. A folder that does not exist adds nothing
    // instead of throwing, and an error in one folder ends that walk without stopping the next.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // Folders are tested by name as well as files. Inside a matching folder only entries whose
      // own name matches are listed too.
      if (leftover_name(it->path().filename().string())) out.push_back(it->path().string());
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

Json patient_form(const std::string& name) { return {{"nameEn", name}, {"phones", Json::array()}}; }

// One clinic's folder, its scripted dialogs and the program started on it.
struct Clinic {
  // Must stay declared before dialogs, whose initialiser uses root.path(); members are built in
  // order of declaration.
  TempDir root;
  ProgramDialogs dialogs{root.path()};
  // Filled by the first start() and empty if the answer held no code. JoinFromSyncFile hands it to
  // join_file_apply on a second machine.
  std::string recovery_code;
  // Set once the setup has answered 200, so that later starts on the same folder skip it and go
  // straight to the sign-in.
  bool made = false;

  fs::path data() const { return root.path() / "Quillora"; }

  // The key file's path hangs on root, so restarts of one clinic get the same path while two
  // clinics in one test get different ones.
  std::vector<std::string> env() const {
    std::vector<std::string> e = dialogs.env();
    e.push_back("QUILLORA_MACHINE_KEY=" + (root.path() / "machine.key").string());
    // A closed loopback port: no check leaves the machine.
    e.push_back("QUILLORA_UPDATE_ENDPOINT=http://127.0.0.1:9/latest.json");
    return e;
  }

  // The program started and signed in; the clinic made on the first start.
  std::unique_ptr<Running> start() {
    // Null stands for any failed step: program not ready, setup refused or sign-in refused.
    // Callers must test the pointer before they post.
    auto app = std::make_unique<Running>(root.path(), env());
    if (!app->ready()) return nullptr;
    if (!made) {
      if (app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status != 200)
        return nullptr;
      recovery_code = app->post("recovery_sheet").body.value("recoveryCode", "");
      (void)app->post("recovery_skip");
      made = true;
    }
    if (app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status != 200) return nullptr;
    return app;
  }

  // Adds `n` patients named "<prefix> <i>" through the migration import, in
  // imports of 2,500 rows: each answers within the client's wait on a loaded
  // machine too.
  Answer import_patients(Running& app, const std::string& prefix, int n) {
    Answer a;
    // With n = 20000 this makes eight files, starting at 0, 2500 and so on to 17500. The row
    // number runs on across files, so no name repeats within one prefix. With n = 0 nothing is
    // imported and the default Answer comes back.
    for (int from = 0; from < n; from += 2500) {
      const fs::path csv = root.path() / (prefix + "-" + std::to_string(from) + ".csv");
      {
        // The inner block closes the stream, so the rows are flushed to disk before the program is
        // told to open the file.
        std::ofstream out(csv);
        out << "Name\n";
        for (int i = from; i < std::min(n, from + 2500); ++i) out << prefix << " " << i << "\n";
      }
      a = pick_import(app, csv);
      if (a.status == 200) a = app.post("migrate_apply");
      // The first refused step ends the work and its answer is returned; files applied before it
      // stay imported.
      if (a.status != 200) return a;
    }
    return a;
  }

  // Runs the import up to the analysis and leaves migrate_apply to the caller, which lets
  // MigrationImport kill the apply alone. If the pick is refused, its answer is returned and
  // nothing is analysed.
  Answer pick_import(Running& app, const fs::path& csv) {
    // The scripted answer has to be in place before the post that opens the dialog.
    dialogs.answer(csv);
    Answer picked = app.post("migrate_pick", {{"title", "Choose a file"}});
    if (picked.status != 200) return picked;
    // Fits the files the tests write: the header in row 0 and the name in column 0, the one column
    // there is.
    const Json mapping = {{"headerRow", 0},          {"fields", Json::array({{{"field", "name"}, {"column", 0}}})},
                          {"dateOrder", "dmy"},      {"keepOldNumbers", false},
                          {"defaultAction", "skip"}, {"doctorId", nullptr},
                          {"chairId", nullptr},      {"apptMinutes", 30}};
    return app.post("migrate_analyze", {{"mapping", mapping}});
  }
};

// The integrity check and the patient count of the store under `root`,
// opened beside the running program.
std::pair<std::string, std::int64_t> store_look(const fs::path& root) {
  Beside store(root);
  // Neither value can pass a caller's check: the text is not "ok" and no expected count is -1.
  if (!store.open()) return {"store not open", -1};
  const std::string count = store.text("SELECT count(*) FROM patients");
  return {store.text("PRAGMA integrity_check"), std::atoll(count.c_str())};
}

// The clinic's data key, to read its backups.
std::vector<std::uint8_t> backup_key(const fs::path& root) {
  Beside store(root);
  // Text that is not hex gives an empty key, so the caller checks the length before it views the
  // bytes as a fixed span of 32.
  return vx::core::from_hex(store.text("SELECT lower(hex(odk)) FROM org_keys")).value_or(std::vector<std::uint8_t>{});
}

// Runs `job` on a thread, kills the program `moment` later; true when the
// job had answered 200 before the kill.
bool kill_during(Running& app, const std::function<Answer()>& job, milliseconds moment) {
  // The async policy starts the job at once on its own thread; a deferred one would not run until
  // asked for its result, and the kill would find the program idle.
  auto run = std::async(std::launch::async, job);
  // A job that ends early ends the wait, so the kill then comes straight away. With a moment of
  // 300 ms, a 400 ms job is killed in flight; with 500 ms it is killed just after its answer at
  // 400.
  const bool done = run.wait_for(moment) == std::future_status::ready;
  // The result of a future can be taken once only. It is taken here when the job is done and
  // further down when it is not, never both. An answer other than 200 gives false as well.
  const bool ok = done && run.get().status == 200;
  app.kill_now();
  // The kill comes first, so this waits on a request whose program is gone. It must end before the
  // return, because the job holds references to the caller's objects.
  if (!done) (void)run.get();
  return ok;
}

// Wall time from the post to its answer, cut to whole milliseconds. The answer pointer may be null
// when only the time is wanted.
milliseconds timed(const std::function<Answer()>& job, Answer* answer = nullptr) {
  const auto begin = Clock::now();
  Answer a = job();
  if (answer != nullptr) *answer = a;
  return std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
}

// The counts one run prints.
struct Tally {
  std::string name;
  // finished counts jobs that answered 200 before the kill. killed_inside counts rounds where a
  // leftover name lay on disk right after it, so a job cut short without leaving such a file is
  // not in it. Runs that never set a count print it as 0. left_after_start alone is not always a
  // fault: the backup and export runs allow leftovers until the next write.
  int rounds = 0, finished = 0, killed_inside = 0, left_after_start = 0, left_after_write = 0, faults = 0;
  milliseconds length{0};
  std::map<std::string, int> outcomes;
  // The failure is non-fatal, so the round and the run go on and later findings are counted too.
  // One round can add several faults, so faults may exceed rounds.
  void fault(int round, milliseconds moment, const std::string& what) {
    ++faults;
    ADD_FAILURE() << name << " round " << round << " (kill at " << moment.count() << " ms): " << what;
  }
  // A line a round, so that a run cut short still tells how far it got.
  void round_done() {
    // Called from the increment part of the loops, so a round left by continue is still counted,
    // while one ended by a failed ASSERT is not, as that returns from the test.
    ++rounds;
    std::cout << "kill-run-round " << name << " " << rounds << " faults=" << faults << std::endl;
  }
  void print() const {
    std::ostringstream line;
    line << "kill-run " << name << " rounds=" << rounds << " job_ms=" << length.count()
         << " answered_before_kill=" << finished << " killed_inside=" << killed_inside
         << " leftovers_after_start=" << left_after_start << " leftovers_after_next_write=" << left_after_write
         << " faults=" << faults;
    // Only outcomes that were touched are printed, in the order of their names.
    for (const auto& [k, v] : outcomes) line << " " << k << "=" << v;
    std::cout << line.str() << std::endl;
  }
};

class KillRuns : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts its draws from the seed again,
  // whether it runs alone or after others.
  std::mt19937_64 random_{seed()};
  // A moment within [from, to] of `length`.
  milliseconds moment(milliseconds length, double from = 0.0, double to = 1.1) {
    std::uniform_real_distribution<double> d(from, to);
    return milliseconds(static_cast<std::int64_t>(d(random_) * static_cast<double>(length.count())));
  }
};

// One clinic serves all rounds, and its backups pile up in the same folder. Each round kills a
// backup, starts again, checks the store and the backups, then makes a whole backup and checks
// again.
TEST_F(KillRuns, Backup) {
  Tally t{"backup_run_now"};
  Clinic clinic;
  {
    auto app = clinic.start();
    ASSERT_TRUE(app);
    ASSERT_EQ(clinic.import_patients(*app, "Backup", 20000).status, 200);
    t.length = timed([&] { return app->post("backup_run_now"); });
  }
  // Read once, after the program's scope has ended, and used for the backups of all rounds, since
  // the clinic stays the same.
  const std::vector<std::uint8_t> key = backup_key(clinic.root.path());
  ASSERT_EQ(key.size(), 32u);
  const fs::path folder = clinic.data() / "backups" / "auto";
  // Names already looked at. A name goes in whether or not it could be read, so a bad backup is
  // reported once and not again in each later round.
  std::set<std::string> read_whole;
  auto check_backups = [&](int round, milliseconds at) {
    for (const std::string& n : names_in(folder)) {
      if (!n.ends_with(".qlbak") || read_whole.contains(n)) continue;
      auto read = vx::db::read_backup_file(folder / n, std::span<const std::uint8_t, 32>(key.data(), 32), {});
      if (!read) t.fault(round, at, "backup " + n + " does not read: " + vx::db::db_error_display(read.error()));
      read_whole.insert(n);
    }
  };
  for (int round = 0; round < rounds(); ++round, t.round_done()) {
    const milliseconds at = moment(t.length);
    {
      auto app = clinic.start();
      ASSERT_TRUE(app) << round;
      if (kill_during(*app, [&] { return app->post("backup_run_now"); }, at)) ++t.finished;
    }
    // Looked at before the next start, because that start may clear what the kill left.
    const auto inside = leftovers({folder});
    t.killed_inside += inside.empty() ? 0 : 1;
    auto app = clinic.start();
    ASSERT_TRUE(app) << round;
    const auto [integrity, patients] = store_look(clinic.root.path());
    // A backup must leave the store as it was, so the count is the imported 20000 wherever the
    // kill fell.
    if (integrity != "ok" || patients != 20000) t.fault(round, at, integrity + " patients=" + std::to_string(patients));
    // Only counted here; the same names become a fault once the next backup has run.
    if (!leftovers({clinic.data()}).empty()) ++t.left_after_start;
    check_backups(round, at);
    if (app->post("backup_run_now").status != 200) t.fault(round, at, "the next backup failed");
    if (auto left = leftovers({clinic.data()}); !left.empty()) {
      ++t.left_after_write;
      t.fault(round, at, "left after the next backup: " + joined(left));
    }
    check_backups(round, at);
  }
  t.outcomes["backups_read_whole"] = static_cast<int>(read_whole.size());
  t.print();
}

// The clinic swings between two known states, 0 and 10000 patients, each held in its own backup
// file. After a kill the store must hold one of the two, and what it holds decides the next
// round's restore.
TEST_F(KillRuns, Restore) {
  Tally t{"restore_apply"};
  Clinic clinic;
  const fs::path empty = clinic.root.path() / "empty.qlbak";
  const fs::path full = clinic.root.path() / "full.qlbak";
  constexpr std::int64_t kFull = 10000;
  std::int64_t patients = 0;
  {
    auto app = clinic.start();
    ASSERT_TRUE(app);
    clinic.dialogs.answer(empty);
    ASSERT_EQ(app->post("backup_save_as", {{"title", "Save"}}).status, 200);
    ASSERT_EQ(clinic.import_patients(*app, "Restore", kFull).status, 200);
    clinic.dialogs.answer(full);
    ASSERT_EQ(app->post("backup_save_as", {{"title", "Save"}}).status, 200);
    patients = kFull;
    // A replace back to the empty clinic, timed up to its restart.
    clinic.dialogs.answer(empty);
    ASSERT_EQ(app->post("restore_pick", {{"title", "t"}}).status, 200);
    Answer a;
    t.length = timed([&] { return app->post("restore_apply", {{"mode", "replace"}, {"confirm", "Al Noor"}}); }, &a);
    ASSERT_EQ(a.status, 200) << a.text;
    patients = 0;
  }
  {
    // The start that puts it in place; then a merge of the full one, timed.
    auto app = clinic.start();
    ASSERT_TRUE(app);
    // Shows that the replace really took effect at this start; otherwise the merge below would be
    // timed on a full clinic.
    ASSERT_EQ(store_look(clinic.root.path()).second, 0);
    clinic.dialogs.answer(full);
    ASSERT_EQ(app->post("restore_pick", {{"title", "t"}}).status, 200);
    // The longer of the two jobs sets the range, so late moments of the slower one are reached. If
    // a replace takes 300 ms and a merge 900, moments run up to 990, and many replaces will have
    // answered before their kill.
    t.length = std::max(t.length, timed([&] { return app->post("restore_apply", {{"mode", "merge"}}); }));
    patients = store_look(clinic.root.path()).second;
    ASSERT_EQ(patients, kFull);
  }
  for (int round = 0; round < rounds(); ++round, t.round_done()) {
    const milliseconds at = moment(t.length);
    // From the full clinic a replace with the empty one; from the empty one
    // a merge or a replace with the full one.
    const bool to_empty = patients == kFull;
    // The draw is made only from the empty state. It shares the generator with moment(), so the
    // later moments depend on how earlier rounds ended as well as on the seed.
    const bool merge = !to_empty && random_() % 2 == 0;
    const std::int64_t after = to_empty ? 0 : kFull;
    {
      auto app = clinic.start();
      ASSERT_TRUE(app) << round;
      clinic.dialogs.answer(to_empty ? empty : full);
      ASSERT_EQ(app->post("restore_pick", {{"title", "t"}}).status, 200) << round;
      // The replace sends the clinic's English name from the setup as its confirmation; the merge
      // sends none.
      const Json args = merge ? Json{{"mode", "merge"}} : Json{{"mode", "replace"}, {"confirm", "Al Noor"}};
      if (kill_during(*app, [&] { return app->post("restore_apply", args); }, at)) ++t.finished;
    }
    t.killed_inside += leftovers({clinic.data()}).empty() ? 0 : 1;
    auto app = clinic.start();
    ASSERT_TRUE(app) << round;
    const auto [integrity, now] = store_look(clinic.root.path());
    // The count before and the count wanted tell the cases apart. Going from 0 to 10000 by a
    // merge, 0 gives merge_old, 10000 gives merge_new and 4000 gives merge_other, which is a
    // fault.
    ++t.outcomes[std::string(merge ? "merge_" : "replace_") + (now == patients ? "old" : now == after ? "new" : "other")];
    if (integrity != "ok" || (now != patients && now != after))
      t.fault(round, at, integrity + " patients=" + std::to_string(now) + " (before " + std::to_string(patients) +
                             ", restored " + std::to_string(after) + ")");
    // Stricter than the backup run: the start alone must have cleared everything, with no further
    // write allowed for.
    if (auto left = leftovers({clinic.data()}); !left.empty()) {
      ++t.left_after_start;
      t.fault(round, at, "left after the next start: " + joined(left));
    }
    // What was found becomes the next round's starting point, so a restore that did not happen is
    // tried again from the same state.
    patients = now;
  }
  t.print();
}

TEST_F(KillRuns, SyncFileExport) {
  Tally t{"file_export"};
  Clinic clinic;
  const fs::path drive = clinic.root.path() / "drive";
  fs::create_directories(drive);
  std::uint64_t rows = 0;
  {
    auto app = clinic.start();
    ASSERT_TRUE(app);
    ASSERT_EQ(clinic.import_patients(*app, "Export", 20000).status, 200);
    clinic.dialogs.answer(drive / "timed.qlsync");
    Answer a;
    t.length = timed([&] { return app->post("file_export", {{"mode", "full"}, {"title", "Save"}}); }, &a);
    ASSERT_EQ(a.status, 200) << a.text;
    // The measure of a whole file: each file a killed export leaves under its final name must show
    // at least this many rows.
    rows = a.body.at("rows");
  }
  for (int round = 0; round < rounds(); ++round, t.round_done()) {
    const milliseconds at = moment(t.length);
    // A new name each round, so that a file found there can only come from the export just killed.
    const fs::path target = drive / ("round-" + std::to_string(round) + ".qlsync");
    {
      auto app = clinic.start();
      ASSERT_TRUE(app) << round;
      clinic.dialogs.answer(target);
      if (kill_during(*app, [&] { return app->post("file_export", {{"mode", "full"}, {"title", "Save"}}); }, at))
        ++t.finished;
    }
    t.killed_inside += leftovers({drive}).empty() ? 0 : 1;
    auto app = clinic.start();
    ASSERT_TRUE(app) << round;
    if (!leftovers({clinic.data(), drive}).empty()) ++t.left_after_start;
    // No file is a right outcome, and so is a whole one. A file under the final name that cannot
    // be read, or shows fewer rows, is a fault; an answer without a row count is taken as 0 rows
    // and so fails too.
    if (fs::exists(target)) {
      ++t.outcomes["file_written"];
      clinic.dialogs.answer(target);
      const Answer preview = app->post("file_import_pick", {{"title", "Open"}});
      if (preview.status != 200 || preview.body.value("rows", std::uint64_t{0}) < rows)
        t.fault(round, at, "the written file does not read whole: " + preview.text.substr(0, 300));
    } else {
      ++t.outcomes["no_file"];
    }
    // Written into the same folder as the killed export, as leftovers there may stay until that
    // next write.
    clinic.dialogs.answer(drive / "after.qlsync");
    if (app->post("file_export", {{"mode", "full"}, {"title", "Save"}}).status != 200)
      t.fault(round, at, "the next export failed");
    if (auto left = leftovers({clinic.data(), drive}); !left.empty()) {
      ++t.left_after_write;
      t.fault(round, at, "left after the next export: " + joined(left));
    }
    const auto [integrity, patients] = store_look(clinic.root.path());
    if (integrity != "ok" || patients != 20000) t.fault(round, at, integrity + " patients=" + std::to_string(patients));
  }
  t.print();
}

// The first clinic supplies one sync file and its recovery code. Each round joins a new, empty
// second machine from it, kills it, starts it again and completes the join if needed; at the end
// that machine must hold all the patients.
TEST_F(KillRuns, JoinFromSyncFile) {
  Tally t{"join_file_apply"};
  Clinic first;
  const fs::path file = first.root.path() / "clinic.qlsync";
  constexpr std::int64_t kPatients = 10000;
  {
    auto app = first.start();
    ASSERT_TRUE(app);
    ASSERT_EQ(first.import_patients(*app, "Join", kPatients).status, 200);
    first.dialogs.answer(file);
    ASSERT_EQ(app->post("file_export", {{"mode", "full"}, {"title", "Save"}}).status, 200);
  }
  // Queues the file for the dialog, picks it, then applies it. A refused pick is returned as it
  // is, so the caller sees which answer failed.
  auto join = [&](Running& b, const Clinic& c) {
    c.dialogs.answer(file);
    Answer picked = b.post("join_file_pick", {{"title", "Choose"}});
    if (picked.status != 200) return picked;
    return b.post("join_file_apply", {{"recoveryCode", first.recovery_code}, {"deviceName", "Surgery"}});
  };
  {
    Clinic second;
    // Started directly and not through Clinic::start(), which would set up a clinic of its own
    // where the join needs an empty machine.
    Running b(second.root.path(), second.env());
    ASSERT_TRUE(b.ready());
    Answer a;
    t.length = timed([&] { return join(b, second); }, &a);
    ASSERT_EQ(a.status, 200) << a.text;
  }
  for (int round = 0; round < rounds(); ++round, t.round_done()) {
    const milliseconds at = moment(t.length);
    Clinic second;
    second.made = true;
    {
      Running b(second.root.path(), second.env());
      ASSERT_TRUE(b.ready()) << round;
      if (kill_during(b, [&] { return join(b, second); }, at)) ++t.finished;
    }
    Running b(second.root.path(), second.env());
    ASSERT_TRUE(b.ready()) << round;
    const Json boot = b.post("bootstrap").body;
    std::string outcome;
    // Setup complete with no join pending is "joined". Otherwise joinPending tells "pending" from
    // "nothing", and both are followed by a second join on the same folder.
    if (boot.value("setupState", "") == "complete" && !boot.value("joinPending", false)) {
      outcome = "joined";
    } else {
      outcome = boot.value("joinPending", false) ? "pending" : "nothing";
      const Answer again = join(b, second);
      // On a loaded machine the join may outlast the client's wait for its
      // answer: it is waited for through the start state.
      for (int s = 0; again.status == 0 && s < 600 && b.post("bootstrap").body.value("joinPending", true); ++s) {
        if (s == 0) ++t.outcomes["rejoin_answer_late"];
        std::this_thread::sleep_for(milliseconds(500));
      }
      // Status 0 is not a fault by itself: the sign-in and the patient count below decide whether
      // the late join worked.
      if (again.status != 0 && again.status != 200)
        t.fault(round, at, "the join after the kill failed: " + again.text.substr(0, 300));
    }
    // Names the state found after the kill, before the second join.
    ++t.outcomes[outcome];
    // The owner and PIN were set up on the first clinic, so signing in here shows that the
    // accounts came over with the file.
    if (b.post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status != 200)
      t.fault(round, at, outcome + ": no sign-in after the join");
    const auto [integrity, patients] = store_look(second.root.path());
    if (integrity != "ok" || patients != kPatients)
      t.fault(round, at, outcome + ": " + integrity + " patients=" + std::to_string(patients));
    if (auto left = leftovers({second.data()}); !left.empty()) {
      ++t.left_after_start;
      t.fault(round, at, "left after the next start and join: " + joined(left));
    }
  }
  t.print();
}

// Shared by the timed export, the killed ones and those that follow, so the measured length
// belongs to the same job that is killed.
const Json kExportArgs = {{"labels", Json::object()}, {"rtl", true}, {"title", "Save the export"}};

TEST_F(KillRuns, ExcelExport) {
  Tally t{"export_run"};
  Clinic clinic;
  const fs::path dir = clinic.root.path() / "exports";
  fs::create_directories(dir);
  {
    auto app = clinic.start();
    ASSERT_TRUE(app);
    ASSERT_EQ(clinic.import_patients(*app, "Excel", 20000).status, 200);
    clinic.dialogs.answer(dir / "timed.xlsx");
    Answer a;
    t.length = timed([&] { return app->post("export_run", kExportArgs); }, &a);
    ASSERT_EQ(a.status, 200) << a.text;
  }
  for (int round = 0; round < rounds(); ++round, t.round_done()) {
    const milliseconds at = moment(t.length);
    const fs::path target = dir / ("round-" + std::to_string(round) + ".xlsx");
    {
      auto app = clinic.start();
      ASSERT_TRUE(app) << round;
      clinic.dialogs.answer(target);
      if (kill_during(*app, [&] { return app->post("export_run", kExportArgs); }, at)) ++t.finished;
    }
    t.killed_inside += leftovers({dir}).empty() ? 0 : 1;
    auto app = clinic.start();
    ASSERT_TRUE(app) << round;
    if (!leftovers({clinic.data(), dir}).empty()) ++t.left_after_start;
    // A workbook under its final name must be one the program can open again. It is only picked,
    // then cancelled, so nothing is imported into the clinic.
    if (fs::exists(target)) {
      ++t.outcomes["file_written"];
      clinic.dialogs.answer(target);
      const Answer picked = app->post("reimport_pick", {{"title", "Open the export"}});
      if (picked.status != 200) t.fault(round, at, "the written workbook does not read: " + picked.text.substr(0, 300));
      (void)app->post("import_cancel");
    } else {
      ++t.outcomes["no_file"];
    }
    clinic.dialogs.answer(dir / "after.xlsx");
    if (app->post("export_run", kExportArgs).status != 200) t.fault(round, at, "the next export failed");
    if (auto left = leftovers({clinic.data(), dir}); !left.empty()) {
      ++t.left_after_write;
      t.fault(round, at, "left after the next export: " + joined(left));
    }
  }
  t.print();
}

TEST_F(KillRuns, MigrationImport) {
  Tally t{"migrate_apply"};
  Clinic clinic;
  constexpr int kRows = 2500;
  // The stream is local and closes when the lambda returns, so the file is complete before
  // pick_import offers it.
  auto sheet = [&](const std::string& prefix) {
    const fs::path csv = clinic.root.path() / (prefix + ".csv");
    std::ofstream out(csv);
    out << "Name\n";
    for (int i = 0; i < kRows; ++i) out << prefix << " " << i << "\n";
    return csv;
  };
  std::int64_t patients = 0;
  {
    // The pick and the analysis are not the import: the apply alone is timed.
    auto app = clinic.start();
    ASSERT_TRUE(app);
    ASSERT_EQ(clinic.pick_import(*app, sheet("Timed")).status, 200);
    Answer a;
    t.length = timed([&] { return app->post("migrate_apply"); }, &a);
    ASSERT_EQ(a.status, 200) << a.text;
    patients = kRows;
  }
  for (int round = 0; round < rounds(); ++round, t.round_done()) {
    // The moment counts from the apply, since the pick and the analysis are over before
    // kill_during starts.
    const milliseconds at = moment(t.length);
    {
      auto app = clinic.start();
      ASSERT_TRUE(app) << round;
      ASSERT_EQ(clinic.pick_import(*app, sheet("Round" + std::to_string(round))).status, 200) << round;
      if (kill_during(*app, [&] { return app->post("migrate_apply"); }, at)) ++t.finished;
    }
    auto app = clinic.start();
    ASSERT_TRUE(app) << round;
    const auto [integrity, now] = store_look(clinic.root.path());
    // With 5000 patients before the round, 5000 is "none", 7500 is "all" and a count such as 6200
    // is "part", a fault.
    ++t.outcomes[now == patients ? "none" : now == patients + kRows ? "all" : "part"];
    if (integrity != "ok" || (now != patients && now != patients + kRows))
      t.fault(round, at, integrity + " patients=" + std::to_string(now) + " before=" + std::to_string(patients));
    if (auto left = leftovers({clinic.data()}); !left.empty()) {
      ++t.left_after_start;
      t.fault(round, at, "left after the next start: " + joined(left));
    }
    // The clinic grows by 2500 with each import that got through, so the base for the next round
    // is the count just read.
    patients = now;
  }
  t.print();
}

// Writers on four threads create patients until the kill; every one
// answered must be there after the next start, with its name.
TEST_F(KillRuns, BurstsOfWrites) {
  Tally t{"write_bursts"};
  Clinic clinic;
  // Kept over all rounds, so a patient acknowledged in the first round is looked up again after
  // each later kill.
  std::map<std::string, std::string> acknowledged;  // id -> name
  std::int64_t answered = 0;
  for (int round = 0; round < rounds(); ++round, t.round_done()) {
    // From 200 to 2999 ms. There is no single job to time here, so the tally's length stays 0.
    const milliseconds at(200 + static_cast<std::int64_t>(random_() % 2800));
    {
      auto app = clinic.start();
      ASSERT_TRUE(app) << round;
      // Guards the map and the counter, which the four writers share; stop is atomic and needs no
      // lock.
      std::mutex mutex;
      std::atomic<bool> stop = false;
      std::vector<std::thread> writers;
      for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
          for (int i = 0; !stop; ++i) {
            const std::string name = "R" + std::to_string(round) + " W" + std::to_string(w) + " N" + std::to_string(i);
            const Answer a = app->post("patients_create", {{"input", patient_form(name)}});
            // Recorded only once the 200 and the id have arrived. A write the kill cut off before
            // its answer was never promised and is not expected later.
            if (a.status == 200 && a.body.is_object() && a.body.contains("id")) {
              std::lock_guard lock(mutex);
              acknowledged[a.body["id"].get<std::string>()] = name;
              ++answered;
            }
          }
        });
      }
      std::this_thread::sleep_for(at);
      // The kill comes before stop is set, so the writers are still posting when it lands. The
      // other way round they could finish their requests first and the burst would be over.
      app->kill_now();
      stop = true;
      // The writers use app, mutex and stop by reference, so they must end before this block does;
      // destroying a thread not yet joined would also end the test process.
      for (std::thread& w : writers) w.join();
    }
    auto app = clinic.start();
    ASSERT_TRUE(app) << round;
    const auto [integrity, patients] = store_look(clinic.root.path());
    if (integrity != "ok") t.fault(round, at, integrity);
    // More patients than acknowledged is allowed, as a write may be stored although the kill
    // swallowed its answer. Fewer means a loss.
    if (patients < static_cast<std::int64_t>(acknowledged.size()))
      t.fault(round, at, "patients=" + std::to_string(patients) + " acknowledged=" + std::to_string(acknowledged.size()));
    Beside store(clinic.root.path());
    std::int64_t lost = 0;
    // The count alone could hide a lost patient behind an unacknowledged one, so each id is looked
    // up and its name compared.
    for (const auto& [id, name] : acknowledged) {
      if (store.text("SELECT name_en FROM patients WHERE id = '" + id + "'") != name) ++lost;
    }
    if (lost > 0) t.fault(round, at, std::to_string(lost) + " acknowledged patients lost");
    // Adding even 0 creates the entry, so the printed line shows lost=0 when nothing is missing.
    t.outcomes["lost"] += static_cast<int>(lost);
    if (auto left = leftovers({clinic.data()}); !left.empty()) {
      ++t.left_after_start;
      t.fault(round, at, "left after the next start: " + joined(left));
    }
  }
  t.outcomes["acknowledged_writes"] = static_cast<int>(answered);
  t.print();
}

// The update installs, from an installation in a temporary folder, of the
// next version on the stand-in's feed.
class UpdateKillRuns : public NextReleaseSuite {
 protected:
  void SetUp() override {
    NextReleaseSuite::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it has to be asked
    // for here before anything is published.
    if (HasFatalFailure()) return;
    publish_next();
  }

  // The program `current` names, signed in; the clinic made on the first start.
  std::unique_ptr<Running> signed_in() {
    auto app = start();
    if (!app->ready()) return nullptr;
    if (!made_) {
      if (app->post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", kOwnerPin)}}).status != 200)
        return nullptr;
      (void)app->post("recovery_skip");
      made_ = true;
    }
    if (app->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status != 200) return nullptr;
    return app;
  }

  // The version `current` names, when that version's program is there whole.
  std::string current_version() const {
    std::error_code ec;
    // A link to versions/1.2.0 gives "1.2.0" in the end. A link that cannot be read, or a version
    // whose program is not a regular file its owner may run, gives a bracketed text that matches
    // no version and shows up in the fault message.
    const fs::path link = fs::read_symlink(install_root() / "current", ec);
    if (ec) return "<no current>";
    const fs::path program = install_root() / link / "bin" / "quillora";
    if (!fs::is_regular_file(program, ec) || (fs::status(program, ec).permissions() & fs::perms::owner_exec) == fs::perms::none)
      return "<current has no program>";
    return link.filename().string();
  }

  // Kills installs at moments drawn over [from, to] of one whole install.
  void run(const std::string& name, double from, double to) {
    Tally t{name};
    // This fixture does not derive from KillRuns, so it has its own generator, started from the
    // same seed.
    std::mt19937_64 random(seed());
    {
      make_installation();
      auto app = signed_in();
      ASSERT_TRUE(app);
      ASSERT_EQ(app->post("update_check").body["available"]["version"], kNext);
      // The install ends with the new version's launch line in this process.
      const auto begin = Clock::now();
      // The install runs on another thread because its answer does not mark its end; this thread
      // waits in readmit() for the new version, and the length covers the time up to then.
      auto install = std::async(std::launch::async, [&] { return app->post("update_install_now"); });
      ASSERT_TRUE(app->readmit());
      t.length = std::chrono::duration_cast<milliseconds>(Clock::now() - begin);
      install.wait();
    }
    for (int round = 0; round < rounds(); ++round, t.round_done()) {
      std::uniform_real_distribution<double> d(from, to);
      // For the middle run the bounds are about 0.286 and 0.883 of the length, so an install of
      // 7700 ms is killed between about 2200 and 6800 ms.
      const milliseconds at(static_cast<std::int64_t>(d(random) * static_cast<double>(t.length.count())));
      // Laid out again each round, so that the update is on offer once more even if the last
      // round's install went through; the assertion on update_check below holds it to that.
      make_installation();
      {
        auto app = signed_in();
        ASSERT_TRUE(app) << round;
        ASSERT_EQ(app->post("update_check").body["available"]["version"], kNext) << round;
        if (kill_during(*app, [&] { return app->post("update_install_now"); }, at)) ++t.finished;
      }
      // Taken before the next start, which may clear these folders.
      t.killed_inside += leftovers({install_root() / "versions", data() / "pre-update"}).empty() ? 0 : 1;
      auto next = signed_in();
      if (!next) {
        t.fault(round, at, "the next start failed; current is " + current_version());
        // The checks below need a running program. The round still counts, as the loop's increment
        // runs after continue.
        continue;
      }
      const std::string version = next->post("update_status").body.value("currentVersion", "");
      ++t.outcomes["runs_" + version];
      // Either version may be running after a kill; what matters is that the running program and
      // the current link name the same one.
      if (current_version() != version) t.fault(round, at, "runs " + version + ", current is " + current_version());
      const auto left = leftovers({install_root(), data() / "pre-update"});
      std::vector<std::string> partial;
      // Adds names with a leading dot that leftover_name does not know. One such as .incoming-x is
      // in both lists and so is named twice in the message, once by path and once by name.
      for (const std::string& n : names_in(install_root() / "versions"))
        if (n.starts_with(".")) partial.push_back(n);
      if (!left.empty() || !partial.empty()) {
        ++t.left_after_start;
        auto all = left;
        all.insert(all.end(), partial.begin(), partial.end());
        t.fault(round, at, "left after the next start: " + joined(all));
      }
      const auto [integrity, patients] = store_look(root_.path());
      if (integrity != "ok") t.fault(round, at, integrity);
      (void)patients;
      // This program is ended in the ordinary way and not killed, so the next round's installation
      // does not begin from a second kill.
      if (next->stop() != 0) t.fault(round, at, "the next start did not end with 0");
    }
    t.print();
  }

  // Outlives make_installation(): the later rounds sign in to the clinic made in the timed install
  // and do not set it up again.
  bool made_ = false;
};

// Over the whole install: the backup, the download, the unpack, the switch
// and the new version's start.
TEST_F(UpdateKillRuns, AnyMoment) { run("update_install_now", 0.0, 1.1); }

// Inside the middle of the install, where the unpack is.
TEST_F(UpdateKillRuns, InsideTheUnpack) { run("update_install_now_middle", 1.1 / 3.85, 3.4 / 3.85); }

}  // namespace
}  // namespace vx::app
