// The staff and reminder commands through the real program over its loopback
// transport: the session gate in front of all nine, doctor_save's argument
// texts while signed out, and a reminder handed to a recording stand-in for
// the link opener, which must find none of the program's sockets or store
// files among its descriptors and is reaped once it ends. The appointment
// the reminder is for is written beside the running program, on its store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "data_fixture.hpp"
#include "running_program.hpp"
#include "zombie_children.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;

// The single test walks one process through its session states in a fixed order and calls
// expect_gate wherever commands must be refused. Between setup and lock, book_beside opens the
// same database from the test process and commits a booking, which the program then previews and
// sends. The opener is a shell script that leaves its evidence in files, so the test learns of it
// by polling lines_of and not from the program's answers.
constexpr std::int64_t kMondayAt10 = 1740988800000;  // a Monday, 10:00 in Cairo

// Arguments here are well formed for their commands, so a refusal speaks of the session and not of
// the arguments. The id x need not exist, because the gate answers first.
const std::vector<std::pair<std::string, Json>> kCommands = {
    {"doctors_list", {{"includeInactive", true}}},
    {"doctor_save", {{"input", {{"nameEn", "Dr"}, {"color", "#1f5f8b"}, {"active", true}}}}},
    {"doctor_delete", {{"id", "x"}}},
    {"doctor_for_me", Json::object()},
    {"branches_list", Json::object()},
    {"chairs_list", {{"includeInactive", false}}},
    {"walkins_without_file", Json::object()},
    {"appointment_reminder", {{"id", "x"}, {"lang", "en"}}},
    {"appointment_send_reminder", {{"id", "x"}, {"lang", "en"}}},
};

