// The owner's cloud sign-in against the running stand-in of the service:
// the e-mail rule before any request, the password as typed, the one-time
// code of an account with two-step sign-in, and the token's wipe.

#include "commands/shared/owner_account.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "cloud/cloud_errors.hpp"
#include "cloud_fixture.hpp"
#include "vx/cloud/escrow_release.hpp"

namespace {

// Every buffer a SecretBytes releases, as it stood just before.
std::vector<std::vector<std::uint8_t>> g_released;

}  // namespace

// Defined here with C linkage so that each release of a SecretBytes buffer reports to this test
// program. The bytes are copied at once because the memory is about to go back; the wipe test
// below searches these copies.
extern "C" void vx_secret_bytes_released(const std::uint8_t* data, std::size_t size) {
  g_released.emplace_back(data, data + size);
}

namespace vx::app {
namespace {

using vx::cloud::testing::TestCloud;

// Folds both results into one comparable string, so a table can hold either. The token's own bytes
// never reach a failure message.
std::string outcome(const std::expected<vx::core::SecretBytes, AppError>& r) {
  return r ? std::string("token") : app_error_code(r.error());
}

TEST(OwnerCloudSignIn, TheAddressRuleHoldsBeforeAnyRequest) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  // 194 letters and the six characters of "@c.com" make exactly 200, the longest address accepted.
  // The row that adds one "m" makes 201 and is refused.
  const std::string at200 = std::string(194, 'o') + "@c.com";
  for (const std::string& email : {std::string("a@b.c"), at200}) ASSERT_TRUE(cloud.add_account(email, "pass word ", "org-1"));
  struct Case {
    std::string email;
    std::string outcome;
    bool sent;
  };
  // The sent column tells a refusal made locally from one made by the service. The first row also
  // shows that blanks and tabs around an address are trimmed before it is used, since the account
  // is stored without them.
  const Case cases[] = {
      {"  a@b.c \t", "token", true},
      {"a@bc", "cloud_bad_email", false},
      {at200, "token", true},
      {at200 + "m", "cloud_bad_email", false},
      {"owner.example.com", "cloud_bad_email", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    // The wire's list grows across the whole test, so only the difference around one call tells
    // whether that call sent anything.
    const std::size_t before = cloud.wire->sent().size();
    EXPECT_EQ(outcome(owner_cloud_sign_in(cloud.client, c.email, "pass word ", std::nullopt)), c.outcome);
    EXPECT_EQ(cloud.wire->sent().size() > before, c.sent);
  }
  // The password reaches the service untrimmed: without its space it is wrong.
  EXPECT_EQ(outcome(owner_cloud_sign_in(cloud.client, "a@b.c", "pass word", std::nullopt)), "cloud_bad_login");
  // Without a second factor a code is ignored.
  EXPECT_EQ(outcome(owner_cloud_sign_in(cloud.client, "a@b.c", "pass word ", "123456")), "token");
}

TEST(OwnerCloudSignIn, AnAccountWithTwoStepSignInNeedsTheRightCode) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.add_account("owner@clinic.test", "secret pass", "org-1", "JBFHX9CSUMMI2IFV"));
  EXPECT_EQ(outcome(owner_cloud_sign_in(cloud.client, "owner@clinic.test", "secret pass", std::nullopt)),
            "cloud_mfa_required");
  // A code of blanks counts as no code at all: the answer is the request for a code, not
  // cloud_bad_totp.
  EXPECT_EQ(outcome(owner_cloud_sign_in(cloud.client, "owner@clinic.test", "secret pass", "   ")), "cloud_mfa_required");
  const std::string right = cloud.totp("owner@clinic.test");
  // The right code may happen to be 000000, so the wrong one is chosen to differ from it.
  const std::string wrong = right == "000000" ? "111111" : "000000";
  EXPECT_EQ(outcome(owner_cloud_sign_in(cloud.client, "owner@clinic.test", "secret pass", wrong)), "cloud_bad_totp");
  EXPECT_EQ(outcome(owner_cloud_sign_in(cloud.client, "owner@clinic.test", "secret pass", right)), "token");
}

TEST(OwnerCloudSignIn, TheTokenIsZeroWhenItsMemoryGoesBack) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.add_account("a@b.c", "pass word", "org-1"));
  std::size_t token_size = 0;
  {
    // The inner block ends the token's life before the checks, which makes its buffer go through
    // the release hook.
    auto token = owner_cloud_sign_in(cloud.client, "a@b.c", "pass word", std::nullopt);
    ASSERT_TRUE(token);
    token_size = token->size();
    ASSERT_GT(token_size, 0u);
    // Cleared once the token exists, so buffers released during the sign-in itself are not taken
    // for the token's.
    g_released.clear();
  }
  bool seen = false;
  for (const auto& bytes : g_released) {
    // The hook records only bytes and sizes, so the token's buffer is recognised by its length.
    // The seen flag keeps the test from passing when no buffer of that length was released.
    if (bytes.size() != token_size) continue;
    seen = true;
    for (std::uint8_t b : bytes) EXPECT_EQ(b, 0);
  }
  EXPECT_TRUE(seen);
}

// The detail text, such as the relay's name, must not reach the reply. A service error keeps its
// own code behind a prefix: escrow_missing becomes cloud_escrow_missing.
TEST(MapCloudError, TheCodeIsTheMessageAndNothingElseIsKept) {
  struct Case {
    vx::cloud::CloudError error;
    std::string reply;
  };
  const Case cases[] = {
      {vx::cloud::CloudError::offline("curl: relay.example.test"), R"({"code":"cloud_offline","message":"cloud_offline"})"},
      {vx::cloud::CloudError::protocol("no key in the answer"), R"({"code":"cloud_protocol","message":"cloud_protocol"})"},
      {vx::cloud::CloudError::service("escrow_missing", {{"error", "escrow_missing"}}, 404),
       R"({"code":"cloud_escrow_missing","message":"cloud_escrow_missing"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_error_to_json(map_cloud_error(c.error), 0).dump(), c.reply);
}

TEST(EscrowReleaseAnswer, AKeyOfAnyOtherLengthThan32IsAProtocolFailure) {
  // The two lengths on either side of 32. The base64 itself is well formed, so the decoded length
  // is the only reason left to refuse.
  for (std::size_t n : {31u, 33u}) {
    const std::vector<std::uint8_t> key(n, 7);
    const nlohmann::json answer = {
        {"odk", vx::core::base64_encode_with_alphabet(key, vx::core::Base64Alphabet::Standard, true)}};
    auto read = vx::cloud::read_escrow_release(answer);
    ASSERT_FALSE(read);
    EXPECT_EQ(app_error_code(map_cloud_error(read.error())), "cloud_protocol");
  }
}

}  // namespace
}  // namespace vx::app
