// The account interface against the real database: sign-up, password
// sign-in and its throttle, refresh, and the two-step factors.
#include <gtest/gtest.h>

#include "service_fixture.hpp"
#include "vx/cloud_wire/totp.hpp"

namespace vx::cloudsvc::testing {
namespace {

// Drives the account routes through the fixture's helpers and checks the statuses, error codes and
// notices that come back. Time is the fixture's `now_ms_`, which the tests push forward to pass a
// throttle window, the life of a token or challenge, or the 30-second step of a code.
// `remote_addr` sets where calls come from, which is what the throttle counts by.
// `verified_factor` chains enrolment, challenge and verify, and so uses up the code of the current
// step: a test that verifies again must first move the clock on.
class AccountsTest : public ServiceTest {
 protected:
  // The code of a factor enrolled with `secret` (base32) at the service's time.
  std::string code_for(const std::string& secret) {
    // A secret that does not decode gives an empty code instead of dereferencing an empty result.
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
  // The capital letters and the trailing space must still find the account; the answer shows the
  // address in lower case and trimmed.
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
  // A wrong password and an unknown account get the same answer, so a caller cannot learn from it
  // which e-mails have accounts. The last case carries the right password, so only the key can be
  // the reason for its 401.
  const Case cases[] = {
      {"wrong password", kApiKey, {{"grant_type", "password"}}, {{"email", "owner@clinic.test"}, {"password", "nope"}}, 400, "invalid_credentials"},
      {"no account", kApiKey, {{"grant_type", "password"}}, {{"email", "who@clinic.test"}, {"password", "x"}}, 400, "invalid_credentials"},
      {"not an object", kApiKey, {{"grant_type", "password"}}, json::array(), 400, "invalid_credentials"},
      {"other grant", kApiKey, {{"grant_type", "pkce"}}, json::object(), 400, "unsupported_grant_type"},
      {"wrong publishable key", "pk-other", {{"grant_type", "password"}}, {{"email", "owner@clinic.test"}, {"password", "correct horse"}}, 401, "no_api_key"},
  };
  for (const Case& c : cases) {
    // Built by hand because each case sets its own publishable key and query.
    Call call{"POST", "/auth/v1/token", c.query, {{"apikey", c.key}}, c.body.dump(), ""};
    const Reply r = send(call);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body.value("error_code", ""), c.code) << c.name;
  }
  // Tokens are kept only as their hashes.
  const PgResult kept = sql("SELECT count(*) FROM sessions WHERE token_hash = $1",
                            {Bytes{ok.body.value("access_token", "")}});
  // A row could match only if the token itself had been written to `token_hash`.
  EXPECT_EQ(kept.integer(0, 0), 0);
}

TEST_F(AccountsTest, AnAccountsLockHoldsBackTheFailingAddressesAndAllPastFiveOfThem) {
  owner("owner@clinic.test", "correct horse");
  remote_addr = "198.51.100.7";
  // The tenth failure still answers 400: the lock shows from the next call on.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sign_in("owner@clinic.test", "guess").status, 400);
  // The stranger's address waits, even with the right password ...
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  // ... and the owner elsewhere signs in.
  remote_addr = "192.0.2.10";
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 200);
  // Ten failures and a refused try make one notice, not one each. The size is asserted, not just
  // expected, because the next lines index into the list.
  ASSERT_EQ(notices_.sent.size(), 1u);
  EXPECT_EQ(notices_.sent[0].to, "owner@clinic.test");
  EXPECT_NE(notices_.sent[0].text.find("from: 198.51.100.7."), std::string::npos) << notices_.sent[0].text;

  // Failures from a sixth address hold the account back from every address.
  for (int a = 1; a <= 5; ++a) {
    remote_addr = "203.0.113." + std::to_string(a);
    EXPECT_EQ(sign_in("owner@clinic.test", "guess").status, 400) << remote_addr;
  }
  remote_addr = "192.0.2.10";
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  ASSERT_EQ(notices_.sent.size(), 2u);
  EXPECT_NE(notices_.sent[1].text.find("from every address"), std::string::npos) << notices_.sent[1].text;
  // Only the first three of the six addresses are looked for, so the test leaves open how the list
  // goes on.
  EXPECT_NE(notices_.sent[1].text.find("198.51.100.7, 203.0.113.1, 203.0.113.2"), std::string::npos)
      << notices_.sent[1].text;
  // The window passes.
  now_ms_ += 16 * 60 * 1000;
  // This address never failed, so what held it back was the account-wide lock, and that one lapses
  // with time alone.
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 200);

  // One address trying many accounts is held back too.
  remote_addr = "198.51.100.8";
  // Each guess names another e-mail, so no account gathers more than one failure and only the
  // count for the address can grow.
  for (int i = 0; i < 50; ++i) sign_in("user" + std::to_string(i) + "@clinic.test", "guess");
  EXPECT_EQ(sign_in("owner@clinic.test", "correct horse").status, 429);
  // No account, no notice.
  EXPECT_EQ(notices_.sent.size(), 2u);
}

