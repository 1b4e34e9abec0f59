#pragma once
// A clinic with a questionnaire, for the tests of a patient's alerts and
// their reply JSON.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "medical_fixture.hpp"
#include "vx/db/patients/patient_alerts.hpp"

namespace vx::db::testing {

// Manual alerts added and acknowledged on patient 1.
class PatientAlertsFixture : public MedicalFixture {
 protected:
  DbResult<std::string> add(const ManualAlertInput& input, const std::string& patient) {
    return as_owner([&](WriteTx& tx) { return add_manual_alert(tx, patient, input); });
  }
  std::string add_ok(AlertSeverity severity, const std::string& text, bool active, std::int64_t created_at) {
    auto id = add({severity, text, active}, p1_);
    EXPECT_TRUE(id) << outcome(id);
    apply_as_remote("UPDATE patient_alerts SET created_at = " + std::to_string(created_at) + " WHERE id = '" +
                    id.value_or("") + "'");
    return id.value_or("");
  }
  DbResult<void> acknowledge(const std::string& patient, std::optional<std::string> user = std::string(kOwnerId)) {
    return with_write_tx(*db_, Actor{std::move(user), WriteSource::Ui},
                         [&](WriteTx& tx) { return acknowledge_alerts(tx, patient); });
  }
  std::int64_t acks() { return qi("SELECT count(*) FROM alert_acknowledgements"); }
  const std::string p1_ = patient_id(1);
};

}  // namespace vx::db::testing
