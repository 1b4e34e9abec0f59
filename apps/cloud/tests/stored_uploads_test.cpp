// An upload to a storage address is the upload of the computer and the
// clinic the address was handed to: it takes a large body's place under
// them as their pushes do, so a clinic uploading from several computers,
// or whoever holds its fresh addresses, holds no more places than its
// share. Against the service serving TLS itself, with a clinic whose name
// the address must carry escaped.
#include <gtest/gtest.h>

#include <poll.h>

#include "front_fixture.hpp"

namespace vx::cloudsvc::testing {
namespace {

using StoredUploadsTest = FrontTest;

constexpr std::size_t kUpload = std::size_t{4} << 20;

// A request begun: its header and the first part of its body sent.
struct Begun {
  const char* who;
  std::unique_ptr<TlsLink> link;
  std::string rest;  // the body still to send
  bool answered = false;
};

// Waits until `expected` of `begun` are answered, each `503` with
// `Retry-After`: which were.
std::vector<std::string> refused_of(std::vector<Begun*> begun, int expected) {
  std::vector<std::string> refused;
  while (static_cast<int>(refused.size()) < expected) {
    std::vector<pollfd> polled;
    std::vector<Begun*> which;
    for (Begun* b : begun) {
      if (b->answered) continue;
      polled.push_back({b->link->fd(), POLLIN, 0});
      which.push_back(b);
    }
    // The patience is for a service that never refuses.
    if (::poll(polled.data(), polled.size(), 60'000) <= 0) {
      ADD_FAILURE() << refused.size() << " of the " << expected << " expected were refused";
      return refused;
    }
    for (std::size_t k = 0; k < polled.size(); ++k) {
      if (polled[k].revents == 0) continue;
      const std::string answer = which[k]->link->answer();
      which[k]->answered = true;
      refused.emplace_back(which[k]->who);
      EXPECT_EQ(status_of(answer), 503) << which[k]->who << ": " << answer.substr(0, 300);
      EXPECT_EQ(error_of(answer), "unavailable") << which[k]->who;
      EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << which[k]->who;
    }
  }
  return refused;
}

TEST_F(StoredUploadsTest, AnUploadTakesItsPlaceUnderTheComputerAndTheClinicItsAddressWasHandedTo) {
  // A clinic's name is its owner's choice: the address escapes it.
  const std::string org = "clinic a/+&=\xc3\xbc";
  Clinic a = wall_clock_clinic("owner@a.test", org);
  const Signer a2 = another_computer(a), a3 = another_computer(a);
  Clinic b = wall_clock_clinic("owner@b.test", "org-b");
  // Four places; a clinic's share is two.
  Program service({}, four_large_places_env());
  const int port = port_of(service.line());
  ASSERT_GT(port, 0);
  auto client_tls = trusting_client();

  // A stored file's upload address for `device`, as the relay hands it out.
  int files = 0;
  const auto upload_head = [&](const Signer& device) {
    const std::string key = vx::cloud_wire::sha256_hex(std::to_string(++files));
    const Reply init = call_json(device, "blob-put", {{"action", "init"}, {"key", key}, {"size", kUpload}});
    const std::string url = init.body.value("upload_url", "");
    EXPECT_NE(url.find("/__storage/"), std::string::npos) << init.raw;
    return "PUT " + url.substr(url.find("/__storage/")) + " HTTP/1.1\r\nHost: cloud.test\r\n"
           "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(kUpload) + "\r\n\r\n";
  };
  const auto push_head = [&](const Signer& device, std::string& body) {
    const std::int64_t now = wall_clock_ms();
    body = push_body({{"id", vx::core::new_uuid7_text()}, {"origin", device.device_id}, {"from_seq", 0}, {"to_seq", 1},
                      {"created_at", now}, {"max_hlc_ms", now}},
                     std::string(kUpload, 'z'));
    return signed_head("sync-push", "application/octet-stream",
                       auth_value(device, "sync-push", now, new_nonce(), body), body.size());
  };
  std::vector<std::unique_ptr<Begun>> begun;
  const auto begin = [&](const char* who, const std::string& head, std::string body) {
    auto b = std::make_unique<Begun>(Begun{who, std::make_unique<TlsLink>(port, client_tls.get()), {}});
    EXPECT_TRUE(b->link->ok()) << who;
    EXPECT_TRUE(b->link->send(head + body.substr(0, 64 << 10))) << who;
    b->rest = body.substr(64 << 10);
    begun.push_back(std::move(b));
    return begun.back().get();
  };

  // The first computer's push and its upload: one place between them.
  std::string pushed;
  const std::string first_push = push_head(a.device, pushed);
  Begun* first_upload = begin("A's first computer's upload", upload_head(a.device), random_bytes(kUpload));
  Begun* push = begin("A's first computer's push", first_push, pushed);
  const auto first = refused_of({first_upload, push}, 1);
  // Its second and third computers' uploads: one of them is past the clinic's share.
  Begun* second = begin("A's second computer's upload", upload_head(a2), random_bytes(kUpload));
  Begun* third = begin("A's third computer's upload", upload_head(a3), random_bytes(kUpload));
  const auto past_share = refused_of({second, third}, 1);
  ASSERT_EQ(first.size() + past_share.size(), 2u);

  // Another clinic's upload goes through while A's two go on.
  TlsLink other(port, client_tls.get());
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.send(upload_head(b.device) + random_bytes(kUpload)));
  const std::string answer = other.answer();
  EXPECT_EQ(status_of(answer), 200) << answer.substr(0, 300);
  // And those two, held all along, are stored once the rest of them comes.
  int stored = 1;
  for (const auto& held : begun) {
    if (held->answered) continue;
    EXPECT_FALSE(held->link->spoke(0)) << held->who;
    ASSERT_TRUE(held->link->send(held->rest)) << held->who;
    const std::string done = held->link->answer();
    EXPECT_EQ(status_of(done), 200) << held->who << ": " << done.substr(0, 300);
    stored += held.get() == push ? 0 : 1;
  }
  EXPECT_EQ(sql("SELECT count(*) FROM stored_objects WHERE name LIKE 'blob-%'").integer(0, 0), stored);
}

}  // namespace
}  // namespace vx::cloudsvc::testing
