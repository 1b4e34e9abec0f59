// The appointment record as the commands write it, the walk-ins without a
// file, and an appointment's reminder: its preview, its link rule and its
// hand-off to the link opener (here a recording script standing in for
// xdg-open), through the dispatcher on a new store of this device.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "command_fixture.hpp"
#include "zombie_children.hpp"
#include "commands/appointments/appointment_json.hpp"
#include "commands/appointments/appointments_group.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/reminders.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using vx::db::SqlValue;

// The stand-in opener: records its arguments as one JSON line and the targets
// of its descriptors; one started while a "sleep" file is beside it waits
// until the file goes (a minute at most) and records in late.log instead.
const fs::path& opener_folder() {
  // The static local runs this block once, on the first call, and later calls get the same path.
  // The process id in the name keeps test processes that run side by side out of each other's
  // logs.
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("quillora-opener-" + std::to_string(::getpid()));
    fs::create_directories(f);
    // The log name is chosen before the wait, so a held opener still writes to late.log once
    // "sleep" is gone, and "sleeping" tells the test that the choice is made. 1200 rounds of 0.05
    // s give the minute. The descriptor list is written before the call line, so a test that sees
    // the line can read a complete list. printf escapes nothing; the line is valid JSON because a
    // percent-encoded link holds no quote or backslash.
    write_file(f / "open.sh",
               "#!/bin/sh\n"
               "d=$(dirname \"$0\")\n"
               "log=calls.log\n"
               "if [ -f \"$d/sleep\" ]; then log=late.log; : > \"$d/sleeping\"; n=0\n"
               "  while [ -f \"$d/sleep\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done\n"
               "fi\n"
               "ls -l /proc/$$/fd > \"$d/fds.$$\" 2>&1\n"
               "printf '[\"%s\"]\\n' \"$1\" >> \"$d/$log\"\n");
    // The script is started as a program, so it needs the execute bit.
    fs::permissions(f / "open.sh", fs::perms::owner_all);
    ::setenv("QUILLORA_URL_OPENER", (f / "open.sh").c_str(), 1);
    // atexit takes a plain function pointer, so the lambda can capture nothing and builds the path
    // again from the process id. The error_code overload keeps a failed removal from throwing
    // during exit.
    std::atexit(+[] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("quillora-opener-" + std::to_string(::getpid())), ec);
    });
    return f;
  }();
  return folder;
}
// Set before any test runs: the program reads the variable once.
const bool kOpenerSet = !opener_folder().empty();