TEST_F(AccountsTest, BehindATrustedProxyTheClientItForwardsForIsThrottledNotTheProxy) {
  owner("owner@clinic.test", "correct horse");
  auto trusted = parse_address_ranges("127.0.0.1, ::1");
  ASSERT_TRUE(trusted.has_value());
  // `Service` keeps a reference to its `Config`, not a copy, so a change made here reaches a
  // service already built from it.
  config_.trusted_proxies = *trusted;
  // `peer` becomes the call's `remote_addr`, the connection's other end, while `forwarded` travels
  // as a header. Which of the two is counted is for the service to decide.
  const auto via = [&](const std::string& peer, const std::string& forwarded, const std::string& email,
                       const std::string& password) {
    return send(Call{"POST", "/auth/v1/token", {{"grant_type", "password"}},
                     {{"apikey", kApiKey}, {"x-forwarded-for", forwarded}},
                     json{{"email", email}, {"password", password}}.dump(), peer});
  };
  // 60 failures for strangers' e-mails, all through the proxy for one address.
  for (int i = 0; i < 60; ++i) via("127.0.0.1", "203.0.113.5", "stranger" + std::to_string(i) + "@x.test", "guess");
  EXPECT_EQ(via("127.0.0.1", "203.0.113.5", "owner@clinic.test", "correct horse").status, 429);
  EXPECT_EQ(via("127.0.0.1", "198.51.100.20", "owner@clinic.test", "correct horse").status, 200);
  // A forged header from a peer that is no trusted proxy counts against the peer.
  for (int i = 0; i < 60; ++i) via("192.0.2.50", "198.51.100.21", "stranger" + std::to_string(i) + "@x.test", "guess");
  // The header names an address not used before, yet the call is refused: the count sits on the
  // peer 192.0.2.50.
  EXPECT_EQ(via("192.0.2.50", "198.51.100.30", "owner@clinic.test", "correct horse").status, 429);
  // The address named in those 60 headers has gathered no failures, so its real user still gets in
  // through the proxy.
  EXPECT_EQ(via("127.0.0.1", "198.51.100.21", "owner@clinic.test", "correct horse").status, 200);
  // The owner's notice names the client, not the proxy.
  for (int i = 0; i < 10; ++i) via("::1", "198.51.100.99, 127.0.0.1", "owner@clinic.test", "guess");
  ASSERT_EQ(notices_.sent.size(), 1u);
  EXPECT_NE(notices_.sent[0].text.find("from: 198.51.100.99."), std::string::npos) << notices_.sent[0].text;
}

TEST_F(AccountsTest, TokensExpireAndARefreshTokenIsUsedOnce) {
  owner("owner@clinic.test", "correct horse");
  const Reply first = sign_in("owner@clinic.test", "correct horse");
  const std::string access = first.body.value("access_token", "");
  const std::string refresh = first.body.value("refresh_token", "");
  EXPECT_EQ(auth("GET", "user", nullptr, access).status, 200);

  // No access token goes with the call: the refresh token alone has to identify the session.
  const Reply renewed = auth("POST", "token", {{"refresh_token", refresh}}, std::nullopt, {{"grant_type", "refresh_token"}});
  ASSERT_EQ(renewed.status, 200) << renewed.raw;
  // The same request again, with the clock unmoved: it can fail only because the first use spent
  // the token.
  const Reply again = auth("POST", "token", {{"refresh_token", refresh}}, std::nullopt, {{"grant_type", "refresh_token"}});
  EXPECT_EQ(again.error(), "refresh_token_not_found");

  // One second past an hour. The clock stood still between sign-in and refresh, so the renewed
  // access token is as old as the first and expires with it.
  now_ms_ += 3601 * 1000;
  EXPECT_EQ(auth("GET", "user", nullptr, access).error(), "bad_jwt");
  EXPECT_EQ(auth("GET", "factors", nullptr, renewed.body.value("access_token", "")).status, 401);
}

