#pragma once
// A clinic that the real program set up in a data folder (the recovery sheet
// skipped), with its owner's cloud account, whose computer the running cloud
// knows as a member of the clinic's organisation (introduced by the owner's
// escrow call): the start of the process tests of the commands that talk to
// the cloud with this device's key.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cloud_fixture.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "vx/cloud/signed.hpp"

namespace vx::app::testing {

struct EnrolledClinic {
  std::string org_id;
  std::string device_id;
  std::string recovery_code;  // the setup's, shown on the sheet before the skip
};

// Empty ids (and a test failure) when a step did not work. With `introduce`
// false the cloud has the owner's account but has not met the computer.
inline EnrolledClinic set_up_enrolled_clinic(const std::filesystem::path& root, vx::cloud::testing::TestCloud& cloud,
                                             const std::string& pin, const std::string& owner_email,
                                             const std::string& owner_password, bool introduce = true) {
  std::string recovery_code;
  {
    Running a(root, {});
    EXPECT_TRUE(a.ready());
    EXPECT_EQ(a.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", pin)}}).status, 200);
    recovery_code = a.post("recovery_sheet").body.value("recoveryCode", "");
    EXPECT_EQ(a.post("recovery_skip").status, 200);
  }
  Beside store(root);
  if (!store.open()) return {};
  EnrolledClinic clinic{store.text("SELECT org_id FROM local_device"), store.text("SELECT device_id FROM local_device"),
                        recovery_code};
  auto signer = vx::cloud::load_device_signer(store.db());
  if (!signer || !cloud.add_account(owner_email, owner_password, clinic.org_id) ||
      (introduce && !cloud.enrol(*signer, clinic.org_id))) {
    ADD_FAILURE() << "the cloud did not take the account or the device";
    return {};
  }
  return clinic;
}

}  // namespace vx::app::testing
