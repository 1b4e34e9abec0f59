/*
 * Exercises two helpers with literal inputs and no transport. One turns a typed e-mail address
 * into the text to send, or into no value; the other reduces a cloud failure to a short code,
 * leaving its detail text out.
 */
#include "vx/cloud/owner_sign_in.hpp"

#include <gtest/gtest.h>

namespace vx::cloud {
namespace {

TEST(OwnerEmail, TrimmedThenFiveToTwoHundredBytesWithAnAtSign) {
  // 194 letters plus the six bytes of "@b.com" make exactly 200, the longest address accepted; one
  // more "m" makes 201.
  const std::string at200 = std::string(194, 'a') + "@b.com";
  ASSERT_EQ(at200.size(), 200u);
  struct Case {
    std::string typed;
    std::optional<std::string> sent;
  };
  // Length counts after trimming: "  a@b  " is seven bytes as typed but three once trimmed, so it
  // yields no value.
  const Case cases[] = {
      {"  a@b.c  ", "a@b.c"},
      {"\u00a0\u3000a@b.c\t\n", "a@b.c"},
      {"a@bc", std::nullopt},
      {"  a@b  ", std::nullopt},
      {at200, at200},
      {at200 + "m", std::nullopt},
      {"owner.example.com", std::nullopt},
      {"", std::nullopt},
      {"\u00e9@bc", "\u00e9@bc"},  // two bytes in UTF-8: five in all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(owner_email(c.typed), c.sent);
  }
}

TEST(CloudErrorCodeText, TheKindOrTheServicesCodeAlone) {
  EXPECT_EQ(cloud_error_code_text(CloudError::offline("could not reach relay.example.test")), "cloud_offline");
  EXPECT_EQ(cloud_error_code_text(CloudError::protocol("no key in the answer")), "cloud_protocol");
  EXPECT_EQ(cloud_error_code_text(CloudError::untrusted("connect (curl error 60: SSL peer certificate)")),
            "cloud_certificate_untrusted");
  EXPECT_EQ(cloud_error_code_text(CloudError::service("escrow_missing", {{"error", "x"}}, 404)),
            "cloud_escrow_missing");
  EXPECT_EQ(cloud_error_code_text(CloudError::service("mfa_required", nullptr, 401)), "cloud_mfa_required");
}

}  // namespace
}  // namespace vx::cloud
