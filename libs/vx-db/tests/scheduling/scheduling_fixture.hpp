#pragma once
// A clinic with the rows the schedule reads: patients and their phones,
// appointments written as stored rows, weekly hours, schedule exceptions and
// settings. Rows are written through the generic row writers in the owner's
// transactions, or as sync would bring them where the writers refuse a value.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "clinic/clinic_fixture.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db::testing {

// 2024-03-04, a Monday, 10:00 in Cairo (UTC+2 then).
inline constexpr std::int64_t kMonday10 = 1709539200000;
inline constexpr std::int64_t kMinute = 60'000;

struct PatientSpec {
  std::optional<std::string> name_ar = "مريم";
  std::optional<std::string> name_en = "Mariam";
  std::optional<std::int64_t> file_number{};
  std::optional<std::string> merged_into{};
  bool deleted = false;
};

class SchedulingFixture : public ClinicFixture {
 protected:
  // Runs `work` and fails the test on an error.
  template <class F>
  void write(F&& work) {
    auto r = as_owner([&](WriteTx& tx) -> DbResult<void> { return work(tx); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }

  std::string insert(const std::string& table, const ColumnValues& columns) {
    std::string id = vx::core::new_uuid7_text();
    write([&](WriteTx& tx) { return insert_row(tx, table, id, columns); });
    return id;
  }

  std::string add_patient(const PatientSpec& p = {}) {
    ColumnValues c = {{"name_ar", p.name_ar ? SqlValue{*p.name_ar} : SqlValue{}},
                      {"name_en", p.name_en ? SqlValue{*p.name_en} : SqlValue{}}};
    if (p.file_number) c.emplace_back("file_number", *p.file_number);
    if (p.merged_into) c.emplace_back("merged_into_id", *p.merged_into);
    std::string id = insert("patients", c);
    if (p.deleted) write([&](WriteTx& tx) { return soft_delete_row(tx, "patients", id); });
    return id;
  }

  std::string add_phone(const std::string& patient_id, const std::string& e164, std::int64_t sort,
                        bool deleted = false) {
    std::string id = insert("patient_phones", {{"patient_id", patient_id}, {"e164", e164}, {"sort", sort}});
    if (deleted) write([&](WriteTx& tx) { return soft_delete_row(tx, "patient_phones", id); });
    return id;
  }

  // A stored appointment: booked by default, 30 minutes from `start_at`.
  std::string add_appointment(ColumnValues columns) {
    auto has = [&](const char* name) {
      for (const auto& [n, v] : columns)
        if (n == name) return true;
      return false;
    };
    if (!has("kind")) columns.emplace_back("kind", std::string("booked"));
    if (!has("status")) columns.emplace_back("status", std::string("booked"));
    if (!has("duration_min")) columns.emplace_back("duration_min", std::int64_t{30});
    if (has("start_at") && !has("end_at")) {
      for (const auto& [n, v] : columns)
        if (n == "start_at" && std::holds_alternative<std::int64_t>(v)) {
          columns.emplace_back("end_at", std::get<std::int64_t>(v) + 30 * kMinute);
          break;
        }
    }
    return insert("appointments", columns);
  }

  // A booked appointment of `doctor` from `start_at` for `minutes`.
  std::string book(const std::string& doctor, std::int64_t start_at, std::int64_t minutes = 30,
                   ColumnValues more = {}) {
    more.emplace_back("doctor_id", doctor);
    more.emplace_back("start_at", start_at);
    more.emplace_back("end_at", start_at + minutes * kMinute);
    more.emplace_back("duration_min", minutes);
    return add_appointment(std::move(more));
  }

  void add_weekly(const std::string& doctor, std::int64_t weekday, std::int64_t start, std::int64_t end) {
    insert("doctor_schedules", {{"doctor_id", doctor}, {"weekday", weekday}, {"start_min", start}, {"end_min", end}});
  }

  std::string add_exception(const std::optional<std::string>& doctor, const std::string& from, const std::string& to,
                            const std::string& kind, const std::optional<std::string>& intervals = std::nullopt) {
    return insert("schedule_exceptions", {{"doctor_id", doctor ? SqlValue{*doctor} : SqlValue{}},
                                          {"date_from", from},
                                          {"date_to", to},
                                          {"kind", kind},
                                          {"intervals", intervals ? SqlValue{*intervals} : SqlValue{}}});
  }

  // Stores `json` (SQL text, e.g. "'[6]'" or "NULL") as the setting's value.
  void set_setting(const std::string& key, const std::string& json_sql) {
    apply_as_remote("UPDATE org_settings SET value = " + json_sql + " WHERE key = '" + key + "'");
  }

  void drop_setting(const std::string& key) {
    apply_as_remote("UPDATE org_settings SET deleted_at = 1 WHERE key = '" + key + "'");
  }

  AppointmentRow load(const std::string& id) {
    auto c = db_->lock_reader();
    auto r = load_appointment(*c, id);
    EXPECT_TRUE(r) << db_error_display(r.error());
    return r ? *r : AppointmentRow{};
  }

  // The value of one column of one row as text ("NULL" for null).
  std::string col(const std::string& table, const std::string& id, const std::string& column) {
    return q("SELECT " + column + " FROM " + table + " WHERE id = '" + id + "'");
  }
};

// The clinic at a fixed instant: its transactions run at `at_ms` (plus the
// few milliseconds the test takes).
template <std::int64_t AtMs>
class SchedulingAtFixture : public SchedulingFixture {
 protected:
  std::int64_t clinic_clock_offset_ms() const override {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return AtMs - now;
  }
};

}  // namespace vx::db::testing
