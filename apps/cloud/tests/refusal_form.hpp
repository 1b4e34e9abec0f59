#pragma once
// What the program's cloud client makes of a refusal that came before any of
// the service's handlers (the service's own, or the proxy's in front): a JSON
// answer whose "error" the function client reads and whose "error_code" and
// "msg" the account client reads, the same code in each.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/cloud/account_code.hpp"
#include "vx/cloud/answer.hpp"

namespace vx::cloudsvc::testing {

// `answer` is a whole HTTP answer (status line, header, body); `what` names
// the case in a failure.
inline void expect_service_refusal(const std::string& answer, int status, const std::string& code,
                                   const std::string& what) {
  const auto body_at = answer.find("\r\n\r\n");
  ASSERT_NE(body_at, std::string::npos) << what << ": " << answer.substr(0, 300);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(status) + " ")) << what << ": " << answer.substr(0, 300);
  const std::string head = answer.substr(0, body_at);
  EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << what << ": " << head;
  const std::string text = answer.substr(body_at + 4);
  auto read = vx::cloud::parse_cloud_response(
      vx::platform::HttpResponse(static_cast<std::uint16_t>(status), std::vector<std::uint8_t>(text.begin(), text.end())));
  ASSERT_TRUE(read.has_value()) << what << ": " << read.error().message;
  const nlohmann::json& value = read->value;
  ASSERT_TRUE(value.is_object()) << what << ": " << text;
  EXPECT_EQ(value.value("error", ""), code) << what << ": " << text;
  EXPECT_EQ(vx::cloud::service_code(value).value_or(""), code) << what << ": " << text;
  EXPECT_FALSE(vx::cloud::service_message(value).empty()) << what << ": " << text;
  EXPECT_EQ(value.value("code", 0), status) << what << ": " << text;
}

}  // namespace vx::cloudsvc::testing
