#pragma once
// The appointment commands through the dispatcher on a finished clinic in
// Africa/Cairo whose owner is signed in, with the patient, staff and
// schedule commands and settings_save beside them to make the fixtures, and
// the store's clock and the state's wall clock both on the hand clock, which
// starts on Monday 2027-03-01 at 09:00 clinic time.

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "patient_commands_fixture.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app::testing {

// The instant of `minute` on `date` in Cairo.
inline std::int64_t cairo_ms(const std::string& date, std::uint32_t minute) {
  auto zone = vx::core::find_time_zone("Africa/Cairo");
  auto day = vx::core::parse_date_text(date);
  auto ms = vx::core::local_minute_to_utc_ms(*zone, *day, minute);
  EXPECT_TRUE(ms) << date << " " << minute;
  return ms ? *ms : 0;
}

// An AppointmentInput for `doctor` at `start_min` on `date`, with `extra` members.
inline nlohmann::json booking_input(const std::string& doctor, const std::string& date, std::uint32_t start_min,
                                    std::uint32_t duration_min = 30, nlohmann::json extra = nlohmann::json::object()) {
  nlohmann::json input = {{"walkinName", "Guest"}, {"doctorId", doctor}, {"date", date},
                          {"startMin", start_min}, {"durationMin", duration_min}};
  for (auto it = extra.begin(); it != extra.end(); ++it) input[it.key()] = it.value();
  return input;
}

class AppointmentFixture : public CommandFixture {
 protected:
  static constexpr const char* kMonday = "2027-03-01";

  std::vector<CommandEntry> commands() override {
    std::vector<CommandEntry> table;
    for (auto part : {appointments_commands, patients_commands, schedule_staff_commands, admin_commands}) {
      auto entries = part();
      table.insert(table.end(), entries.begin(), entries.end());
    }
    return table;
  }

  void SetUp() override {
    CommandFixture::SetUp();
    clock_.set_wall_ms(cairo_ms(kMonday, 540));
    db_->set_wall_clock([wall = clock_.wall] { return wall->load(); });
    create_finished_clinic();
    owner_id_ = q("SELECT id FROM users");
    changed_topics(std::chrono::milliseconds(100));
  }

  // A doctor saved through doctor_save; its id.
  std::string doctor(const std::string& name = "Dr Hany") {
    auto a = call("doctor_save", {{"input", {{"nameEn", name}, {"color", "#1f5f8b"}, {"active", true}}}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? a.value->get<std::string>() : "";
  }

  // Replaces the doctor's weekly hours with `intervals` ([weekday, start, end]...).
  void weekly(const std::string& doctor_id, const std::vector<std::array<int, 3>>& intervals) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [weekday, start, end] : intervals) list.push_back({{"weekday", weekday}, {"start", start}, {"end", end}});
    auto a = call("schedule_set_weekly", {{"doctorId", doctor_id}, {"intervals", list}});
    EXPECT_TRUE(a.value) << a.raw;
  }

  // Works every weekday 09:00-17:00.
  void full_week(const std::string& doctor_id) {
    std::vector<std::array<int, 3>> week;
    for (int d = 1; d <= 7; ++d) week.push_back({d, 540, 1020});
    weekly(doctor_id, week);
  }

  std::string patient(const std::string& name_en, const std::vector<std::string>& phones = {}) {
    auto a = call("patients_create", {{"input", patient_form(name_en.c_str(), phones)}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? a.value->at("id").get<std::string>() : "";
  }

  // Books `input` with acceptWarnings `accept`; the id, or "" after a failure.
  std::string book(const nlohmann::json& input, bool accept = true) {
    auto a = call("appointment_create", {{"input", input}, {"acceptWarnings", accept}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? a.value->get<std::string>() : "";
  }

  std::string walk_in(nlohmann::json input = {{"walkinName", "Guest"}}) {
    auto a = call("walkin_add", {{"input", std::move(input)}});
    EXPECT_TRUE(a.value) << a.raw;
    return a.value ? a.value->get<std::string>() : "";
  }

  CommandAnswer set_status(const std::string& id, const char* status, nlohmann::json reason = nullptr) {
    return call("appointment_set_status", {{"id", id}, {"status", status}, {"reason", std::move(reason)}});
  }

  // One column of the appointment, as q() gives it.
  std::string col(const std::string& id, const std::string& column) {
    return q("SELECT " + column + " FROM appointments WHERE id = '" + id + "'");
  }

  // Runs `work` in a write transaction of the owner, as a command would.
  template <class F>
  auto write(F&& work) {
    return vx::db::with_write_tx(*db_, vx::db::Actor{owner_id_, vx::db::WriteSource::Ui}, std::forward<F>(work));
  }

  // Sets columns of a row directly, as no command can.
  void update(const std::string& table, const std::string& id, const vx::db::ColumnValues& columns) {
    auto r = write([&](vx::db::WriteTx& tx) { return vx::db::update_row(tx, table, id, columns); });
    EXPECT_TRUE(r) << (r ? "" : vx::db::db_error_display(r.error()));
  }

  void soft_delete(const std::string& table, const std::string& id) {
    auto r = write([&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, table, id); });
    EXPECT_TRUE(r) << (r ? "" : vx::db::db_error_display(r.error()));
  }

  // The data-changed topics of the next event within a second ("<none>").
  std::string next_topics() {
    auto topics = changed_topics(std::chrono::seconds(1));
    return topics.empty() ? "<none>" : topics.front();
  }

  std::string owner_id_;
};

}  // namespace vx::app::testing
