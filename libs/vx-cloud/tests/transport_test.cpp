// The HTTPS transport and the reading of answers against the loopback
// stand-in: refused requests never reach it, answers come back as they were
// sent (no redirect followed), the size bound holds, and a cut or dropped
// connection or an untrusted certificate is a network failure.
#include <gtest/gtest.h>

#include "cloud_fixture.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/cloud/owner_sign_in.hpp"
#include "vx/diag/test_log.hpp"
#include "vx/platform/http_client.hpp"

namespace vx::cloud {
namespace {

using testing::TestCloud;
using vx::platform::HttpRequest;
using vx::platform::TransportError;

// A fault left on "diag-report" shows whether any request reached the stand-in.
void expect_untouched(const TestCloud& cloud) {
  auto answer = cloud_call(cloud.client, "diag-report", {}, "application/json", CallOptions{});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 418) << "an earlier request reached the stand-in";
}

TEST(Transport, RefusedUrlsAndHeadersNeverReachTheService) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.process.fault("diag-report", "status", {{"status", 418}, {"body", "{\"error\":\"teapot\"}"}}));
  const std::string hostport = cloud.process.url().substr(8);
  const std::string port = hostport.substr(hostport.find(':') + 1);
  const std::string path = "/functions/v1/diag-report";
  const std::vector<std::string> bad_urls = {
      "ftp://" + hostport + path,
      "HTTPS://" + hostport + path,
      "https://" + path,
      "https://user@" + hostport + path,
      "https://127.0.0.1:" + path,
      "https://127.0.0.1:+" + path,
      "https://127.0.0.1:70000" + path,
      "https://127.0.0.1:" + port + "x" + path,
  };
  for (const std::string& url : bad_urls) {
    HttpRequest request("POST", url);
    auto sent = cloud.process.transport()->send(request);
    ASSERT_FALSE(sent) << url;
    EXPECT_EQ(sent.error().kind, TransportError::Kind::Invalid) << url;
    EXPECT_EQ(sent.error().message, "bad url") << url;
  }
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"x-note", "one\ntwo"}, {"x-note", "one\rtwo"}, {"x:note", "v"}, {"x-note\n", "v"},
           {"x-note", std::string("a\0b", 3)}}) {
    HttpRequest request("POST", cloud.process.url() + path);
    request.add_header(name, value);
    auto sent = cloud.process.transport()->send(request);
    ASSERT_FALSE(sent) << name;
    EXPECT_EQ(sent.error().message, "bad header") << name;
  }
  expect_untouched(cloud);
}

TEST(Transport, AnswersComeBackAsSent) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  struct Case {
    int status;
    std::string body;
    nlohmann::json headers;
    bool success;
    nlohmann::json value;
    std::string protocol;  // the Protocol message when the body is not JSON
  };
  const std::vector<Case> cases = {
      {204, "", nlohmann::json::object(), true, nlohmann::json::object(), ""},
      {302, "", {{"location", "/functions/v1/key-escrow"}}, false, nlohmann::json::object(), ""},
      {500, "oops", nlohmann::json::object(), false, nullptr, "status 500 with a body that is not JSON"},
      {200, "[1,2] \n", nlohmann::json::object(), true, nlohmann::json::array({1, 2}), ""},
      {200, "[1,2] x", nlohmann::json::object(), true, nullptr, "status 200 with a body that is not JSON"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(cloud.process.fault("diag-report", "status",
                                    {{"status", c.status}, {"body", c.body}, {"headers", c.headers}}));
    HttpRequest request("POST", service_url(cloud.client.settings, "/functions/v1/diag-report"));
    auto response = cloud_send(cloud.client, request, "test");
    ASSERT_TRUE(response) << c.status;
    EXPECT_EQ(response->status, c.status);
    auto answer = parse_cloud_response(*response);
    if (!c.protocol.empty()) {
      ASSERT_FALSE(answer) << c.body;
      EXPECT_EQ(answer.error().kind, CloudError::Kind::Protocol);
      EXPECT_EQ(answer.error().message, c.protocol);
      continue;
    }
    ASSERT_TRUE(answer) << c.body;
    EXPECT_EQ(answer->success, c.success);
    EXPECT_EQ(answer->value, c.value);
  }
}

TEST(Transport, TheAnswerBoundIsEightyMebibytes) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  const std::string url = service_url(cloud.client.settings, "/functions/v1/diag-report");
  ASSERT_TRUE(cloud.process.fault("diag-report", "bytes", {{"n", vx::platform::kMaxResponseBytes}}));
  auto whole = cloud.process.transport()->send(HttpRequest("POST", url));
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body.size(), 83'886'080u);

  ASSERT_TRUE(cloud.process.fault("diag-report", "bytes", {{"n", vx::platform::kMaxResponseBytes + 1}}));
  auto over = cloud.process.transport()->send(HttpRequest("POST", url));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, TransportError::Kind::Invalid);
  EXPECT_EQ(over.error().message, "response too large");
}

TEST(Transport, ACutOrDroppedConnectionIsOffline) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  for (const std::string effect : {"drop", "drop-after"}) {
    ASSERT_TRUE(cloud.process.fault("diag-report", effect));
    auto answer = cloud_call(cloud.client, "diag-report", {}, "application/json", CallOptions{.signer = &cloud.signer});
    ASSERT_FALSE(answer) << effect;
    EXPECT_EQ(answer.error().kind, CloudError::Kind::Offline) << effect;
    EXPECT_TRUE(answer.error().message.starts_with("receive (curl error ")) << answer.error().message;
  }
}

TEST(Transport, AnAuthorityNotTrustedFailsToConnectAndSendsNothing) {
  vx::diag::TestLog log;
  ASSERT_TRUE(log.open());
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.process.fault("diag-report", "status", {{"status", 418}, {"body", "{}"}}));
  auto system_store = vx::platform::open_http_session();
  ASSERT_TRUE(system_store);
  CloudClient untrusting = cloud_client_new(cloud.client.settings, *system_store);
  auto answer = cloud_call(untrusting, "diag-report", {}, "application/json", CallOptions{.signer = &cloud.signer});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, CloudError::Kind::Untrusted);
  // curl's own text beside its number, for the log.
  EXPECT_TRUE(answer.error().message.starts_with("connect (curl error 60: ")) << answer.error().message;
  EXPECT_GT(answer.error().message.size(), std::string("connect (curl error 60: )").size());
  EXPECT_EQ(cloud_error_code_text(answer.error()), "cloud_certificate_untrusted");
  EXPECT_TRUE(log.contains(vx::diag::LogLevel::Warn, "cloud", "server certificate not trusted: " + answer.error().message));
  expect_untouched(cloud);
}

}  // namespace
}  // namespace vx::cloud
