// The one reading of a request's header: what it takes, what it refuses,
// and the header it writes out for the HTTP library, whose own decoding of
// it gives back the values it read, there and through the running server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "front_fixture.hpp"
#include "request_head.hpp"

namespace vx::cloudsvc {
namespace {

TEST(RequestHeadTest, TakesAStrictHeaderAndRefusesWhatAnotherReaderWouldTakeOtherwise) {
  const std::string line = "POST /functions/v1/sync-pull?a=1&b=%32 HTTP/1.1";
  struct Case {
    const char* name;
    std::string text;
    int status;  // 0: taken
  };
  const Case cases[] = {
      {"a plain request", line + "\r\nHost: cloud.test\r\nContent-Length: 2", 0},
      {"an HTTP/1.0 request without a host", "GET /auth/v1/user HTTP/1.0\r\nAccept: */*", 0},
      {"white space around a value", line + "\r\nHost:  cloud.test \t", 0},
      {"obs-text in a value", line + "\r\nHost: cloud.test\r\nX-Name: caf\xc3\xa9", 0},
      {"a line without a colon", line + "\r\nHost: cloud.test\r\nX-Pad", 400},
      {"a space before the colon", line + "\r\nHost: cloud.test\r\nTransfer-Encoding : chunked", 400},
      {"a space inside a name", line + "\r\nHost: cloud.test\r\nContent Length: 2", 400},
      {"an empty name", line + "\r\nHost: cloud.test\r\n: x", 400},
      {"a folded line", line + "\r\nHost: cloud.test\r\nX-Pad: a\r\n b", 400},
      {"a NUL in a value", line + "\r\nHost: cloud.test\r\nX-Pad: a" + std::string(1, '\0') + "b", 400},
      {"a bare CR in a value", line + "\r\nHost: cloud.test\r\nX-Pad: a\rb", 400},
      {"a bare LF", line + "\r\nHost: cloud.test\nX-Pad: a", 400},
      {"DEL in a value", line + "\r\nHost: cloud.test\r\nX-Pad: a\x7f", 400},
      {"HTTP/1.1 without a host", line + "\r\nContent-Length: 2", 400},
      {"two hosts", line + "\r\nHost: a.test\r\nhost: b.test", 400},
      {"an absolute-form target", "GET https://cloud.test/auth/v1/user HTTP/1.1\r\nHost: cloud.test", 400},
      {"an asterisk target", "OPTIONS * HTTP/1.1\r\nHost: cloud.test", 400},
      {"a target with a space", "GET /a b HTTP/1.1\r\nHost: cloud.test", 400},
      {"two spaces in the request line", "GET  /a HTTP/1.1\r\nHost: cloud.test", 400},
      {"a broken percent escape", "GET /a%zz HTTP/1.1\r\nHost: cloud.test", 400},
      {"a second question mark", "GET /a?b=1?c HTTP/1.1\r\nHost: cloud.test", 400},
      {"a fragment", "GET /a#b HTTP/1.1\r\nHost: cloud.test", 400},
      {"another version", "GET /a HTTP/2.0\r\nHost: cloud.test", 400},
      {"a lower-case version", "GET /a http/1.1\r\nHost: cloud.test", 400},
      {"a method the library does not take", "BREW /a HTTP/1.1\r\nHost: cloud.test", 400},
      {"a header line past the library's bound", line + "\r\nHost: cloud.test\r\nX-Pad: " + std::string(8200, 'a'), 400},
      {"a target past the library's bound", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\nHost: cloud.test", 414},
  };
  for (const Case& c : cases) {
    auto head = read_request_head(c.text);
    if (c.status == 0) {
      EXPECT_TRUE(head.has_value()) << c.name << ": " << (head ? "" : head.error().message);
    } else {
      ASSERT_FALSE(head.has_value()) << c.name;
      EXPECT_EQ(head.error().status, c.status) << c.name;
      EXPECT_NE(std::string(head.error().message), "") << c.name;
    }
  }

  auto head = read_request_head(line + "\r\nHost:  cloud.test \r\nx-vx-auth: VX1 device=%41;ts=1\r\nX-Empty:\r\nExpect: 100-continue");
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->path, "/functions/v1/sync-pull");
  EXPECT_EQ(head->get_param_value("b"), "2");
  EXPECT_EQ(head->get_header_value("Host"), "cloud.test");
  // A value is what was sent: no "%" in it is decoded.
  EXPECT_EQ(head->get_header_value("X-VX-Auth"), "VX1 device=%41;ts=1");
  // As the library keeps no field of an empty value.
  EXPECT_FALSE(head->has_header("X-Empty"));

  // The library's decoding of what is written out for it gives back each value.
  const std::string rendered = rendered_head(*head, true);
  EXPECT_TRUE(rendered.starts_with(line + "\r\n")) << rendered;
  EXPECT_TRUE(rendered.ends_with("\r\n\r\n")) << rendered;
  EXPECT_EQ(rendered.find("Expect"), std::string::npos) << rendered;
  const auto at = rendered.find("x-vx-auth: ");
  ASSERT_NE(at, std::string::npos) << rendered;
  const std::string written = rendered.substr(at + 11, rendered.find("\r\n", at) - at - 11);
  EXPECT_EQ(httplib::detail::decode_url(written, false), "VX1 device=%41;ts=1");
  EXPECT_NE(rendered_head(*head, false).find("Expect: 100-continue"), std::string::npos);
}

using HeaderValuesTest = testing::FrontTest;

// The library percent-decodes a header's value, which the header written
// out for it undoes: a handler reads each value as it was sent. A device id
// is the caller's own text, and the service finds the computer by it.
TEST_F(HeaderValuesTest, AValueWithPercentSignsReachesTheHandlerAsSent) {
  const Clinic c = wall_clock_clinic();
  const char* const ids[] = {"desk%41", "desk%", "desk%2525", "desk%zz%4"};
  std::vector<testing::Signer> devices;
  for (const char* id : ids) {
    testing::Signer device = testing::new_signer();
    device.device_id = id;
    ASSERT_TRUE(enrol(device, c.token, c.org)) << id;
    devices.push_back(device);
  }
  testing::Program service({}, env({}));
  const int port = testing::port_of(service.line());
  ASSERT_GT(port, 0);
  for (const testing::Signer& device : devices) {
    const std::string body = testing::json{{"action", "list"}, {"since", testing::json::object()}}.dump();
    const std::string auth = testing::auth_value(device, "sync-pull", wall_clock_ms(), testing::new_nonce(), body);
    const std::string answer = testing::raw_exchange(
        port, testing::signed_head("sync-pull", "application/json", auth, body.size()) + body, true);
    // Read otherwise, the id names no computer: "unknown_device".
    EXPECT_EQ(testing::status_of(answer), 200) << device.device_id << ": " << answer.substr(0, 300);
  }
}

}  // namespace
}  // namespace vx::cloudsvc
