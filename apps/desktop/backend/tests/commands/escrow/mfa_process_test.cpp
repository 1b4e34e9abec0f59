// Two-step sign-in of the owner's cloud account with the real program over
// its transport and the running cloud (the stand-in or the service): turning it on and
// off, how each factor list reads, and the enrolment answers it relies on.

#include <gtest/gtest.h>

#include "owner_cloud_clinic.hpp"

namespace vx::app::testing {
namespace {

class MfaProcess : public OwnerCloudClinic {
 protected:
  // The account's factors as "type/verified", or "type/unverified", in order.
  std::vector<std::string> factors_of(const std::string& email, const std::string& password) {
    auto session = vx::cloud::sign_in_with_factors(cloud_.client, email, password);
    EXPECT_TRUE(session);
    std::vector<std::string> out;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed sign-in is
    // recorded and gives an empty list. No caller expects an empty list, so its comparison fails
    // too.
    if (!session) return out;
    for (const auto& f : session->factors) out.push_back(f.factor_type + (f.verified ? "/verified" : "/unverified"));
    return out;
  }
};

TEST_F(MfaProcess, TwoStepSignInIsTurnedOnAndOff) {
  auto a = signed_in(true, {"COMPUTERNAME=Front-Desk"});
  // The spaces and the tab around the email are deliberate: the calls below succeed with them, so
  // the commands must trim the address.
  const Json login = {{"email", std::string("  ") + kOwnerEmail + "\t"}, {"password", kOwnerPassword}};
  auto with = [&](Json extra) {
    Json args = login;
    for (auto& [k, v] : extra.items()) args[k] = v;
    return args;
  };
  EXPECT_EQ(a->post("mfa_state", login).text, R"({"enabled":false})");
  // With no verified factor the code is not judged at all: the answer is that two-step sign-in is
  // off, not that the code is wrong.
  EXPECT_EQ(a->post("mfa_disable", with({{"totp", "123456"}})).code(), "cloud_mfa_not_on");
  EXPECT_EQ(a->post("mfa_state", {{"email", kOwnerEmail}, {"password", "wrong"}}).code(), "cloud_bad_login");

  auto first = a->post("mfa_enroll_start", login);
  ASSERT_EQ(first.status, 200) << first.text;
  EXPECT_FALSE(first.body.at("factorId").get<std::string>().empty());
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), false) << "an unverified factor is not on";
  // A second start deletes the first, unconfirmed enrolment.
  auto second = a->post("mfa_enroll_start", login);
  ASSERT_EQ(second.status, 200) << second.text;
  EXPECT_FALSE(second.body.at("secret").get<std::string>().empty());
  // The owner's authenticator app is given the secret the enrolment showed.
  cloud_.know_totp_secret(kOwnerEmail, second.body.at("secret"));
  // This code belongs to the second secret, so confirming the first factor with it has to fail.
  // Only a failing status is required, not a particular code.
  const std::string code = cloud_.totp(kOwnerEmail);
  EXPECT_EQ(a->post("mfa_enroll_confirm", with({{"factorId", first.body.at("factorId")}, {"code", code}})).status >= 400,
            true);
  // The code is computed again rather than reused, because a TOTP code holds only for its time
  // step.
  auto confirmed = a->post("mfa_enroll_confirm", with({{"factorId", second.body.at("factorId")}, {"code", cloud_.totp(kOwnerEmail)}}));
  ASSERT_EQ(confirmed.status, 200) << confirmed.text;
  EXPECT_EQ(confirmed.text, "null");
  // The enrolment names this computer (as the stand-in recorded it).
  if (cloud_.standin()) {
    // The end of friendly_name is the COMPUTERNAME the program was started with at the top of the
    // test.
    EXPECT_EQ(cloud_.process.state().at("enrolment"),
              (Json{{"factor_type", "totp"}, {"friendly_name", "Quillora Front-Desk"}, {"issuer", "Quillora"}}));
  }
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), true);
  // The same call succeeds on the last line of the test, so the verified factor alone is what
  // refuses it here.
  EXPECT_EQ(a->post("escrow_enable", kOwnerLogin).code(), "cloud_mfa_required");
  EXPECT_EQ(a->post("mfa_state", {{"email", kOwnerEmail}, {"password", "wrong"}}).code(), "cloud_bad_login")
      << "a wrong password is wrong, also with two-step sign-in on";
  EXPECT_EQ(a->post("mfa_enroll_start", login).code(), "cloud_mfa_already_on");

  const std::string now = cloud_.totp(kOwnerEmail);
  // A fixed wrong code could by chance be the current one. If the current code is 000000, 111111
  // is sent instead.
  const std::string wrong = now == "000000" ? "111111" : "000000";
  EXPECT_EQ(a->post("mfa_disable", with({{"totp", wrong}})).code(), "cloud_bad_totp");
  // An empty code is answered like a wrong one, and neither attempt may remove the factor, as the
  // next state call shows.
  EXPECT_EQ(a->post("mfa_disable", with({{"totp", ""}})).code(), "cloud_bad_totp");
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), true);
  auto off = a->post("mfa_disable", with({{"totp", now}}));
  ASSERT_EQ(off.status, 200) << off.text;
  EXPECT_EQ(a->post("mfa_state", login).body.at("enabled"), false);
  EXPECT_EQ(a->post("escrow_enable", kOwnerLogin).status, 200);
}

