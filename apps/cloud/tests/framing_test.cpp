// A request's header is read once, by the waiting thread, and what it
// cannot read is refused from the header in the service's one refusal form:
// no request thread ever reads a byte of it another way. Each such header
// sent whole, and trickled with a body after it, to a service of two
// request threads serving TLS itself, while a clinic's own client is
// answered throughout.
#include <gtest/gtest.h>

#include <thread>

#include "front_fixture.hpp"
#include "refusal_form.hpp"

namespace vx::cloudsvc::testing {
namespace {

using FramingTest = FrontTest;

// `request` over TLS to 127.0.0.1:`port`, in pieces of `piece` bytes a
// `pause` apart, then a body byte a `pause` apart until the service
// answers (or a minute passes): the whole answer, empty when none came.
std::string trickled_exchange(int port, SSL_CTX* tls, const std::string& request, std::size_t piece,
                              std::chrono::milliseconds pause) {
  TlsLink link(port, tls);
  if (!link.ok()) return {};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t at = 0;
  while (!link.spoke(0) && std::chrono::steady_clock::now() < until) {
    if (at >= request.size() && pause.count() == 0) {
      link.spoke(60'000);
      break;
    }
    const std::string_view part = at < request.size() ? std::string_view(request).substr(at, piece) : "{";
    if (!link.send(part)) break;
    at += part.size();
    std::this_thread::sleep_for(pause);
  }
  return link.answer();
}

TEST_F(FramingTest, WhatTheWaitingThreadCannotReadIsRefusedFromTheHeaderWholeOrTrickled) {
  Clinic c = wall_clock_clinic();
  Program service({}, tls_env({"QUILLORA_SERVICE_WORKERS=2"}));
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  NormalClient normal(port, "owner@clinic.test", "owner-password", c.device);
  ASSERT_EQ(normal.first_round(), "");

  const std::string sign_in = "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.test\r\napikey: " +
                              std::string(kApiKey) + "\r\nContent-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::string request;
  };
  // Each is something a proxy in front or the HTTP library might read
  // otherwise than the service would: a length or a coding the library
  // would percent-decode, a line it would skip, a field a proxy would
  // fold, a request it would take for another.
  const Case cases[] = {
      {"a header line without a colon", sign_in + "X-Pad\r\nContent-Length: 60000\r\n\r\n"},
      {"a percent-encoded length", sign_in + "Content-Length: %36%30%30%30%30\r\n\r\n"},
      {"a percent-encoded coding", sign_in + "Transfer-Encoding: %63hunked\r\n\r\n"},
      {"a request line over 64 KiB", "GET /auth/v1/user?pad=" + std::string(70'000, 'a') + " HTTP/1.1\r\nHost: cloud.test\r\n\r\n"},
      {"bare line feeds", "POST /auth/v1/token?grant_type=password HTTP/1.1\nHost: cloud.test\nContent-Length: 60000\n\n"},
      {"a space before the colon", sign_in + "Transfer-Encoding : chunked\r\n\r\n"},
      {"a space inside a header name", sign_in + "Content Length: 60000\r\n\r\n"},
      {"a NUL in a header value", sign_in + "X-Pad: a" + std::string(1, '\0') + "b\r\nContent-Length: 60000\r\n\r\n"},
      {"a bare CR in a header value", sign_in + "X-Pad: a\rb\r\nContent-Length: 60000\r\n\r\n"},
      {"a folded header line", sign_in + "X-Pad: a\r\n b\r\nContent-Length: 60000\r\n\r\n"},
      {"HTTP/1.1 without a host", "POST /auth/v1/token?grant_type=password HTTP/1.1\r\napikey: " + std::string(kApiKey) +
                                      "\r\nContent-Length: 60000\r\n\r\n"},
      {"two hosts", sign_in + "Host: other.test\r\nContent-Length: 60000\r\n\r\n"},
      {"an absolute-form target", "POST https://cloud.test/auth/v1/token?grant_type=password HTTP/1.1\r\nHost: cloud.test\r\n"
                                  "Content-Length: 60000\r\n\r\n"},
      {"another version", "POST /auth/v1/token?grant_type=password HTTP/2.0\r\nHost: cloud.test\r\nContent-Length: 60000\r\n\r\n"},
  };
  auto client_tls = trusting_client();
  // Whole, one after the other.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string answer = trickled_exchange(port, client_tls.get(), k.request, k.request.size(), std::chrono::milliseconds(0));
    expect_service_refusal(answer, 400, "bad_request", k.name);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << k.name;
  }
  // Trickled, all at once (more than the request threads), while the
  // clinic's client goes on: each in some fifty pieces, then its body a
  // byte at a time.
  normal.start();
  std::vector<std::string> answers(std::size(cases));
  std::vector<std::thread> tricklers;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    tricklers.emplace_back([&, i] {
      block_broken_pipes();
      const std::string& request = cases[i].request;
      answers[i] = trickled_exchange(port, client_tls.get(), request, std::max<std::size_t>(1, request.size() / 50),
                                     std::chrono::milliseconds(20));
    });
  }
  for (auto& t : tricklers) t.join();
  normal.wait_rounds(1);
  normal.stop();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string what = std::string(cases[i].name) + ", trickled";
    expect_service_refusal(answers[i], 400, "bad_request", what);
  }
  for (const std::string& failure : normal.failures()) ADD_FAILURE() << "the clinic's client: " << failure;
  RecordProperty("slowest", normal.slowest_text());
}

}  // namespace
}  // namespace vx::cloudsvc::testing