// Reads the log afresh on each call, so tests can poll it. A missing file gives an empty list, the
// same as no opener having recorded yet.
std::vector<std::string> recorded_calls() {
  std::vector<std::string> lines;
  std::ifstream in(opener_folder() / "calls.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// 2025-03-03, a Monday, 10:00 in Cairo (UTC+2 then).
constexpr std::int64_t kMarch3At10 = 1740988800000;

// The English text expected for the booking of make_reminder_fixture; clinic name, clinic phone,
// doctor, patient and start all come from the rows written there, so the two must change together.
const std::string kEnglish =
    "Hello Mona,\nThis is a reminder of your appointment at Al Noor Clinic on Monday 03/03/2025 at 10:00 AM with "
    "Dr Sara.\nQuestions: 0223456789";

// Percent-encodes each byte except ASCII letters, digits and - . _ ~, as a check independent of
// the program's own encoder: a space becomes %20, a newline %0A, a comma %2C. The loop variable is
// unsigned because isalnum is undefined for negative values and %02X would print a sign-extended
// one.
std::string encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Three characters and the closing zero.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

class AppointmentCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override { return appointments_commands(); }

  void SetUp() override {
    CommandFixture::SetUp();
    // The opener's folder is shared by the whole process, so marks of an earlier test would count
    // in this one. Removing a file that is not there is no error. The fds.* files stay, so the
    // test that expects exactly one of them relies on no earlier test having started the script.
    fs::remove(opener_folder() / "calls.log");
    fs::remove(opener_folder() / "sleep");
    fs::remove(opener_folder() / "sleeping");
  }

  // The reminder fixture: the clinic, its doctor, a patient with two phones
  // (the second primary) and her booking on 2025-03-03 at 10:00.
  void make_reminder_fixture() {
    // The clinic comes first, since the UPDATE below needs its org_profile row to exist.
    create_finished_clinic();
    apply_as_remote("UPDATE org_profile SET name_ar = 'عيادة النور', name_en = 'Al Noor Clinic', "
                    "phones = '[\"0223456789\"]'");
    doctor_ = insert("doctors", {{"name_ar", std::string("د. سارة")}, {"name_en", std::string("Dr Sara")}});
    patient_ = insert("patients", {{"name_ar", std::string("منى")}, {"name_en", std::string("Mona")}});
    // The first phone by sort is not the primary one, so a reminder that went by sort order would
    // show 201112223333 and fail the tests, which expect 201001234567.
    insert("patient_phones", {{"patient_id", patient_}, {"e164", std::string("+201112223333")}, {"sort", std::int64_t{1}}});
    insert("patient_phones", {{"patient_id", patient_}, {"e164", std::string("+201001234567")}, {"sort", std::int64_t{2}},
                              {"is_primary", std::int64_t{1}}});
    booking_ = book({{"patient_id", patient_}, {"doctor_id", doctor_}, {"start_at", kMarch3At10}});
    // Reading the topics also empties them; this drops those of the setup, so a test sees just
    // what its own commands change.
    changed_topics();
  }

  // Adds the fixed columns to its own copy of the list and returns the new row's id. Callers must
  // not pass kind, status or duration_min themselves, or the column would be named twice.
  std::string book(vx::db::ColumnValues columns) {
    columns.emplace_back("kind", std::string("booked"));
    columns.emplace_back("status", std::string("booked"));
    columns.emplace_back("duration_min", std::int64_t{30});
    return insert("appointments", columns);
  }

  // Unlike book, this sets no duration, so a caller that wants one passes duration_min itself.
  std::string walk_in(vx::db::ColumnValues columns) {
    columns.emplace_back("kind", std::string("walk_in"));
    columns.emplace_back("status", std::string("arrived"));
    return insert("appointments", columns);
  }

  // The stamp as text; a NULL column reads as "<null>", which is how the tests tell an unstamped
  // appointment.
  std::string sent_at(const std::string& id) { return q("SELECT reminder_sent_at FROM appointments WHERE id = '" + id + "'"); }

  // Ids filled by make_reminder_fixture and empty in tests that do not call it.
  std::string doctor_, patient_, booking_;
};

TEST_F(AppointmentCommandsTest, TheRecordIsWrittenInItsOneForm) {
  create_finished_clinic();
  EXPECT_EQ(call("walkins_without_file").raw, "[]");
  // One character for each escaping case: the quote, backslash, tab and 0x1F must come out
  // escaped, while the slash, 0x7F and the Arabic letters pass unchanged.
  const std::string notes = "\"\\\t\x1f/\x7f" "عربي";
  const std::string waiting = walk_in({{"walkin_name", std::string("Ali")}, {"walkin_phone", std::string("+201001234567")},
                                       {"arrived_at", std::int64_t{1720000000000}}, {"notes", notes},
                                       {"queue_rank", std::string("0000000001")}, {"duration_min", std::int64_t{15}}});
  // Comparing the raw text pins the key order and the explicit nulls as well as the values. The
  // stored +201001234567 is shown in its local form, 01001234567, and without a start the end,
  // date and minute are null though a duration is set.
  EXPECT_EQ(call("walkins_without_file").raw,
            R"([{"id":")" + waiting +
                R"(","kind":"walk_in","status":"arrived","patient":null,"walkinName":"Ali","walkinPhone":"01001234567",)"
                R"("doctorId":null,"chairId":null,"startAt":null,"endAt":null,"durationMin":15,"date":null,"startMin":null,)"
                R"("procedureId":null,"reason":null,"notes":"\"\\\t\u001f/)" "\x7f" R"(عربي","arrivedAt":1720000000000,)"
                R"("inChairAt":null,"doneAt":null,"noShowAt":null,"cancelledAt":null,"cancelReason":null,)"
                R"("queueRank":"0000000001","reminderSentAt":null,"followUpOf":null,"patientTrashed":false}])");

  // Clinic-local date and minute of the start, in Cairo.
  struct Case {
    std::int64_t start_at;
    std::string date;
    int start_min;
  };
  // Minutes count from local midnight: summer time is UTC+3, so 10:00 UTC is 13:00, or 780; winter
  // is UTC+2, so it is 12:00, or 720. Seconds are cut off, not rounded, so 23:59:59.999 stays
  // 1439. The epoch is 02:00 in Cairo, hence 120.
  const std::vector<Case> cases = {
      {1721037600000, "2024-07-15", 780},       // 10:00 UTC in summer time
      {1705312800000, "2024-01-15", 720},       // 10:00 UTC in winter
      {1705355999999, "2024-01-15", 1439},      // 23:59:59.999 local
      {253402207200001, "1970-01-01", 120},     // past the calendar: read as the epoch
  };
  for (const Case& c : cases) {
    // Trashes the walk-in and the booking of the previous case, so that the list holds just the
    // one added next.
    apply_as_remote("UPDATE appointments SET deleted_at = 1");
    book({{"start_at", c.start_at}});
    auto listed = call("walkins_without_file").value;
    ASSERT_TRUE(listed && listed->size() == 1) << c.start_at;
    EXPECT_EQ((*listed)[0]["date"], c.date) << c.start_at;
    EXPECT_EQ((*listed)[0]["startMin"], c.start_min) << c.start_at;
    // The stored start is passed through as it is, even where the date falls back to the epoch.
    EXPECT_EQ((*listed)[0]["startAt"], c.start_at);
  }

  // A patient id that names no patient row: the patient part holds the id alone.
  const std::string ghost = book({{"patient_id", std::string("no-such-patient")}, {"start_at", kMarch3At10}});
  // The list command leaves out rows with a patient id, so this row is read through the query and
  // turned into JSON directly.
  auto c = db_->lock_reader();
  auto rows = vx::db::query_appointments(*c, "a.id = ?1", std::vector<SqlValue>{ghost});
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_EQ(appointment_row_to_json((*rows)[0])["patient"].dump(),
            R"({"id":"no-such-patient","fileNumber":null,"nameAr":null,"nameEn":null,"phone":null})");
}

