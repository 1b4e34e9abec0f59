// The account interface against the real database: sign-up, password
// sign-in and its throttle, refresh, and the two-step factors.
#include <gtest/gtest.h>

#include "service_fixture.hpp"
#include "vx/cloud_wire/totp.hpp"

namespace vx::cloudsvc::testing {
namespace {

class AccountsTest : public ServiceTest {
 protected:
  // The code of a factor enrolled with `secret` (base32) at the service's time.
  std::string code_for(const std::string& secret) {
    auto bytes = vx::cloud_wire::base32_decode(secret);
    return bytes ? vx::cloud_wire::totp_code(*bytes, now_ms_.load()) : "";
  }
  // Enrols and verifies a factor; its id and secret, and the aal2 token.
  struct Verified {
    std::string id, secret, token;
  };
  Verified verified_factor(const std::string& token) {
    const Reply enrolled = auth("POST", "factors", {{"factor_type", "totp"}, {"friendly_name", "phone"}}, token);
    EXPECT_EQ(enrolled.status, 200) << enrolled.raw;
    const std::string id = enrolled.body.value("id", "");
    const std::string secret = enrolled.body["totp"].value("secret", "");
    const Reply challenge = auth("POST", "factors/" + id + "/challenge", json::object(), token);
    const Reply verified = auth("POST", "factors/" + id + "/verify",
                                {{"challenge_id", challenge.body.value("id", "")}, {"code", code_for(secret)}}, token);
    EXPECT_EQ(verified.status, 200) << verified.raw;
    return {id, secret, verified.body.value("access_token", "")};
  }
};

TEST_F(AccountsTest, SignInAnswersASessionAndRefusesWhatTheClientMaps) {
  owner("owner@clinic.test", "correct horse");
  const Reply ok = sign_in("Owner@Clinic.test ", "correct horse");
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["token_type"], "bearer");
  EXPECT_EQ(ok.body["user"]["email"], "owner@clinic.test");
  EXPECT_FALSE(ok.body.value("refresh_token", "").empty());

  struct Case {
    const char* name;
    std::string key;
    std::map<std::string, std::string> query;
    json body;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"wrong password", kApiKey, {{"grant_type", "password"}}, {{"email", "owner@clinic.test"}, {"password", "nope"}}, 400, "invalid_credentials"},
      {"no account", kApiKey, {{"grant_type", "password"}}, {{"email", "who@clinic.test"}, {"password", "x"}}, 400, "invalid_credentials"},
      {"not an object", kApiKey, {{"grant_type", "password"}}, json::array(), 400, "invalid_credentials"},
      {"other grant", kApiKey, {{"grant_type", "pkce"}}, json::object(), 400, "unsupported_grant_type"},
      {"wrong publishable key", "pk-other", {{"grant_type", "password"}}, {{"email", "owner@clinic.test"}, {"password", "correct horse"}}, 401, "no_api_key"},
  };
  for (const Case& c : cases) {
    Call call{"POST", "/auth/v1/token", c.query, {{"apikey", c.key}}, c.body.dump(), ""};
    const Reply r = send(call);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body.value("error_code", ""), c.code) << c.name;
  }
  // Tokens are kept only as their hashes.
  const PgResult kept = sql("SELECT count(*) FROM sessions WHERE token_hash = $1",
                            {Bytes{ok.body.value("access_token", "")}});
  EXPECT_EQ(kept.integer(0, 0), 0);
}

TEST_F(AccountsTest, SignInIsThrottledPerAccountAndPerAddress) {
  owner("owner@clinic.test", "correct horse");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sign_in("owner@clinic.test", "guess").status, 400);
  // Even the right password waits now, from any address.
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  remote_addr = "192.0.2.99";
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  // The window passes.
  now_ms_ += 16 * 60 * 1000;
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 200);

  // One address trying many accounts is held back too.
  remote_addr = "198.51.100.7";
  for (int i = 0; i < 50; ++i) sign_in("user" + std::to_string(i) + "@clinic.test", "guess");
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
}

TEST_F(AccountsTest, TokensExpireAndARefreshTokenIsUsedOnce) {
  owner("owner@clinic.test", "correct horse");
  const Reply first = sign_in("owner@clinic.test", "correct horse");
  const std::string access = first.body.value("access_token", "");
  const std::string refresh = first.body.value("refresh_token", "");
  EXPECT_EQ(auth("GET", "user", nullptr, access).status, 200);

  const Reply renewed = auth("POST", "token", {{"refresh_token", refresh}}, std::nullopt, {{"grant_type", "refresh_token"}});
  ASSERT_EQ(renewed.status, 200) << renewed.raw;
  const Reply again = auth("POST", "token", {{"refresh_token", refresh}}, std::nullopt, {{"grant_type", "refresh_token"}});
  EXPECT_EQ(again.error(), "refresh_token_not_found");

  now_ms_ += 3601 * 1000;
  EXPECT_EQ(auth("GET", "user", nullptr, access).error(), "bad_jwt");
  EXPECT_EQ(auth("GET", "factors", nullptr, renewed.body.value("access_token", "")).status, 401);
}

