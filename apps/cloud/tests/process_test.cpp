// The program itself: --check-config, the operator's account command, and
// two processes serving one database.
#include <gtest/gtest.h>
#include <httplib.h>

#include "service_fixture.hpp"
#include "service_process.hpp"

namespace vx::cloudsvc::testing {
namespace {

class ProcessTest : public ServiceTest {
 protected:
  std::vector<std::string> env() const { return service_env(shared_postgres().conninfo(db_), kApiKey); }
};

TEST_F(ProcessTest, CheckConfigValidatesAndExits) {
  Program good({"--check-config"}, env());
  EXPECT_EQ(good.wait(), 0) << good.output();
  auto bad_env = env();
  bad_env.push_back("QUILLORA_SERVICE_SEAL_SECRET=0123");
  Program bad({"--check-config"}, bad_env);
  EXPECT_EQ(bad.wait(), 2);
  EXPECT_NE(bad.output().find("seal_secret"), std::string::npos) << bad.output();
  EXPECT_EQ(bad.output().find(hex32('a')), std::string::npos);
}

TEST_F(ProcessTest, AnOperatorsAccountSignsInOnEitherOfTwoProcesses) {
  Program create({"account", "create", "--email", "Owner@Clinic.test"}, env(), "a long password\n");
  ASSERT_EQ(create.wait(), 0) << create.output();
  EXPECT_EQ(create.output().find("a long password"), std::string::npos);
  Program again({"account", "create", "--email", "owner@clinic.test"}, env(), "another password\n");
  EXPECT_EQ(again.wait(), 1);
  Program weak({"account", "create", "--email", "new@clinic.test"}, env(), "short\n");
  EXPECT_EQ(weak.wait(), 2);

  Program first({}, env()), second({}, env());
  const json a = json::parse(first.line(), nullptr, false), b = json::parse(second.line(), nullptr, false);
  ASSERT_TRUE(a.is_object() && b.is_object());
  httplib::Client one(a.value("url", "")), two(b.value("url", ""));
  const httplib::Headers key = {{"apikey", kApiKey}};
  auto signed_in = one.Post("/auth/v1/token?grant_type=password", key,
                            R"({"email":"owner@clinic.test","password":"a long password"})", "application/json");
  ASSERT_TRUE(signed_in);
  ASSERT_EQ(signed_in->status, 200) << signed_in->body;
  const std::string token = json::parse(signed_in->body).value("access_token", "");
  // The other process knows the session: it is in the database, not in a process.
  auto user = two.Get("/auth/v1/user", {{"apikey", kApiKey}, {"authorization", "Bearer " + token}});
  ASSERT_TRUE(user);
  EXPECT_EQ(user->status, 200);
  EXPECT_EQ(json::parse(user->body).value("email", ""), "owner@clinic.test");
}

}  // namespace
}  // namespace vx::cloudsvc::testing