TEST_F(AppointmentCommandsTest, WalkInsWithoutAFileAreTheOpenOnesNewestFirst) {
  create_finished_clinic();
  // The order goes by start, or by arrival for the walk-in that has no start: 1900000000000,
  // 1720000000000, 1710000000000.
  const std::string future = book({{"start_at", std::int64_t{1900000000000}}, {"walkin_name", std::string("Later")}});
  const std::string waiting = walk_in({{"arrived_at", std::int64_t{1720000000000}}});
  const std::string done = book({{"start_at", std::int64_t{1710000000000}}});
  // A finished visit stays on the list; the cancelled and no-show ones below do not. Those start
  // at 1800000000000, so if they slipped through they would show between the first two ids.
  apply_as_remote("UPDATE appointments SET status = 'done' WHERE id = '" + done + "'");
  for (const char* status : {"cancelled", "no_show"}) {
    const std::string closed = book({{"start_at", std::int64_t{1800000000000}}});
    apply_as_remote("UPDATE appointments SET status = '" + std::string(status) + "' WHERE id = '" + closed + "'");
  }
  const std::string gone = book({{"start_at", std::int64_t{1800000000000}}});
  apply_as_remote("UPDATE appointments SET deleted_at = 1 WHERE id = '" + gone + "'");
  // The patient id alone keeps this booking off the list, although it names no patient row.
  book({{"start_at", std::int64_t{1800000000000}}, {"patient_id", std::string("some-patient")}});

  auto listed = call("walkins_without_file").value;
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const auto& r : *listed) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{future, waiting, done}));
  EXPECT_EQ((*listed)[0]["kind"], "booked");
  EXPECT_EQ((*listed)[1]["kind"], "walk_in");
}

