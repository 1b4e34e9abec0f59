#pragma once
// A clinic for the patient category tests.

#include <gtest/gtest.h>

#include <string>

#include "clinic/clinic_fixture.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db::testing {

// The category writes and a raw row, for the tests of the categories and
// their reply JSON.
class PatientCategoriesFixture : public ClinicFixture {
 protected:
  DbResult<std::string> create(const CategoryForm& form) {
    return as_owner([&](WriteTx& tx) { return create_category(tx, form); });
  }
  // name_ar|name_en|active|kind|value of one row, '-' for NULL.
  std::string row(const std::string& id) {
    return q("SELECT coalesce(name_ar, '-') || '|' || coalesce(name_en, '-') || '|' || active || '|' || "
             "coalesce(discount_kind, '-') || '|' || coalesce(discount_value, '-') FROM patient_categories "
             "WHERE id = '" + id + "'");
  }
  void insert_raw(const std::string& id, const ColumnValues& columns) {
    auto r = as_owner([&](WriteTx& tx) { return insert_row(tx, "patient_categories", id, columns); });
    ASSERT_TRUE(r) << db_error_display(r.error());
  }
};

}  // namespace vx::db::testing
