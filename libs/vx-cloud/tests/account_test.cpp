// Account sign-in: the mapping of the service's refusals to account codes,
// the reading of factors, the second factor, and the stand-in's account
// interface with a verified authenticator.
#include "vx/cloud/account.hpp"

#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "vx/cloud/account_code.hpp"
#include "vx/cloud/escrow.hpp"

namespace vx::cloud {
namespace {

using testing::body_json;
using testing::TestCloud;
using testing::header_of;
using testing::ScriptedCloud;

// Accounts added with this secret ask for a second factor; an account added without it signs in by
// password alone.
constexpr const char* kTotpSecret = "JBFHX9CSUMMI2IFV";

// Pins the order in which the members of a refusal are consulted. A present "error_code" hides
// "code" even when it is not a text, so true beside "weak_password" yields auth_error. When the
// code maps to nothing, the message is matched without regard to case: code 400 with "User ALREADY
// Registered" gives account_exists. What matches neither way, an array included, ends as
// auth_error.
TEST(AccountCode, TheServiceCodeDecidesThenTheMessage) {
  struct Case {
    std::string answer;
    std::string code;
  };
  const std::vector<Case> cases = {
      {R"({"error_code":"invalid_credentials"})", "bad_login"},
      {R"({"code":400,"msg":"User ALREADY Registered"})", "account_exists"},
      {R"({"error_description":"Invalid Login credentials"})", "bad_login"},
      {R"({"error_code":true,"code":"weak_password"})", "auth_error"},
      {R"({"code":"weak_password"})", "weak_password"},
      {R"({"error_code":"over_request_rate_limit"})", "too_many_requests"},
      {R"({"error_code":"over_email_send_rate_limit"})", "too_many_requests"},
      {R"({"error_code":"user_already_exists"})", "account_exists"},
      {R"({"error_code":"email_exists"})", "account_exists"},
      {R"({"error_code":"email_not_confirmed"})", "email_not_confirmed"},
      {R"({"error_code":"validation_failed"})", "bad_email"},
      {R"({"error_code":"email_address_invalid"})", "bad_email"},
      {R"({"error_code":"something_else","msg":"nothing known"})", "auth_error"},
      // A present "msg" that is not a text hides "error_description".
      {R"({"msg":5,"error_description":"invalid login"})", "auth_error"},
      {R"(["invalid login"])", "auth_error"},
      {R"({})", "auth_error"},
  };
  for (const Case& c : cases) EXPECT_EQ(account_code(nlohmann::json::parse(c.answer)), c.code) << c.answer;

  // Whole numbers are accepted as codes and written in decimal, within the signed 64-bit range.
  // The next line is the largest such value; one more than that gives no code, and neither does a
  // fraction.
  EXPECT_EQ(service_code(nlohmann::json::parse(R"({"error_code":-12})")), "-12");
  EXPECT_EQ(service_code(nlohmann::json::parse(R"({"code":9223372036854775807})")), "9223372036854775807");
  EXPECT_EQ(service_code(nlohmann::json::parse(R"({"code":9223372036854775808})")), std::nullopt);
  EXPECT_EQ(service_code(nlohmann::json::parse(R"({"code":4.5})")), std::nullopt);
}

// Covers refusals of the password step, both those with a JSON body and one from a gateway that
// answers in HTML.
TEST(AccountRequest, RefusalsCarryTheAccountCodeAndAnEmptyBody) {
  struct Case {
    int status;
    std::string body;
    CloudError::Kind kind;
    std::string code_or_message;
  };
  const std::vector<Case> cases = {
      {400, R"({"error_code":"invalid_credentials","server_ms":5})", CloudError::Kind::Service, "bad_login"},
      {429, R"({"code":"over_request_rate_limit"})", CloudError::Kind::Service, "too_many_requests"},
      {502, "<html>bad gateway</html>", CloudError::Kind::Protocol, "status 502 with a body that is not JSON"},
  };
  for (const Case& c : cases) {
    ScriptedCloud cloud;
    cloud.wire->answer(static_cast<std::uint16_t>(c.status), c.body);
    auto token = password_sign_in(cloud.client, "owner@clinic.test", "pw");
    // An assertion and not an expectation, since reading error() of a result that holds a value is
    // undefined.
    ASSERT_FALSE(token) << c.body;
    EXPECT_EQ(token.error().kind, c.kind);
    if (c.kind == CloudError::Kind::Service) {
      EXPECT_EQ(token.error().code, c.code_or_message);
      EXPECT_EQ(token.error().status, c.status);
      // The first answer carried error_code and server_ms, yet neither may reach the caller
      // through the error's body.
      EXPECT_EQ(token.error().body, nlohmann::json::object());
    } else {
      EXPECT_EQ(token.error().message, c.code_or_message);
    }
    // Neither retried nor learned from.
    EXPECT_EQ(cloud.wire->sent().size(), 1u);
    // The first answer's server_ms of 5 would have moved the offset away from 0 had account
    // requests taught the clock as function calls do.
    EXPECT_EQ(cloud.client.clock_offset_ms->load(), 0);
  }
}

TEST(AccountRequest, SignInSendsTheKeyAndReadsTheFactors) {
  ScriptedCloud cloud;
  // Five entries go in and three come out: the one with a numeric id and the bare text are dropped
  // without failing the sign-in. Order is kept, so f4 lands at index 2.
  cloud.wire->answer(200, R"({"access_token":"t1","user":{"factors":[
      {"id":"f1","factor_type":"totp","status":"unverified"},
      {"id":"f2","factor_type":"phone","status":"verified"},
      {"id":3,"factor_type":"totp","status":"verified"},
      "junk",
      {"id":"f4","factor_type":"totp","status":"verified"}]}})");
  auto session = sign_in_with_factors(cloud.client, "owner@clinic.test", "pw");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->access_token.view(), "t1");
  ASSERT_EQ(session->factors.size(), 3u);
  EXPECT_EQ(session->factors[0].id, "f1");
  EXPECT_FALSE(session->factors[0].verified);
  EXPECT_EQ(session->factors[1].factor_type, "phone");
  EXPECT_TRUE(session->factors[2].verified);
  drop_account_session(*session);
  EXPECT_TRUE(session->access_token.empty());
  EXPECT_TRUE(session->factors.empty());

  const auto sent = cloud.wire->sent();
  EXPECT_EQ(sent[0].url, "https://svc.example.test/auth/v1/token?grant_type=password");
  // Exactly two headers: no bearer token exists yet, and the account interface gets no device
  // signature here.
  ASSERT_EQ(sent[0].headers.size(), 2u);
  EXPECT_EQ(sent[0].headers[0].name, "apikey");
  EXPECT_EQ(sent[0].headers[0].value, "pk-test");
  EXPECT_EQ(sent[0].headers[1].value, "application/json");
  // Compared as parsed JSON, so the order of the members in the sent text does not matter.
  EXPECT_EQ(body_json(sent[0]), nlohmann::json({{"email", "owner@clinic.test"}, {"password", "pw"}}));

  // A missing user, or factors that are not an array, means no factors; the sign-in itself still
  // succeeds.
  for (const std::string answer : {R"({"access_token":"t"})", R"({"access_token":"t","user":{"factors":{}}})"}) {
    ScriptedCloud other;
    other.wire->answer(200, answer);
    auto plain = sign_in_with_factors(other.client, "e", "p");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->factors.empty());
  }
  ScriptedCloud no_token;
  // A token that is not a text counts as missing, even though the status is 200.
  no_token.wire->answer(200, R"({"access_token":5})");
  auto missing = password_sign_in(no_token.client, "e", "p");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "no access token");
}