TEST_F(AppointmentCommandsTest, ThePreviewIsTheReminderAndChangesNothing) {
  make_reminder_fixture();
  // The link carries the number in international form without the plus sign, while the phone field
  // shows the local form.
  const std::string url = "https://wa.me/201001234567?text=" + encoded(kEnglish);
  auto en = call("appointment_reminder", {{"id", booking_}, {"lang", "en"}});
  // ordered_json keeps the keys as written here; plain Json would sort them to phone, text, url
  // and the raw comparison would fail.
  EXPECT_EQ(en.raw, nlohmann::ordered_json({{"text", kEnglish}, {"url", url}, {"phone", "01001234567"}}).dump());
  EXPECT_EQ(call("appointment_reminder", {{"id", booking_}, {"lang", "en"}}).raw, en.raw);
  EXPECT_EQ(sent_at(booking_), "<null>");
  EXPECT_TRUE(changed_topics().empty());

  // The language may also come as an object with the language as its one key and null as its
  // value.
  auto ar = call("appointment_reminder", {{"id", booking_}, {"lang", {{"ar", nullptr}}}});
  ASSERT_TRUE(ar.value) << ar.raw;
  EXPECT_EQ(ar.value->at("text").get<std::string>().rfind("مرحباً منى،", 0), 0u);

  // An unknown language, a wrong letter case and null are all refused as malformed arguments.
  for (Json lang : {Json("fr"), Json("AR"), Json(nullptr)}) {
    EXPECT_EQ(call("appointment_reminder", {{"id", booking_}, {"lang", lang}}).code, "bridge") << lang.dump();
  }
  EXPECT_EQ(call("appointment_reminder", {{"id", booking_}}).message,
            "command appointment_reminder missing required key lang");
  // Both arguments are bad here and the message names id, so id is checked before lang.
  EXPECT_EQ(call("appointment_reminder", {{"id", 1}, {"lang", "xx"}}).message.find("`id`") != std::string::npos, true);
  EXPECT_EQ(call("appointment_reminder", {{"id", "no-such"}, {"lang", "en"}}).code, "not_found");
}