// Only a verified TOTP factor is two-step sign-in; a new enrolment clears the
// unverified ones, whatever their type, and leaves the rest.
TEST_F(MfaProcess, EachFactorListReadsAsItShould) {
  VX_NEEDS_STANDIN(cloud_);  // factors of other types and states are the stand-in's to make
  auto a = signed_in();
  struct Factor {
    const char* type;
    const char* status;
  };
  struct Case {
    const char* name;
    bool authenticator;  // a verified TOTP factor of its own first
    std::vector<Factor> added;
    // Both the expected mfa_state answer and the choice of branch in the loop below.
    bool enabled;
    std::vector<std::string> after_start;  // empty: the start is refused
  };
  // Type and status are compared letter for letter. "Verified" does not count as verified, so that
  // factor is cleared by the new enrolment; "TOTP/verified" is verified and stays, but is not an
  // authenticator, so two-step sign-in still reads as off.
  const std::vector<Case> cases = {
      {"no factor", false, {}, false, {"totp/unverified"}},
      {"an unverified authenticator", false, {{"totp", "unverified"}}, false, {"totp/unverified"}},
      {"a verified phone", false, {{"phone", "verified"}}, false, {"phone/verified", "totp/unverified"}},
      {"an unverified phone", false, {{"phone", "unverified"}}, false, {"totp/unverified"}},
      {"verified in other letters", false, {{"totp", "Verified"}}, false, {"totp/unverified"}},
      {"a verified type in capitals", false, {{"TOTP", "verified"}}, false, {"TOTP/verified", "totp/unverified"}},
      {"two verified authenticators", true, {{"totp", "verified"}}, true, {}},
  };
  // A fresh email for each case keeps the factors of one from showing up in the next.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string email = "case" + std::to_string(++n) + "@clinic.test";
    const Json login = {{"email", email}, {"password", "pw"}};
    ASSERT_TRUE(cloud_.add_account(email, "pw", org_, c.authenticator ? std::optional<std::string>("JBSWY3DPEHPK3PXP")
                                                                       : std::nullopt));
    for (const Factor& f : c.added) {
      ASSERT_TRUE(cloud_.process.control("factor", {{"email", email}, {"factorType", f.type}, {"status", f.status}})
                      .is_object());
    }
    // The default is the opposite of what is expected, so an answer without "enabled" fails in
    // both directions.
    EXPECT_EQ(a->post("mfa_state", login).body.value("enabled", !c.enabled), c.enabled);
    if (!c.enabled) {
      Json off = login;
      off["totp"] = "123456";
      EXPECT_EQ(a->post("mfa_disable", off).code(), "cloud_mfa_not_on");
      auto started = a->post("mfa_enroll_start", login);
      ASSERT_EQ(started.status, 200) << started.text;
      EXPECT_EQ(factors_of(email, "pw"), c.after_start);
      continue;
    }
    EXPECT_EQ(a->post("mfa_enroll_start", login).code(), "cloud_mfa_already_on");
    Json off = login;
    off["totp"] = cloud_.totp(email);
    auto disabled = a->post("mfa_disable", off);
    ASSERT_EQ(disabled.status, 200) << disabled.text;
    EXPECT_EQ(factors_of(email, "pw"), (std::vector<std::string>{"totp/verified"})) << "only the first is removed";
    // The second verified authenticator is still there, so two-step sign-in stays on after one
    // successful turning off.
    EXPECT_EQ(a->post("mfa_state", login).body.value("enabled", false), true);
  }
}

TEST_F(MfaProcess, TheEnrolmentAnswerNeedsOnlyItsId) {
  VX_NEEDS_STANDIN(cloud_);
  auto a = signed_in();
  const Json login = {{"email", kOwnerEmail}, {"password", kOwnerPassword}};
  struct Case {
    const char* answer;
    const char* result;  // the command's answer, or its code
  };
  // Only a text id is required. A secret or uri that is missing, null or a number becomes an empty
  // text, as 7 does in the third row, while a missing or numeric id makes the whole answer a
  // protocol error.
  const std::vector<Case> cases = {
      {R"({"id":"f-1","totp":{"secret":"S3CR3T","uri":"otpauth://x"}})",
       R"({"factorId":"f-1","secret":"S3CR3T","uri":"otpauth://x"})"},
      {R"({"id":"f-2","totp":{"secret":"S3CR3T"}})", R"({"factorId":"f-2","secret":"S3CR3T","uri":""})"},
      {R"({"id":"f-3","totp":{"secret":7,"uri":null}})", R"({"factorId":"f-3","secret":"","uri":""})"},
      {R"({"totp":{"secret":"S3CR3T","uri":"otpauth://x"}})", "cloud_protocol"},
      {R"({"id":5})", "cloud_protocol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The prepared body arrives with status 200, so a refusal can only come from how the program
    // reads the body.
    ASSERT_TRUE(cloud_.process.fault("auth:factors", "status", {{"status", 200}, {"body", c.answer}}));
    auto started = a->post("mfa_enroll_start", login);
    // One text column serves both outcomes, since a successful answer is a JSON object and cannot
    // be mistaken for an error code.
    EXPECT_EQ(started.status == 200 ? started.text : started.code(), c.result);
  }
}

}  // namespace
}  // namespace vx::app::testing