TEST(AccountSignIn, TheSecondFactorAndItsCode) {
  const std::string verified = R"({"access_token":"first","user":{"factors":[
      {"id":"f1","factor_type":"totp","status":"verified"}]}})";
  struct Case {
    std::string name;
    std::string sign_in;
    std::optional<std::string> code;
    // Answers queued behind the sign-in answer, in the order the challenge and the verification
    // take them.
    std::vector<std::pair<int, std::string>> then;
    std::string token;          // on success
    // Left empty, it marks the row as one that must succeed.
    std::string error;          // Service code or Protocol message
    // Stays 0 for Protocol errors, which carry no status.
    std::uint16_t status = 0;
  };
  // In the mfa_required rows nothing is queued after the sign-in, so the 401 is made by the client
  // and not read from an answer. Both 400 and 422 from the verification turn into bad_totp with
  // status 400. A 500 is not taken for a wrong code: it keeps its status and is mapped by its
  // message, so "Invalid login" gives bad_login.
  const std::vector<Case> cases = {
      {"unverified factor needs no code",
       R"({"access_token":"only","user":{"factors":[{"id":"f","factor_type":"totp","status":"unverified"}]}})",
       std::nullopt, {}, "only", "", 0},
      {"no code", verified, std::nullopt, {}, "", "mfa_required", 401},
      {"spaces only", verified, "   ", {}, "", "mfa_required", 401},
      {"code verified", verified, " 123456 ", {{200, R"({"id":"c1"})"}, {200, R"({"access_token":"second"})"}},
       "second", "", 0},
      {"wrong code 422", verified, "1", {{200, R"({"id":"c1"})"}, {422, R"({"error_code":"x"})"}}, "", "bad_totp",
       400},
      {"wrong code 400", verified, "1", {{200, R"({"id":"c1"})"}, {400, R"({})"}}, "", "bad_totp", 400},
      {"verify 500", verified, "1", {{200, R"({"id":"c1"})"}, {500, R"({"msg":"Invalid login"})"}}, "", "bad_login",
       500},
      {"no challenge", verified, "1", {{200, R"({"id":7})"}}, "", "no challenge", 0},
      {"no second token", verified, "1", {{200, R"({"id":"c1"})"}, {200, R"({})"}}, "", "no access token", 0},
  };
  for (const Case& c : cases) {
    ScriptedCloud cloud;
    cloud.wire->answer(200, c.sign_in);
    for (const auto& [status, body] : c.then) cloud.wire->answer(static_cast<std::uint16_t>(status), body);
    auto token = cloud_sign_in(cloud.client, "e", "p", c.code);
    if (c.error.empty()) {
      ASSERT_TRUE(token) << c.name;
      EXPECT_EQ(token->view(), c.token) << c.name;
    } else {
      ASSERT_FALSE(token) << c.name;
      const CloudError& e = token.error();
      // A Service error is told by its code and a Protocol error by its message, so one column
      // serves both.
      EXPECT_EQ(e.kind == CloudError::Kind::Service ? e.code : e.message, c.error) << c.name;
      EXPECT_EQ(e.status, c.status) << c.name;
    }
    const auto sent = cloud.wire->sent();
    // Three requests mean sign-in, challenge and verification all went out; rows that stop sooner
    // have nothing more to compare.
    if (sent.size() == 3) {
      EXPECT_EQ(sent[1].url, "https://svc.example.test/auth/v1/factors/f1/challenge");
      // The token from the password step authorizes the challenge, although the caller never
      // receives it as the result of a guarded sign-in.
      EXPECT_EQ(*header_of(sent[1], "authorization"), "Bearer first");
      EXPECT_EQ(testing::body_text(sent[1]), "{}");
      EXPECT_EQ(sent[2].url, "https://svc.example.test/auth/v1/factors/f1/verify");
      std::string sent_code = c.code.value_or("");
      // The code must travel without its spaces: " 123456 " is sent as "123456".
      std::erase(sent_code, ' ');
      EXPECT_EQ(body_json(sent[2]), nlohmann::json({{"challenge_id", "c1"}, {"code", sent_code}})) << c.name;
    }
  }
}

