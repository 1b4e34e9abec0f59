#pragma once
// A clinic set up by the real program, the owner's cloud account made on the
// running cloud and the clinic's computer introduced to it: the
// start of the process tests of the commands that act with that account.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "enrolled_clinic.hpp"
#include "store_beside.hpp"
#include "temp_dir.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::app::testing {

inline constexpr const char* kOwnerEmail = "owner@clinic.test";
inline constexpr const char* kOwnerPassword = "cloud pass";
// The owner's sign-in to the cloud account, without a second factor.
inline const Json kOwnerLogin = {{"email", kOwnerEmail}, {"password", kOwnerPassword}, {"totp", nullptr}};

class OwnerCloudClinic : public ::testing::Test {
 protected:
  // With `introduce` false no call has introduced the computer to the cloud.
  explicit OwnerCloudClinic(bool introduce = true) : introduce_(introduce) {}
  void SetUp() override {
    ASSERT_TRUE(cloud_.ok());
    const EnrolledClinic clinic =
        set_up_enrolled_clinic(root_.path(), cloud_, kOwnerPin, kOwnerEmail, kOwnerPassword, introduce_);
    org_ = clinic.org_id;
    device_ = clinic.device_id;
    setup_code_ = clinic.recovery_code;
    ASSERT_FALSE(org_.empty());
  }
  void TearDown() override { ::unsetenv("QUILLORA_MACHINE_KEY"); }

  // The program started on the clinic (with the cloud unless told not
  // to, and `env` added), the owner signed in.
  std::unique_ptr<Running> signed_in(bool with_cloud = true, std::vector<std::string> env = {}) {
    std::vector<std::string> all = with_cloud ? cloud_.program_env() : std::vector<std::string>{};
    all.insert(all.end(), env.begin(), env.end());
    auto a = std::make_unique<Running>(root_.path(), all);
    EXPECT_TRUE(a->ready());
    EXPECT_EQ(a->post("auth_login", {{"username", "owner"}, {"secret", kOwnerPin}}).status, 200);
    return a;
  }
  // The first column of the first row of `sql` in the clinic's store.
  std::string stored(const std::string& sql) {
    Beside store(root_.path());
    EXPECT_TRUE(store.open());
    return store.text(sql);
  }
  // Runs `sql` on the clinic's store, outside any write transaction.
  void change_store(const std::string& sql) {
    Beside store(root_.path());
    ASSERT_TRUE(store.open());
    EXPECT_TRUE(store.db().lock_writer()->exec(sql)) << sql;
  }
  // The clinic's computer's signing identity, read from its store.
  vx::cloud::DeviceSigner device_signer() {
    Beside store(root_.path());
    EXPECT_TRUE(store.open());
    auto signer = vx::cloud::load_device_signer(store.db());
    EXPECT_TRUE(signer);
    return signer ? std::move(*signer) : vx::cloud::DeviceSigner{};
  }
  bool code_opens(const std::string& code) {
    Beside store(root_.path());
    if (!store.open()) {
      ADD_FAILURE() << "the store did not open beside the program";
      return false;
    }
    auto opens = vx::db::recovery_code_opens_odk(store.db(), code);
    return opens && *opens;
  }

  const bool introduce_;
  vx::cloud::testing::TestCloud cloud_;
  TempDir root_;
  std::string org_;
  std::string device_;      // the clinic's computer
  std::string setup_code_;  // the recovery code the clinic was made with
};

}  // namespace vx::app::testing