// The last request sends a number as the id and expects the same 400 text in whatever session
// state the caller has set up, so argument types are checked ahead of the gate.
void expect_gate(Running& app, const std::string& code) {
  for (const auto& [name, args] : kCommands) EXPECT_EQ(app.post(name, args).code(), code) << name;
  auto refused = app.post("doctor_save", {{"id", 5}, {"input", Json::object()}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.text, "invalid args `id` for command `doctor_save`: invalid type: integer `5`, expected a string");
}

// Writes a patient with a phone and her booking on the program's store,
// beside the running program; gives the booking's id.
std::string book_beside(const fs::path& root) {
  const fs::path data = root / "Quillora";
  ::setenv("QUILLORA_MACHINE_KEY", (root / "machine.key").c_str(), 1);
  auto read = vx::db::read_db_key_file(data / "keys" / "db.key");
  // The read can succeed with something other than a loaded key. Both cases leave here with an
  // empty id, before std::get could throw on the wrong alternative.
  if (!read || !std::holds_alternative<vx::db::KeyLoaded>(*read)) return "";
  auto key = std::get<vx::db::KeyLoaded>(std::move(*read)).key;
  auto db = vx::db::open_database((data / "db" / "dental.db").string(), key.span(), kTestVersion);
  if (!db) return "";
  const std::string patient = vx::core::new_uuid7_text();
  const std::string booking = vx::core::new_uuid7_text();
  auto written = vx::db::with_write_tx(**db, vx::db::Actor{std::nullopt, vx::db::WriteSource::System},
                                       [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
                                         // The patient goes in first because the phone and the
                                         // booking both carry its id. The first failed insert
                                         // returns its error and skips the rest.
                                         if (auto r = vx::db::insert_row(tx, "patients", patient, {{"name_en", std::string("Mona")}}); !r) return r;
                                         if (auto r = vx::db::insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                                                                         {{"patient_id", patient}, {"e164", std::string("+201001234567")}});
                                             !r) {
                                           return r;
                                         }
                                         // 1'800'000 ms is 30 minutes, so the end agrees with
                                         // duration_min: 10:00 to 10:30.
                                         return vx::db::insert_row(tx, "appointments", booking,
                                                                   {{"patient_id", patient}, {"kind", std::string("booked")},
                                                                    {"status", std::string("booked")}, {"start_at", kMondayAt10},
                                                                    {"end_at", kMondayAt10 + 1'800'000}, {"duration_min", std::int64_t{30}}});
                                       });
  return written ? booking : "";
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  // A file not there yet yields an empty list, which lets the waiting loops call this before the
  // script has run.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ReminderProcess, TheGateAndAReminderHandedToTheOpenerOfTheRealProgram) {
  TempDir root;
  const fs::path outside = root.path() / "outside";
  fs::create_directories(outside);
  // $$ is the shell's own process id, so each run lists its descriptors in a file of its own. That
  // listing is written before the line in calls.log, so a line there means the listing is
  // complete.
  write_file(outside / "open.sh",
             "#!/bin/sh\n"
             "d=$(dirname \"$0\")\n"
             "ls -l /proc/$$/fd > \"$d/fds.$$\" 2>&1\n"
             "printf '[\"%s\"]\\n' \"$1\" >> \"$d/calls.log\"\n");
  fs::permissions(outside / "open.sh", fs::perms::owner_all);
  Running app(root.path(), {"QUILLORA_URL_OPENER=" + (outside / "open.sh").string()});
  ASSERT_TRUE(app.ready());
  expect_gate(app, "not_authenticated");
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor Clinic", kOwnerPin)}}).status, 200);
  expect_gate(app, "setup_required");
  ASSERT_EQ(app.post("recovery_skip").status, 200);

  const std::string booking = book_beside(root.path());
  ASSERT_FALSE(booking.empty());
  auto events = app.events();
  ASSERT_TRUE(events->open());
  auto preview = app.post("appointment_reminder", {{"id", booking}, {"lang", "en"}});
  ASSERT_EQ(preview.status, 200) << preview.text;
  const std::string url = preview.body.at("url");
  // The stored +201001234567 loses its plus sign in the link, and "Hello Mona," with a line break
  // becomes Hello%20Mona%2C%0A.
  EXPECT_TRUE(url.starts_with("https://wa.me/201001234567?text=Hello%20Mona%2C%0A")) << url;

  auto sent = app.post("appointment_send_reminder", {{"id", booking}, {"lang", "en"}});
  EXPECT_EQ(sent.text, "null");
  EXPECT_EQ(events->data_changed(), std::vector<std::string>{R"(["appointments"])"});
  for (int i = 0; i < 1000 && lines_of(outside / "calls.log").empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(lines_of(outside / "calls.log"), std::vector<std::string>{Json::array({url}).dump()});
  int listed = 0;
  for (const auto& entry : fs::directory_iterator(outside)) {
    if (!entry.path().filename().string().starts_with("fds.")) continue;
    ++listed;
    const std::string fds = read_file(entry.path());
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    EXPECT_EQ(fds.find((root.path() / "Quillora").string()), std::string::npos) << fds;
  }
  // Without this count the loop would pass even if it had found no listing at all.
  EXPECT_EQ(listed, 1);

  for (int i = 0; i < 20; ++i) EXPECT_EQ(app.post("appointment_send_reminder", {{"id", booking}, {"lang", "ar"}}).text, "null");
  for (int i = 0; i < 1500 && lines_of(outside / "calls.log").size() < 21; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(lines_of(outside / "calls.log").size(), 21u);
  // A script writes its line before it exits, so a child may still be ending when the 21st line
  // appears; the loop gives the program time to reap it.
  int zombies = zombie_children(app.pid());
  for (int i = 0; i < 1000 && zombies > 0; ++i) {
    std::this_thread::sleep_for(20ms);
    zombies = zombie_children(app.pid());
  }
  EXPECT_EQ(zombies, 0);

  ASSERT_EQ(app.post("auth_lock").status, 200);
  expect_gate(app, "locked");
  ASSERT_EQ(app.post("auth_logout").status, 200);
  expect_gate(app, "not_authenticated");
  // The count stays at 1 + 20 = 21, although the last two gate checks also posted
  // appointment_send_reminder.
  EXPECT_EQ(lines_of(outside / "calls.log").size(), 21u);
}

}  // namespace
}  // namespace vx::app