// Walks one guarded account through each refusal before the success, so that every step differs
// from the last in one thing.
TEST(AccountStandin, AVerifiedAuthenticatorGuardsTheAccount) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.add_account("owner@clinic.test", "correct horse", "org-1", kTotpSecret));

  auto wrong_password = cloud_sign_in(cloud.client, "owner@clinic.test", "wrong", std::nullopt);
  ASSERT_FALSE(wrong_password);
  EXPECT_EQ(wrong_password.error().code, "bad_login");
  EXPECT_EQ(wrong_password.error().status, 400);

  auto no_code = cloud_sign_in(cloud.client, "owner@clinic.test", "correct horse", std::nullopt);
  ASSERT_FALSE(no_code);
  EXPECT_EQ(no_code.error().code, "mfa_required");
  EXPECT_EQ(no_code.error().status, 401);

  const std::string code = cloud.totp("owner@clinic.test");
  ASSERT_EQ(code.size(), 6u);
  // Chosen to differ from the real code even in the rare case that the real code is "000000".
  const std::string wrong_code = code == "000000" ? "111111" : "000000";
  auto refused = cloud_sign_in(cloud.client, "owner@clinic.test", "correct horse", wrong_code);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "bad_totp");
  EXPECT_EQ(refused.error().status, 400);

  // A first-factor token does not open the escrow of a guarded account.
  auto first = password_sign_in(cloud.client, "owner@clinic.test", "correct horse");
  ASSERT_TRUE(first);
  std::array<std::uint8_t, 32> odk{};
  odk.fill(0x42);
  // The password alone yields a token, so the refusal has to come from the service when the token
  // is used, not from the sign-in.
  auto not_enough = escrow_deposit_call(cloud.client, first->view(), cloud.signer, odk);
  ASSERT_FALSE(not_enough);
  EXPECT_EQ(not_enough.error().code, "mfa_required");

  // The code is still unused, since the refused attempt sent a different one. The spaces around it
  // show again that they are ignored.
  auto token = cloud_sign_in(cloud.client, "owner@clinic.test", "correct horse", " " + code + " ");
  ASSERT_TRUE(token) << token.error().code << token.error().message;
  // The same deposit with the same signer and key bytes now passes; the token is the one thing
  // that changed.
  auto deposited = escrow_deposit_call(cloud.client, token->view(), cloud.signer, odk);
  ASSERT_TRUE(deposited) << deposited.error().code;
}

