#pragma once
// A clinic with patients written straight through the row writers, for the
// tests of loading, search and duplicate detection.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "clinic/clinic_fixture.hpp"
#include "store/statement_trace.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db::testing {

// The patient id number `n` (1 to 255): fixed UUIDs, ascending with n.
inline std::string patient_id(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0194b000-0000-7000-8000-0000000000%02x", n);
  return buf;
}

inline SqlValue text(std::string t) { return SqlValue{std::move(t)}; }
inline SqlValue integer(std::int64_t v) { return SqlValue{v}; }

class PatientFixture : public ClinicFixture {
 protected:
  // A patient with the given columns and live phones (E.164 texts, in order).
  std::string add_patient(const std::string& id, const ColumnValues& columns,
                          const std::vector<std::string>& phones = {}) {
    auto r = as_owner([&](WriteTx& tx) -> DbResult<void> {
      if (auto i = insert_row(tx, "patients", id, columns); !i) return i;
      for (std::size_t s = 0; s < phones.size(); ++s)
        if (auto p = add_phone_in(tx, id, phones[s], std::nullopt, static_cast<std::int64_t>(s)); !p) return p;
      return {};
    });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return id;
  }
  std::string add_phone(const std::string& patient, const std::string& e164, std::optional<std::string> label,
                        std::int64_t sort, std::string id = vx::core::new_uuid7_text()) {
    auto r = as_owner([&](WriteTx& tx) { return add_phone_in(tx, patient, e164, label, sort, id); });
    EXPECT_TRUE(r) << db_error_display(r.error());
    return id;
  }
  void update(const std::string& table, const std::string& id, const ColumnValues& columns) {
    auto r = as_owner([&](WriteTx& tx) { return update_row(tx, table, id, columns); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  void set_merged(const std::string& id, const std::string& survivor) {
    update("patients", id, {{"merged_into_id", text(survivor)}});
  }
  void remove(const std::string& table, const std::string& id) {
    auto r = as_owner([&](WriteTx& tx) { return soft_delete_row(tx, table, id); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
  void restore(const std::string& table, const std::string& id) {
    auto r = as_owner([&](WriteTx& tx) { return restore_row(tx, table, id); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }

 private:
  static DbResult<void> add_phone_in(WriteTx& tx, const std::string& patient, const std::string& e164,
                                     const std::optional<std::string>& label, std::int64_t sort,
                                     std::string id = vx::core::new_uuid7_text()) {
    return insert_row(tx, "patient_phones", id,
                      {{"patient_id", text(patient)},
                       {"e164", text(e164)},
                       {"label", label ? text(*label) : SqlValue{}},
                       {"is_primary", integer(sort == 0 ? 1 : 0)},
                       {"sort", integer(sort)}});
  }
};

}  // namespace vx::db::testing

namespace vx::db::testing {

// The plan lines that read a table or index whole: every SCAN except one of
// the materialised candidate list m or of an intermediate result.
inline std::vector<std::string> full_scans(const std::vector<std::string>& plan) {
  std::vector<std::string> out;
  for (const auto& line : plan)
    if (line.rfind("SCAN ", 0) == 0 && line != "SCAN m" && line.rfind("SCAN (subquery-", 0) != 0)
      out.push_back(line);
  return out;
}

// The first column of every row of `sql` (statements taken from a trace).
inline std::vector<std::string> first_column(Connection& conn, const std::string& sql) {
  std::vector<std::string> out;
  auto st = conn.prepare(sql);
  EXPECT_TRUE(st) << sql;
  if (!st) return out;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    out.push_back(st->column_text(0));
  }
  return out;
}

}  // namespace vx::db::testing