TEST_F(AccountsTest, SignUpRefusesTakenAndUnfitAccountsAndCanBeTurnedOff) {
  owner("owner@clinic.test");
  EXPECT_EQ(auth("POST", "signup", {{"email", "OWNER@clinic.test"}, {"password", "another one"}}).error(), "user_already_exists");
  EXPECT_EQ(auth("POST", "signup", {{"email", "no-at-sign"}, {"password", "long enough"}}).error(), "validation_failed");
  EXPECT_EQ(auth("POST", "signup", {{"email", "a@b.test"}, {"password", "short"}}).error(), "validation_failed");
  config_.signup = false;
  EXPECT_EQ(auth("POST", "signup", {{"email", "c@d.test"}, {"password", "long enough"}}).error(), "signup_disabled");
}

TEST_F(AccountsTest, AVerifiedFactorIsAskedForAndGuardsTheFactors) {
  const std::string token = owner("owner@clinic.test", "correct horse");
  const Verified factor = verified_factor(token);
  EXPECT_FALSE(factor.token.empty());

  // The secret is stored sealed, not as sent.
  const PgResult stored = sql("SELECT sealed_secret FROM factors WHERE id = $1", {factor.id});
  EXPECT_EQ(stored.bytes(0, 0).find(factor.secret), std::string::npos);

  // A password sign-in lists the factor verified and gives only aal1.
  const Reply signed_in = sign_in("owner@clinic.test", "correct horse");
  ASSERT_EQ(signed_in.body["user"]["factors"].size(), 1u);
  EXPECT_EQ(signed_in.body["user"]["factors"][0]["status"], "verified");
  const std::string aal1 = signed_in.body.value("access_token", "");
  EXPECT_EQ(auth("POST", "factors", json::object(), aal1).error(), "insufficient_aal");
  EXPECT_EQ(auth("DELETE", "factors/" + factor.id, nullptr, aal1).error(), "insufficient_aal");
  EXPECT_EQ(auth("GET", "factors", nullptr, aal1).body["factors"].size(), 1u);

  const Reply challenge = auth("POST", "factors/" + factor.id + "/challenge", json::object(), aal1);
  const std::string challenge_id = challenge.body.value("id", "");
  struct Case {
    const char* name;
    std::string factor, challenge, code;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"wrong code", factor.id, challenge_id, "000000", 422, "mfa_verification_failed"},
      {"unknown challenge", factor.id, "nope", code_for(factor.secret), 422, "mfa_challenge_expired"},
      {"unknown factor", "nope", challenge_id, code_for(factor.secret), 404, "mfa_factor_not_found"},
  };
  for (const Case& c : cases) {
    const Reply r = auth("POST", "factors/" + c.factor + "/verify", {{"challenge_id", c.challenge}, {"code", c.code}}, aal1);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  const Reply verified = auth("POST", "factors/" + factor.id + "/verify",
                              {{"challenge_id", challenge_id}, {"code", code_for(factor.secret)}}, aal1);
  ASSERT_EQ(verified.status, 200) << verified.raw;
  // A used challenge is gone; an expired one fails.
  EXPECT_EQ(auth("POST", "factors/" + factor.id + "/verify", {{"challenge_id", challenge_id}, {"code", code_for(factor.secret)}}, aal1)
                .error(),
            "mfa_challenge_expired");
  const std::string late = auth("POST", "factors/" + factor.id + "/challenge", json::object(), aal1).body.value("id", "");
  now_ms_ += 301 * 1000;
  EXPECT_EQ(auth("POST", "factors/" + factor.id + "/verify", {{"challenge_id", late}, {"code", code_for(factor.secret)}},
                 verified.body.value("access_token", ""))
                .error(),
            "mfa_challenge_expired");

  const std::string aal2 = verified.body.value("access_token", "");
  EXPECT_EQ(auth("DELETE", "factors/" + factor.id, nullptr, aal2).status, 200);
  EXPECT_EQ(auth("GET", "factors", nullptr, aal2).body["factors"].size(), 0u);
}

TEST_F(AccountsTest, OneAccountCannotReachAnothersFactors) {
  const std::string mine = owner("owner@clinic.test");
  const std::string theirs = owner("other@clinic.test");
  const std::string id = auth("POST", "factors", json::object(), theirs).body.value("id", "");
  EXPECT_EQ(auth("POST", "factors/" + id + "/challenge", json::object(), mine).error(), "mfa_factor_not_found");
  EXPECT_EQ(auth("DELETE", "factors/" + id, nullptr, mine).error(), "mfa_factor_not_found");
  EXPECT_EQ(sql("SELECT count(*) FROM factors WHERE id = $1", {id}).integer(0, 0), 1);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
