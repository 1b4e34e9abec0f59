#pragma once
// A clinic with one patient whose tooth findings are made and removed at
// hand-set instants, and the chart read back as of a clinic day.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "clinical_reads_fixture.hpp"
#include "vx/db/clinical/dental_chart.hpp"
#include "vx/db/clinical/tooth_findings.hpp"

namespace vx::db::testing {

class DentalChartFixture : public ClinicalReadsFixture {
 protected:
  void SetUp() override {
    ClinicalReadsFixture::SetUp();
    patient_ = add_patient();
  }

  // A finding of tooth `tooth` made at `at`.
  std::string add_at(std::int64_t at, std::int32_t tooth,
                     vx::core::ToothCondition condition = vx::core::ToothCondition::Crown) {
    set_now(at);
    auto id = as(owner(), [&](WriteTx& tx) {
      return add_tooth_finding(tx, patient_, FindingInput{.tooth = tooth, .condition = condition});
    });
    EXPECT_TRUE(id) << db_error_display(id.error());
    return id ? *id : std::string{};
  }
  void remove_at(std::int64_t at, const std::string& id) {
    set_now(at);
    auto r = as(owner(), [&](WriteTx& tx) { return soft_delete_row(tx, "tooth_findings", id); });
    EXPECT_TRUE(r) << db_error_display(r.error());
  }

  DbResult<std::vector<Finding>> chart(const std::optional<std::string>& as_of) {
    auto c = db_->lock_reader();
    return chart_findings(*c, patient_, as_of);
  }
  // The ids on the chart, in chart order; "error:<code>" for a refusal.
  std::vector<std::string> ids(const std::optional<std::string>& as_of) {
    auto r = chart(as_of);
    if (!r) return {"error:" + db_error_display(r.error())};
    std::vector<std::string> out;
    for (const auto& f : *r) out.push_back(f.id);
    return out;
  }

  std::string patient_;
};

}  // namespace vx::db::testing