// Follows a factor through its life: enrolled it changes nothing, verified it guards the account,
// deleted it lets the password suffice again.
TEST(AccountStandin, FactorsAreEnrolledVerifiedAndDeleted) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  auto token = cloud.signed_in_owner("owner@clinic.test", "org-1");
  ASSERT_TRUE(token);
  auto enrolled = auth_request(cloud.client, "POST", "factors", {{"factor_type", "totp"}}, token->view());
  ASSERT_TRUE(enrolled);
  // The service's id for the factor; verification and deletion both name the factor by it.
  const std::string factor_id = (*enrolled)["id"];
  // Unverified: signing in still needs no code.
  auto again = sign_in_with_factors(cloud.client, "owner@clinic.test", "pw");
  ASSERT_TRUE(again);
  ASSERT_EQ(again->factors.size(), 1u);
  EXPECT_FALSE(again->factors[0].verified);

  // Verification does two things at once: it turns the factor on and returns a new token.
  auto verified = mfa_verify_totp(cloud.client, token->view(), factor_id, cloud.totp("owner@clinic.test"));
  ASSERT_TRUE(verified);
  auto guarded = cloud_sign_in(cloud.client, "owner@clinic.test", "pw", std::nullopt);
  ASSERT_FALSE(guarded);
  EXPECT_EQ(guarded.error().code, "mfa_required");

  // Uses the token that came from the verification, not the one from before the account was
  // guarded.
  ASSERT_TRUE(factor_delete(cloud.client, verified->view(), factor_id));
  EXPECT_TRUE(cloud_sign_in(cloud.client, "owner@clinic.test", "pw", std::nullopt));
}

TEST(AccountStandin, OddAnswersOfTheService) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  struct Case {
    std::string target;
    int status;
    std::string body;
    std::string error;
    // The status the caller sees, which may differ from the one sent: the 502 page gives 0 and the
    // verification's 422 gives 400.
    std::uint16_t error_status;
  };
  const std::vector<Case> cases = {
      {"auth:token", 400, R"({"code":400,"msg":"User already registered"})", "account_exists", 400},
      {"auth:token", 502, "<html>bad gateway</html>", "status 502 with a body that is not JSON", 0},
      {"auth:token", 200, R"({"user":{}})", "no access token", 0},
      {"auth:challenge", 200, R"({"id":null})", "no challenge", 0},
      {"auth:verify", 422, R"({"error_code":"mfa_verification_failed"})", "bad_totp", 400},
      {"auth:verify", 500, R"({"error_code":"over_request_rate_limit"})", "too_many_requests", 500},
  };
  // An owner of their own for each case: a one-time code is taken once, and
  // one owner's third code would wait for the clock's next step.
  int owner = 0;
  for (const Case& c : cases) {
    const std::string email = "owner" + std::to_string(++owner) + "@clinic.test";
    ASSERT_TRUE(cloud.add_account(email, "pw", "org-" + std::to_string(owner), kTotpSecret));
    // The fault must be in place before the sign-in below, which makes all its requests in one
    // call.
    ASSERT_TRUE(cloud.process.fault(c.target, "status", {{"status", c.status}, {"body", c.body}}));
    // The code is always supplied, so no row can end early as mfa_required.
    auto token = cloud_sign_in(cloud.client, email, "pw", cloud.totp(email));
    ASSERT_FALSE(token) << c.target << " " << c.body;
    const CloudError& e = token.error();
    EXPECT_EQ(e.kind == CloudError::Kind::Service ? e.code : e.message, c.error) << c.body;
    EXPECT_EQ(e.status, c.error_status) << c.body;
  }
}

TEST(AccountStandin, TheAccountInterfaceWantsTheKey) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.add_account("owner@clinic.test", "pw", "org-1"));
  // A copy, so the changed key stays out of the fixture's own client.
  CloudClient keyless = cloud.client;
  keyless.settings.publishable_key = "not-the-key";
  // Email and password are both right, so the wrong key alone explains the 401. The refusal maps
  // to the general auth_error and not to bad_login, which would wrongly blame the password.
  auto token = password_sign_in(keyless, "owner@clinic.test", "pw");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().status, 401);
  EXPECT_EQ(token.error().code, "auth_error");
}

}  // namespace
}  // namespace vx::cloud
