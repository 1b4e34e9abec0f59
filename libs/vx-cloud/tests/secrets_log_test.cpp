// With the log at its most verbose, a whole owner session through the
// stand-in, failures included, leaves no password, token, publishable key,
// device signature, organisation key or one-time code in the logs folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cloud_fixture.hpp"
#include "vx/cloud/account.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/diag/test_log.hpp"

namespace vx::cloud {
namespace {

using testing::TestCloud;

std::string logs_text(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

TEST(CloudLog, NoSecretReachesTheLog) {
  vx::diag::TestLog log;
  ASSERT_TRUE(log.open());
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  const std::string password = "Pw-7f3c9a1e-secret";
  ASSERT_TRUE(cloud.add_account("owner@clinic.test", password, "org-1", "JBSWY3DPEHPK3PXP"));
  std::array<std::uint8_t, 32> odk{};
  odk.fill(0xA5);

  std::vector<std::string> secrets = {password, cloud.process.api_key(), testing::standard_base64(odk)};
  const std::string code = cloud.totp("owner@clinic.test");
  secrets.push_back(code);
  EXPECT_FALSE(cloud_sign_in(cloud.client, "owner@clinic.test", password, std::nullopt));
  EXPECT_FALSE(cloud_sign_in(cloud.client, "owner@clinic.test", password, code == "000000" ? "111111" : "000000"));
  EXPECT_FALSE(cloud_sign_in(cloud.client, "owner@clinic.test", "wrong-" + password, std::nullopt));
  auto token = cloud_sign_in(cloud.client, "owner@clinic.test", password, code);
  ASSERT_TRUE(token);
  secrets.emplace_back(token->view());
  ASSERT_TRUE(cloud.process.control("clock", {{"offsetMs", -86'400'000}}).is_object());
  EXPECT_TRUE(escrow_deposit_call(cloud.client, token->view(), cloud.signer, odk));
  ASSERT_TRUE(cloud.process.fault("key-escrow", "drop"));
  EXPECT_FALSE(escrow_release_call(cloud.client, token->view(), cloud.signer, "join", std::nullopt, std::nullopt));
  auto release = escrow_release_call(cloud.client, token->view(), cloud.signer, "join", std::nullopt, std::nullopt);
  ASSERT_TRUE(release);
  EXPECT_FALSE(doctor_admin_call(cloud.client, "made-up-token-1234", {{"action", "list"}}));

  for (const auto& request : cloud.wire->sent()) {
    for (const auto& header : request.headers) {
      if (header.name == "x-vx-auth" || header.name == "authorization") {
        secrets.push_back(header.value);
        secrets.push_back(header.value.substr(header.value.find(";sig=") + 1));
      }
    }
  }
  const std::string text = logs_text(log.dir());
  EXPECT_FALSE(text.empty()) << "the failures above should have been logged";
  for (const std::string& secret : secrets) {
    ASSERT_GE(secret.size(), 6u);
    EXPECT_EQ(text.find(secret), std::string::npos) << "in the log: " << secret;
  }
}

}  // namespace
}  // namespace vx::cloud