TEST_F(AccountsTest, SignUpRefusesTakenAndUnfitAccountsAndCanBeTurnedOff) {
  owner("owner@clinic.test");
  // The password is fit, so the refusal comes from the e-mail, which is compared without regard to
  // case.
  EXPECT_EQ(auth("POST", "signup", {{"email", "OWNER@clinic.test"}, {"password", "another one"}}).error(), "user_already_exists");
  EXPECT_EQ(auth("POST", "signup", {{"email", "no-at-sign"}, {"password", "long enough"}}).error(), "validation_failed");
  EXPECT_EQ(auth("POST", "signup", {{"email", "a@b.test"}, {"password", "short"}}).error(), "validation_failed");
  // The input below would pass the checks above, so only the switch can refuse it.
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
  // With a verified factor on the account, an aal1 session may list the factors but neither add
  // nor remove one. Otherwise the password alone would be enough to replace the second step.
  EXPECT_EQ(auth("POST", "factors", json::object(), aal1).error(), "insufficient_aal");
  EXPECT_EQ(auth("DELETE", "factors/" + factor.id, nullptr, aal1).error(), "insufficient_aal");
  EXPECT_EQ(auth("GET", "factors", nullptr, aal1).body["factors"].size(), 1u);

  // The next step: the code that verified the factor was used.
  now_ms_ += 30'000;
  const Reply challenge = auth("POST", "factors/" + factor.id + "/challenge", json::object(), aal1);
  // The wrong-code case and the success after the loop use this same challenge, so a failed verify
  // must not use it up.
  const std::string challenge_id = challenge.body.value("id", "");
  struct Case {
    const char* name;
    std::string factor, challenge, code;
    int status;
    const char* error;
  };
  // Each case is wrong in one field only. The last two carry the right code, which is accepted
  // after the loop, so a refusal for another reason must not mark the code as used.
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
  // One second past five minutes. The code is computed after the jump and the aal2 token is still
  // within its hour, so only the challenge's age can be refused.
  now_ms_ += 301 * 1000;
  EXPECT_EQ(auth("POST", "factors/" + factor.id + "/verify", {{"challenge_id", late}, {"code", code_for(factor.secret)}},
                 verified.body.value("access_token", ""))
                .error(),
            "mfa_challenge_expired");

  const std::string aal2 = verified.body.value("access_token", "");
  EXPECT_EQ(auth("DELETE", "factors/" + factor.id, nullptr, aal2).status, 200);
  // The session outlives the factor that raised it: the same token still lists the factors, now
  // none.
  EXPECT_EQ(auth("GET", "factors", nullptr, aal2).body["factors"].size(), 0u);
}

TEST_F(AccountsTest, ACodeIsAcceptedOnceAndAnotherProcessAgrees) {
  const std::string token = owner("owner@clinic.test", "correct horse");
  const Verified factor = verified_factor(token);
  // A second service with a pool of its own stands for another process. Codes already used must
  // therefore be known through the database, not from memory. The pool is declared first because
  // `other` refers to it and must be destroyed before it.
  PgPool other_pool(config_.database, 2);
  Service other(config_, other_pool, notices_, [this] { return now_ms_.load(); });
  // A verify through `service` (null) or `other`, on a fresh challenge.
  const auto verify = [&](Service* through, const std::string& code) {
    // Challenges are used up by a success, so a new one each time leaves the code as the only
    // possible reason for a refusal.
    const std::string challenge =
        auth("POST", "factors/" + factor.id + "/challenge", json::object(), token).body.value("id", "");
    Call call{"POST", "/auth/v1/factors/" + factor.id + "/verify", {},
              {{"apikey", kApiKey}, {"authorization", "Bearer " + token}, {"host", "cloud.test:443"}},
              json{{"challenge_id", challenge}, {"code", code}}.dump(), remote_addr};
    const Answer a = through == nullptr ? service_->serve(call) : through->serve(call);
    return Reply{a.status, a.body, json::parse(a.body, nullptr, false)};
  };
  const std::string used = code_for(factor.secret);
  // The code that verified the factor, again within its window: the wrong code's answer.
  for (Service* through : {static_cast<Service*>(nullptr), &other}) {
    const Reply again = verify(through, used);
    EXPECT_EQ(again.status, 422) << again.raw;
    EXPECT_EQ(again.error(), "mfa_verification_failed");
  }
  now_ms_ += 30'000;
  const std::string next = code_for(factor.secret);
  // Two steps can by chance have the same code; the checks below would then prove nothing.
  ASSERT_NE(next, used);
  EXPECT_EQ(verify(&other, next).status, 200);
  EXPECT_EQ(verify(nullptr, next).error(), "mfa_verification_failed");
  // Once the code of a later step was taken (a phone's clock ahead), the
  // current step's code, never used, is not taken after it.
  now_ms_ += 60'000;
  const std::string current = code_for(factor.secret);
  // Counted in 30-second steps from the first code, steps 0 and 1 are used, the clock stands in
  // step 3 and `ahead` belongs to step 4. Taking step 4 must rule out step 3, so remembering the
  // used codes would not do: the latest accepted step has to be kept.
  const std::string ahead = vx::cloud_wire::totp_code(*vx::cloud_wire::base32_decode(factor.secret), now_ms_ + 30'000);
  EXPECT_EQ(verify(nullptr, ahead).status, 200);
  EXPECT_EQ(verify(&other, current).error(), "mfa_verification_failed");
}

TEST_F(AccountsTest, OneAccountCannotReachAnothersFactors) {
  const std::string mine = owner("owner@clinic.test");
  const std::string theirs = owner("other@clinic.test");
  const std::string id = auth("POST", "factors", json::object(), theirs).body.value("id", "");
  // The same answer as for a factor that does not exist, so an account cannot find out which ids
  // others have.
  EXPECT_EQ(auth("POST", "factors/" + id + "/challenge", json::object(), mine).error(), "mfa_factor_not_found");
  EXPECT_EQ(auth("DELETE", "factors/" + id, nullptr, mine).error(), "mfa_factor_not_found");
  // The refused delete must also have left the row in place.
  EXPECT_EQ(sql("SELECT count(*) FROM factors WHERE id = $1", {id}).integer(0, 0), 1);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
