#pragma once
// A clinic's patients as its desk types them, through the patients data:
// Arabic, English and compound names, several phones (mobiles, a landline, a
// foreign number, typed with spaces or in Eastern Arabic digits), national
// ids, a phone edited, a pair merged and a file in the trash; then a later
// day's changes (a new patient, another phone edited). With the queries a
// receptionist types to find them: a phone's last digits (Western and Eastern
// Arabic), a national id's start, a name's part. For the tests that carry a
// clinic from one computer to another and compare what each derives.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vx/core/ids.hpp"
#include "vx/db/patients/patient_merge.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/clock.hpp"

namespace vx::db::testing {

struct VariedClinic {
  std::vector<std::string> patients;  // every patient written, in order
  std::vector<PatientInput> forms;    // each one's form as last saved
  std::string merged;                 // merged into `survivor`
  std::string survivor;
  std::string trashed;
};

// What the receptionist types to look patients up.
inline const std::vector<std::string>& varied_clinic_queries() {
  static const std::vector<std::string> queries = {
      // Last digits of phones, Western and Eastern Arabic.
      "45678", "٤٥٦٧٨", "8765432", "٨٧٦٥٤٣٢", "112233", "٣٣٤٤٥٥", "887766", "9460958", "51234", "59999",
      "500000333", "0000222", "121234", "760000", "٧٦٠٠٠٠",
      // Whole numbers, a national id's start, names.
      "01012345678", "٠١٠١٢٣٤٥٦٧٨", "290010", "285061", "عبد", "رحمن", "rahman", "mona", "منى"};
  return queries;
}

namespace varied_detail {

inline PatientInput form(std::optional<std::string> ar, std::optional<std::string> en,
                         std::optional<std::string> national_id, std::vector<std::string> phones) {
  PatientInput in;
  in.name_ar = std::move(ar);
  in.name_en = std::move(en);
  in.national_id = std::move(national_id);
  for (std::string& p : phones) in.phones.push_back(PhoneInput{std::move(p), std::nullopt});
  return in;
}

template <class F>
void desk_write(Db& db, const std::optional<std::string>& user, WriteSource source, F&& work) {
  auto r = with_write_tx(db, Actor{user, source}, [&](WriteTx& tx) -> DbResult<void> { return work(tx); });
  ASSERT_TRUE(r) << db_error_display(r.error());
}

}  // namespace varied_detail

// Writes the clinic on `db` as `user`. A store without a file-number state
// (a test store made member directly) is made this clinic's issuer first.
inline VariedClinic write_varied_clinic(Db& db, const std::optional<std::string>& user = std::nullopt) {
  using varied_detail::desk_write;
  using varied_detail::form;
  VariedClinic c;
  const auto& clock = vx::platform::system_clock();
  desk_write(db, user, WriteSource::System, [&](WriteTx& tx) -> DbResult<void> {
    auto st = tx.conn.cached("SELECT count(*) FROM file_number_state WHERE deleted_at IS NULL");
    if (!st || !st->step().value_or(false)) return std::unexpected(DbError::not_found());
    if (st->column_int64(0) > 0) return {};
    return insert_row(tx, "file_number_state", vx::core::new_uuid7_text(), {{"issuer_device_id", tx.device_id}});
  });
  c.forms = {
      form("سارة عادل", "Sara Adel", "29001010123467", {"0101 234 5678", "٠١١٩٨٧٦٥٤٣٢"}),
      form("عبد الرحمن محمد", "Abdel-Rahman Mohamed", "28506152101234", {"+44 20 7946 0958"}),
      form(std::nullopt, "John O'Neil", std::nullopt, {"02 2555 1234"}),
      form("منى", std::nullopt, std::nullopt, {"01001112233"}),
      form("منى علي", "Mona Ali", "30112250112345", {"010-9988-7766"}),
      form(std::nullopt, "Karim Trashed", std::nullopt, {"01222334455"}),
      form("أحمد عبد الله", "Ahmed Abdallah", std::nullopt, {"01000000111", "01000000222", "01500000333"}),
  };
  for (const PatientInput& in : c.forms) {
    desk_write(db, user, WriteSource::Ui, [&](WriteTx& tx) -> DbResult<void> {
      auto created = create_patient_record(tx, in, clock);
      if (!created) return std::unexpected(created.error());
      c.patients.push_back(created->id);
      return {};
    });
  }
  if (c.patients.size() != c.forms.size()) return c;
  // John's landline changed number.
  c.forms[2].phones = {PhoneInput{"02 2555 9999", std::string("home")}};
  desk_write(db, user, WriteSource::Ui,
             [&](WriteTx& tx) { return update_patient_record(tx, c.patients[2], c.forms[2], clock); });
  c.merged = c.patients[3];
  c.survivor = c.patients[4];
  desk_write(db, user, WriteSource::Merge, [&](WriteTx& tx) -> DbResult<void> {
    auto moved = merge_patient_records(tx, c.survivor, c.merged, MergeChoices{});
    if (!moved) return std::unexpected(moved.error());
    return {};
  });
  c.trashed = c.patients[5];
  desk_write(db, user, WriteSource::Ui, [&](WriteTx& tx) { return delete_patient(tx, c.trashed); });
  return c;
}

// A later day at the desk: a new patient with two phones, and Sara's second
// phone changed.
inline void write_later_day(Db& db, VariedClinic& c, const std::optional<std::string>& user = std::nullopt) {
  using varied_detail::desk_write;
  const auto& clock = vx::platform::system_clock();
  PatientInput nour = varied_detail::form("نور حسن", "Nour Hassan", std::nullopt, {"01212121234", "٠١٥٥٥٥٧٦٠٠٠"});
  desk_write(db, user, WriteSource::Ui, [&](WriteTx& tx) -> DbResult<void> {
    auto created = create_patient_record(tx, nour, clock);
    if (!created) return std::unexpected(created.error());
    c.patients.push_back(created->id);
    c.forms.push_back(nour);
    return {};
  });
  c.forms[0].phones[1] = PhoneInput{"01198760000", std::nullopt};
  desk_write(db, user, WriteSource::Ui,
             [&](WriteTx& tx) { return update_patient_record(tx, c.patients[0], c.forms[0], clock); });
}

}  // namespace vx::db::testing
