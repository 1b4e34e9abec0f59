/*
 * Inserts visits and appointments for one shared patient and reads the current visits back as
 * pairs of id and in-chair flag, ready to compare.
 */
#pragma once
// A clinic with one patient, Mariam (file 41), whose visits and appointments
// the visit queries read.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clinical_reads_fixture.hpp"
#include "vx/db/clinical/visit_queries.hpp"

namespace vx::db::testing {

class VisitQueriesFixture : public ClinicalReadsFixture {
 protected:
  void SetUp() override {
    ClinicalReadsFixture::SetUp();
    patient_ = add_patient({"مريم", "Mariam", 41});
  }

  // The caller's values stand ahead of the defaults in the list. A test passes a closed status
  // this way and expects the visit to be left out, so keep the defaults appended after them.
  std::string visit_on(const std::string& date, std::int64_t started, ColumnValues more = {}) {
    more.emplace_back("doctor_id", std::string("doc-1"));
    more.emplace_back("started_at", started);
    more.emplace_back("patient_id", patient_);
    more.emplace_back("visit_date", date);
    more.emplace_back("status", std::string("open"));
    return insert("visits", more);
  }
  std::string appointment(const std::string& status) {
    return add_appointment({{"patient_id", patient_}, {"status", status}, {"start_at", cairo_march(1, 9, 0)}});
  }

  // Asks for doc-1, the doctor visit_on gives its visits; the order of the pairs is the query's
  // own.
  std::vector<std::pair<std::string, bool>> current(std::int64_t now_ms) {
    auto c = db_->lock_reader();
    auto r = visits_current(*c, "doc-1", now_ms);
    EXPECT_TRUE(r) << db_error_display(r.error());
    std::vector<std::pair<std::string, bool>> out;
    if (r)
      for (const auto& v : *r) out.emplace_back(v.id, v.in_chair);
    return out;
  }

  std::string patient_;
};

}  // namespace vx::db::testing
