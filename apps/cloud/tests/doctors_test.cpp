// "doctor-admin": the doctors' accounts of the owner's clinic.
#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

class DoctorsTest : public ServiceTest {
 protected:
  Reply admin(const std::optional<std::string>& token, const json& body) {
    Call call{"POST", "/functions/v1/doctor-admin", {}, {{"content-type", "application/json"}}, body.dump(), ""};
    if (token) call.headers["authorization"] = "Bearer " + *token;
    return send(std::move(call));
  }
};

TEST_F(DoctorsTest, AddListChangeAndRemove) {
  Clinic c = clinic("owner@clinic.test", "org-1");
  const Reply added = admin(c.token, {{"action", "add"}, {"email", "dr@clinic.test"}, {"password", "pw-1"}, {"name", "Dr Lee"}});
  ASSERT_EQ(added.status, 200) << added.raw;
  const std::string id = added.body.value("user_id", "");
  EXPECT_EQ(added.body["email"], "dr@clinic.test");
  // The password is kept as an Argon2id hash only.
  EXPECT_TRUE(sql("SELECT password_hash FROM doctors").text(0, 0).starts_with("$argon2id$"));

  const Reply list = admin(c.token, {{"action", "list"}});
  ASSERT_EQ(list.body["doctors"].size(), 1u);
  EXPECT_EQ(list.body["doctors"][0]["display_name"], "Dr Lee");
  EXPECT_EQ(list.body["doctors"][0]["created_ms"], now_ms_.load());

  struct Case {
    const char* name;
    json body;
    int status;
    const char* error;
    const char* field;
  };
  const Case cases[] = {
      {"taken e-mail", {{"action", "add"}, {"email", "dr@clinic.test"}, {"password", "x"}, {"name", nullptr}}, 409, "email_taken", ""},
      {"no e-mail", {{"action", "add"}, {"password", "x"}, {"name", nullptr}}, 400, "bad_request", "email"},
      {"no password", {{"action", "add"}, {"email", "b@c.test"}, {"name", nullptr}}, 400, "bad_request", "password"},
      {"name of a number", {{"action", "add"}, {"email", "b@c.test"}, {"password", "x"}, {"name", 3}}, 400, "bad_request", "name"},
      {"unknown doctor", {{"action", "set_password"}, {"user_id", "nope"}, {"password", "x"}}, 404, "not_found", ""},
      {"access without on", {{"action", "access"}}, 400, "bad_request", "on"},
      {"unknown action", {{"action", "promote"}}, 400, "bad_request", "action"},
  };
  for (const Case& k : cases) {
    const Reply r = admin(c.token, k.body);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.raw;
    EXPECT_EQ(r.error(), k.error) << k.name;
    if (*k.field) {
      EXPECT_EQ(r.body.value("field", ""), k.field) << k.name;
    }
  }

  const std::string before = sql("SELECT password_hash FROM doctors").text(0, 0);
  EXPECT_EQ(admin(c.token, {{"action", "set_password"}, {"user_id", id}, {"password", "pw-2"}}).status, 200);
  EXPECT_NE(sql("SELECT password_hash FROM doctors").text(0, 0), before);
  EXPECT_EQ(admin(c.token, {{"action", "remove"}, {"user_id", id}}).body, json({{"removed", true}}));
  EXPECT_EQ(sql("SELECT digest_ver FROM organisations").integer(0, 0), 2);
  EXPECT_EQ(admin(c.token, {{"action", "remove"}, {"user_id", id}}).error(), "not_found");
}

TEST_F(DoctorsTest, TheOwnerMustBeSignedInWithAClinic) {
  const std::string no_clinic = owner("new@clinic.test");
  EXPECT_EQ(admin(std::nullopt, {{"action", "list"}}).error(), "owner_login_required");
  EXPECT_EQ(admin(std::string("nope"), {{"action", "list"}}).error(), "owner_login_required");
  EXPECT_EQ(admin(no_clinic, {{"action", "list"}}).error(), "no_org");
  Clinic c = clinic("owner@clinic.test", "org-1");
  EXPECT_EQ(admin(c.token, json::array()).error(), "bad_request");
  sql("INSERT INTO factors (id, account_id, sealed_secret, verified, created_ms) "
      "SELECT 'f1', id, '\\x00', true, 0 FROM accounts WHERE email = 'owner@clinic.test'");
  EXPECT_EQ(admin(c.token, {{"action", "list"}}).error(), "mfa_required");
}

}  // namespace
}  // namespace vx::cloudsvc::testing
