#pragma once
// The tables a store derives from its patients and their phones: the digit
// index (the suffixes of each live phone's national number, each national id)
// and the name index. Read keyed by patient id, so that two computers, whose
// rowids differ, compare; and worked out afresh from the store's own rows,
// which is what any computer holding those rows must hold, whatever order
// they arrived in. Also the patients a search finds, by id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/db/patients/patient_search.hpp"
#include "vx/db/store/db.hpp"

namespace vx::db::testing {

struct DerivedTables {
  std::vector<std::string> phone_digits;  // "<patient id> <digits>", sorted
  std::vector<std::string> national_ids;  // "<patient id> <digits>", sorted
  std::vector<std::string> name_terms;    // "<patient id> <term>", sorted

  bool operator==(const DerivedTables&) const = default;
};

namespace derived_detail {

inline std::vector<std::string> sorted_lines(Connection& c, const std::string& sql) {
  std::vector<std::string> out;
  auto st = c.prepare(sql);
  EXPECT_TRUE(st) << (st ? "" : st.error().describe()) << "\n" << sql;
  if (!st) return out;
  for (;;) {
    auto row = st->step();
    EXPECT_TRUE(row) << (row ? "" : row.error().describe());
    if (!row || !*row) break;
    out.push_back(st->column_text(0) + " " + st->column_text(1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The national number of a stored phone: without "+20" for an Egyptian one,
// else without the "+".
inline std::string national_number(std::string_view e164) {
  if (e164.starts_with("+20")) return std::string(e164.substr(3));
  return std::string(e164.empty() ? e164 : e164.substr(1));
}

}  // namespace derived_detail

// The index rows as stored; a row whose rowid names no patient reads
// "rowid:<n>" in place of an id, so that it counts as a difference.
inline DerivedTables derived_tables(Db& db) {
  auto c = db.lock_reader();
  const std::string owner = "coalesce(p.id, 'rowid:' || i.patient_rowid)";
  return {derived_detail::sorted_lines(*c, "SELECT " + owner + ", i.digits FROM patient_digit_index i "
                                                               "LEFT JOIN patients p ON p.rowid = i.patient_rowid "
                                                               "WHERE i.kind = 1"),
          derived_detail::sorted_lines(*c, "SELECT " + owner + ", i.digits FROM patient_digit_index i "
                                                               "LEFT JOIN patients p ON p.rowid = i.patient_rowid "
                                                               "WHERE i.kind <> 1"),
          derived_detail::sorted_lines(*c, "SELECT " + owner + ", i.term FROM patient_name_index i "
                                                               "LEFT JOIN patients p ON p.rowid = i.patient_rowid")};
}

// The index rows the store's patients and live phones give: every tail of at
// least three digits of each live phone's national number, each national id
// that is not empty, and the name terms of the Arabic and English names.
inline DerivedTables derived_tables_from_rows(Db& db) {
  DerivedTables out;
  auto c = db.lock_reader();
  for (const std::string& line : derived_detail::sorted_lines(
           *c, "SELECT ph.patient_id, ph.e164 FROM patient_phones ph JOIN patients p ON p.id = ph.patient_id "
               "WHERE ph.deleted_at IS NULL")) {
    const std::size_t space = line.find(' ');
    const std::string number = derived_detail::national_number(std::string_view(line).substr(space + 1));
    for (std::size_t from = 0; from + 3 <= number.size(); ++from)
      out.phone_digits.push_back(line.substr(0, space) + " " + number.substr(from));
  }
  out.national_ids = derived_detail::sorted_lines(
      *c, "SELECT id, national_id FROM patients WHERE national_id IS NOT NULL AND national_id <> ''");
  for (const std::string& line : derived_detail::sorted_lines(
           *c, "SELECT id, vx_name_terms(coalesce(name_ar, '') || ' ' || coalesce(name_en, ''), 64) FROM patients")) {
    const std::size_t space = line.find(' ');
    for (const auto& term : nlohmann::json::parse(line.substr(space + 1)))
      out.name_terms.push_back(line.substr(0, space) + " " + term.get<std::string>());
  }
  for (auto* lines : {&out.phone_digits, &out.name_terms}) {
    std::sort(lines->begin(), lines->end());
    // Two phones of one patient may share a tail: the index holds it once.
    lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
  }
  return out;
}

namespace derived_detail {

inline void describe_difference(::testing::AssertionResult& out, const char* table,
                                const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a == b) return;
  std::vector<std::string> only_a, only_b;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
  out << "\n  " << table << ": " << a.size() << " rows against " << b.size() << "; " << only_a.size()
      << " only in the first, " << only_b.size() << " only in the second";
  for (std::size_t i = 0; i < only_a.size() && i < 3; ++i) out << "\n    first only:  " << only_a[i];
  for (std::size_t i = 0; i < only_b.size() && i < 3; ++i) out << "\n    second only: " << only_b[i];
}

}  // namespace derived_detail

// Success when equal; otherwise, per table, the row counts and a few rows
// that only one side holds.
inline ::testing::AssertionResult same_derived_tables(const DerivedTables& a, const DerivedTables& b) {
  if (a == b) return ::testing::AssertionSuccess();
  ::testing::AssertionResult out = ::testing::AssertionFailure();
  out << "the derived tables differ:";
  derived_detail::describe_difference(out, "phone digits", a.phone_digits, b.phone_digits);
  derived_detail::describe_difference(out, "national ids", a.national_ids, b.national_ids);
  derived_detail::describe_difference(out, "name terms", a.name_terms, b.name_terms);
  return out;
}

// The ids of the patients `patients_search` answers for `query`, sorted.
inline std::vector<std::string> found_ids(Db& db, std::string_view query) {
  std::vector<std::string> ids;
  auto r = search_patients(db, query, SEARCH_MAX_LIMIT);
  EXPECT_TRUE(r) << query << ": " << (r ? "" : db_error_display(r.error()));
  if (!r) return ids;
  for (const PatientBrief& b : r->items) ids.push_back(b.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace vx::db::testing