TEST_F(AppointmentCommandsTest, TheLinkRuleGuardsTheOpener) {
  std::vector<std::string> started;
  // Notes each link it is handed and reports success, so the list shows whether a link got past
  // the rule.
  LinkOpener recorder = [&](const std::string& link) -> std::expected<void, vx::platform::SubprocessError> {
    started.push_back(link);
    return {};
  };
  const std::string prefix = "https://wa.me/";
  ASSERT_EQ(prefix.size(), 14u);
  struct Case {
    std::string link;
    bool passes;
  };
  const std::vector<Case> cases = {
      {prefix, true},
      {prefix.substr(0, 13), false},
      {"https://wa.me?", false},
      {"http5://wa.me/1", false},
      {"HTTPS://wa.me/", false},
      {prefix + "1+2", false},
      {prefix + "1&2", false},
      {prefix + "1/2", false},
      {prefix + "1 2", false},
      {prefix + "1\x80", false},
      {prefix + "1#2", false},
      {prefix + "201?text=%20a=b-c.d_e~f", true},
  };
  for (const Case& c : cases) {
    started.clear();
    auto r = open_reminder_link(c.link, recorder);
    EXPECT_EQ(r.has_value(), c.passes) << c.link;
    if (!r) {
      EXPECT_EQ(app_error_to_json(r.error(), 0).dump(), R"({"code":"invalid_link","message":"validation failed: invalid_link"})");
    }
    // A refused link must never reach the opener; a passing one reaches it once and unchanged.
    EXPECT_EQ(started, c.passes ? std::vector<std::string>{c.link} : std::vector<std::string>{}) << c.link;
  }

  // Every link the reminder builder makes passes, in both languages and for names of any bytes.
  make_reminder_fixture();
  // The name holds characters the rule refuses when raw, so the links pass only if the builder
  // encodes them.
  apply_as_remote("UPDATE patients SET name_en = 'Mo & +na/ \"x\"#~' WHERE id = '" + patient_ + "'");
  for (auto lang : {vx::db::Lang::Ar, vx::db::Lang::En}) {
    auto preview = vx::db::build_reminder(*db_, booking_, lang);
    ASSERT_TRUE(preview && preview->url);
    EXPECT_TRUE(open_reminder_link(*preview->url, recorder)) << *preview->url;
  }

  // A failed start is reported as an internal error that carries the system's message, not as an
  // invalid link.
  auto failing = open_reminder_link(prefix, [](const std::string&) -> std::expected<void, vx::platform::SubprocessError> {
    return std::unexpected(vx::platform::SubprocessError{2, "No such file or directory"});
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(app_error_code(failing.error()), "internal");
  EXPECT_EQ(failing.error().text(), "could not open WhatsApp: No such file or directory");
}

TEST_F(AppointmentCommandsTest, SendingOpensThePreviewsLinkThenStampsTheAppointment) {
  make_reminder_fixture();
  const std::string url = call("appointment_reminder", {{"id", booking_}, {"lang", "en"}}).value->at("url");
  // A socket that is not close-on-exec, as the HTTP library's are.
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A child would inherit this descriptor unless the start closes it; the search for "socket:"
  // below would then find it.
  ASSERT_GE(socket_fd, 0);

  clock_.set_wall_ms(1'700'000'000'000);
  EXPECT_EQ(call("appointment_send_reminder", {{"id", booking_}, {"lang", "en"}}).raw, "null");
  const std::string first = sent_at(booking_);
  EXPECT_NE(first, "<null>");
  // The stamp is compared with the row's updated_at, not with the time set on the clock above.
  EXPECT_EQ(first, q("SELECT updated_at FROM appointments WHERE id = '" + booking_ + "'"));  // the transaction's now_ms
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["appointments"])"});
  // The command answers without waiting for the script, so the log is polled, for 20 seconds at
  // most.
  for (int i = 0; i < 1000 && recorded_calls().empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(recorded_calls(), std::vector<std::string>{Json::array({url}).dump()});
  // The opener held only its standard streams on /dev/null and its own script.
  int listed_fds = 0;
  for (const auto& entry : fs::directory_iterator(opener_folder())) {
    if (!entry.path().filename().string().starts_with("fds.")) continue;
    ++listed_fds;
    const std::string fds = read_file(entry.path());
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
    // No file of the data folder may be open in the child either.
    EXPECT_EQ(fds.find(folder_.data().string()), std::string::npos) << fds;
    EXPECT_NE(fds.find("/dev/null"), std::string::npos) << fds;
  }
  // Also proves that the loop above examined a list at all.
  EXPECT_EQ(listed_fds, 1);
  ::close(socket_fd);

  std::this_thread::sleep_for(5ms);  // the clock of the next stamp moves on
  EXPECT_EQ(call("appointment_send_reminder", {{"id", booking_}, {"lang", "ar"}}).raw, "null");
  // stoll throws on "<null>", so a lost stamp fails here too.
  EXPECT_GT(std::stoll(sent_at(booking_)), std::stoll(first));
  EXPECT_EQ(changed_topics(), std::vector<std::string>{R"(["appointments"])"});

  // No phone: nothing started, nothing stamped.
  const std::string no_phone = book({{"walkin_name", std::string("Ali")}, {"start_at", kMarch3At10}});
  changed_topics();
  EXPECT_EQ(call("appointment_send_reminder", {{"id", no_phone}, {"lang", "en"}}).code, "no_phone");
  EXPECT_EQ(sent_at(no_phone), "<null>");
  EXPECT_EQ(call("appointment_send_reminder", {{"id", "no-such"}, {"lang", "en"}}).code, "not_found");
  EXPECT_TRUE(changed_topics().empty());

  // An opener that waits holds up nothing: the answer comes while it is held.
  for (int i = 0; i < 1000 && recorded_calls().size() < 2; ++i) std::this_thread::sleep_for(20ms);
  // The second send's script must have recorded before the "sleep" file appears; otherwise it
  // could be held as well and write to late.log, leaving the count below one short.
  ASSERT_EQ(recorded_calls().size(), 2u);
  const std::size_t before = recorded_calls().size();
  write_file(opener_folder() / "sleep", "");
  EXPECT_EQ(call("appointment_send_reminder", {{"id", booking_}, {"lang", "en"}}).raw, "null");
  // With no late.log yet, the command has answered while its opener was still waiting.
  EXPECT_FALSE(fs::exists(opener_folder() / "late.log"));
  // The held opener has read its mode before it is let go and the next ones start.
  for (int i = 0; i < 1000 && !fs::exists(opener_folder() / "sleeping"); ++i) std::this_thread::sleep_for(20ms);
  fs::remove(opener_folder() / "sleep");
  changed_topics();

  // Twenty sends leave no child unreaped.
  for (int i = 0; i < 20; ++i) call("appointment_send_reminder", {{"id", booking_}, {"lang", "en"}});
  // The held opener writes to late.log, so exactly twenty new lines are due in calls.log.
  for (int i = 0; i < 1500 && recorded_calls().size() < before + 20; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(recorded_calls().size(), before + 20);
  // A script that has written its line may still be exiting, so the count is polled until it falls
  // to zero, for 20 seconds at most.
  int zombies = zombie_children();
  for (int i = 0; i < 1000 && zombies > 0; ++i) {
    std::this_thread::sleep_for(20ms);
    zombies = zombie_children();
  }
  EXPECT_EQ(zombies, 0);
}

TEST_F(AppointmentCommandsTest, AnOpenerThatCannotStartStampsNothing) {
  make_reminder_fixture();
  const fs::path script = opener_folder() / "open.sh";
  // The opener's path stays the same but nothing is there to start. The script is put back before
  // the checks, so later tests find it even if one fails.
  fs::rename(script, opener_folder() / "away.sh");
  auto a = call("appointment_send_reminder", {{"id", booking_}, {"lang", "en"}});
  fs::rename(opener_folder() / "away.sh", script);
  EXPECT_EQ(a.code, "internal");
  // The stamp follows a successful start, so a failed one leaves the appointment unstamped and
  // announces no change.
  EXPECT_EQ(sent_at(booking_), "<null>");
  EXPECT_TRUE(changed_topics().empty());
  EXPECT_TRUE(recorded_calls().empty());
}

TEST_F(AppointmentCommandsTest, TheGateStandsBeforeEveryCommandAfterTheArguments) {
  // The id "x" names no appointment: a command that looked it up before the gate would answer
  // not_found.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"walkins_without_file", Json::object()},
      {"appointment_reminder", {{"id", "x"}, {"lang", "en"}}},
      {"appointment_send_reminder", {{"id", "x"}, {"lang", "ar"}}},
  };
  // Well-formed calls must give the gate's code, while a bad language or a missing id gives
  // "bridge" in each state, which shows that arguments are read first.
  auto expect_all = [&](const std::string& code) {
    for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).code, code) << name;
    EXPECT_EQ(call("appointment_send_reminder", {{"id", "x"}, {"lang", "fr"}}).code, "bridge");
    EXPECT_EQ(call("appointment_reminder", {{"lang", "en"}}).code, "bridge");
  };
  // Each step moves to the next closed state: setup not finished, then finished but locked, then
  // signed out.
  create_clinic();
  expect_all("setup_required");
  ASSERT_TRUE(call("recovery_skip").value);
  ASSERT_TRUE(call("auth_lock").value);
  expect_all("locked");
  ASSERT_TRUE(call("auth_logout").value);
  expect_all("not_authenticated");
  EXPECT_TRUE(recorded_calls().empty());
}

TEST_F(AppointmentCommandsTest, TheStampWithoutAnOrganisationIsForbidden) {
  // No clinic is created in this test, so the device has no organisation. The sequence number must
  // read the same afterwards: a refused stamp uses none up.
  const std::string seq = q("SELECT next_origin_seq FROM local_device");
  auto stamped = stamp_reminder_work(*db_, "user-1", "any");
  ASSERT_FALSE(stamped);
  EXPECT_EQ(app_error_display(stamped.error()), "forbidden: no organization on this device");
  EXPECT_EQ(q("SELECT next_origin_seq FROM local_device"), seq);
}

}  // namespace
}  // namespace vx::app
