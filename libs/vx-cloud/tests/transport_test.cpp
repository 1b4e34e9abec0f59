// The HTTPS transport and the reading of answers against the loopback
// stand-in: refused requests never reach it, answers come back as they were
// sent (no redirect followed), the size bound holds, and a cut or dropped
// connection or a broken-off handshake is a network failure, and only a
// certificate that does not verify, or a trust file that cannot be read, is an
// untrusted one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "cloud_fixture.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/cloud/owner_sign_in.hpp"
#include "vx/cloud/relay_errors.hpp"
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
  // A fatal failure here leaves only this helper and not the calling test, so callers make this
  // check after their other checks.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 418) << "an earlier request reached the stand-in";
}

// Each bad input is sent through the transport on its own, while one 418 fault stays planted on
// the endpoint. The closing check then finds that fault still unused.
TEST(Transport, RefusedUrlsAndHeadersNeverReachTheService) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.process.fault("diag-report", "status", {{"status", 418}, {"body", "{\"error\":\"teapot\"}"}}));
  const std::string hostport = cloud.process.url().substr(8);
  const std::string port = hostport.substr(hostport.find(':') + 1);
  const std::string path = "/functions/v1/diag-report";
  // One defect per row: a foreign scheme, an upper-case scheme, no host, a user part, an empty
  // port, a signed port, a port above 65535, and a letter after the digits.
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
    // A connection that failed would be an error too, so the kind and the exact text are what show
    // that the URL itself was refused.
    EXPECT_EQ(sent.error().kind, TransportError::Kind::Invalid) << url;
    EXPECT_EQ(sent.error().message, "bad url") << url;
  }
  // A line break would end the header early, and a colon in a name would move the start of its
  // value. The explicit length 3 keeps the zero byte, where a plain literal would stop after "a".
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"x-note", "one\ntwo"}, {"x-note", "one\rtwo"}, {"x:note", "v"}, {"x-note\n", "v"},
           {"x-note", std::string("a\0b", 3)}}) {
    // The URL is valid here, which leaves the header as the sole reason for a refusal.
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
  // An empty body reads as an empty object. White space after the JSON is accepted, but another
  // character there is not, even with status 200. The 302 names another endpoint in its location,
  // so a followed redirect would show up as a different status.
  const std::vector<Case> cases = {
      {204, "", nlohmann::json::object(), true, nlohmann::json::object(), ""},
      {302, "", {{"location", "/functions/v1/key-escrow"}}, false, nlohmann::json::object(), ""},
      {500, "oops", nlohmann::json::object(), false, nullptr, "status 500 with a body that is not JSON"},
      {200, "[1,2] \n", nlohmann::json::object(), true, nlohmann::json::array({1, 2}), ""},
      {200, "[1,2] x", nlohmann::json::object(), true, nullptr, "status 200 with a body that is not JSON"},
  };
  for (const Case& c : cases) {
    // Planted anew for each row, because the row's one request uses it up.
    ASSERT_TRUE(cloud.process.fault("diag-report", "status",
                                    {{"status", c.status}, {"body", c.body}, {"headers", c.headers}}));
    HttpRequest request("POST", service_url(cloud.client.settings, "/functions/v1/diag-report"));
    // Sending and parsing are checked apart: a 302 or a 500 is still a response here, and only the
    // parsing below decides what it means.
    auto response = cloud_send(cloud.client, request, "test");
    ASSERT_TRUE(response) << c.status;
    EXPECT_EQ(response->status, c.status);
    auto answer = parse_cloud_response(*response);
    // Rows with a protocol message end here, so their success and value columns are never
    // compared.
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
  // Exactly the bound must pass and one byte more must fail, which pins the limit as inclusive.
  ASSERT_TRUE(cloud.process.fault("diag-report", "bytes", {{"n", vx::platform::kMaxResponseBytes}}));
  auto whole = cloud.process.transport()->send(HttpRequest("POST", url));
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->status, 200);
  // 80 x 1024 x 1024 written out as a number, so a change to the constant fails here instead of
  // moving the test along with it.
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
    // The prefix names the step that failed: "receive" here, against "connect" in the handshake
    // and certificate tests below.
    EXPECT_TRUE(answer.error().message.starts_with("receive (curl error ")) << answer.error().message;
  }
}

// How a loopback server breaks off the one TLS handshake it is offered, as a
// service that is restarting (or a proxy in front of one) does.
enum class Breaks { AcceptAndClose, CloseAfterHello, Reset, PlainHttp };

// Listens on a free loopback port and lets a thread spoil one connection in the chosen way. The
// thread uses this object's descriptors, so the object is not copied and the destructor joins the
// thread before closing them.
class BrokenHandshakeServer {
 public:
  // On a failed step the constructor returns with port_ still 0, which ok() reports. No thread
  // runs then, and the destructor closes whatever was opened.
  explicit BrokenHandshakeServer(Breaks how) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address leaves the port at 0, so bind picks a free one and getsockname reads it back.
    // The pipe must exist before the thread starts, since serve polls it.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, how] { serve(how); });
  }
  BrokenHandshakeServer(const BrokenHandshakeServer&) = delete;
  BrokenHandshakeServer& operator=(const BrokenHandshakeServer&) = delete;
  ~BrokenHandshakeServer() {
    // The byte makes the pipe readable, which ends serve's wait if no client ever came. Once a
    // client is accepted, the join below waits for serve to finish with it.
    if (stop_[1] >= 0) (void)::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  bool ok() const { return port_ != 0; }

 private:
  void serve(Breaks how) {
    // Bounded, so that a client that never comes does not hold the test.
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // Zero is the timeout of 30 seconds and a negative result an error. A stop request wins even
    // when a client is waiting as well.
    if (::poll(waits, 2, 30'000) <= 0 || waits[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // Linux answers a close with unread bytes by a reset, so taking in the whole record keeps the
    // plain close distinct from the Reset case.
    if (how != Breaks::AcceptAndClose) read_client_hello(client);
    if (how == Breaks::Reset) {
      // Lingering switched on with a time of zero makes close drop the connection with a reset
      // instead of the normal ending.
      const linger abort_on_close{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
    }
    if (how == Breaks::PlainHttp) {
      // Readable text arrives where the client expects a TLS record. MSG_NOSIGNAL keeps a client
      // that has already gone from ending the test process with SIGPIPE.
      const std::string_view answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    ::close(client);
  }
  // The first TLS record whole: its 5-byte head says how long it is.
  static void read_client_hello(int client) {
    // Bounds each single recv, so a silent client makes read_exact return false instead of
    // blocking the join.
    const timeval bound{30, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::array<std::uint8_t, 5> head{};
    if (!read_exact(client, head.data(), head.size())) return;
    // The length is big-endian in the last two bytes: 2 and 5 give 2 x 256 + 5 = 517. Two bytes
    // cap the buffer at 65,535.
    std::vector<std::uint8_t> rest(static_cast<std::size_t>(head[3]) << 8 | head[4]);
    (void)read_exact(client, rest.data(), rest.size());
  }
  // TCP may deliver a record in pieces, so this loops until n bytes are in. The end of the stream,
  // a timeout or an error gives false.
  static bool read_exact(int fd, std::uint8_t* into, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::recv(fd, into, n, 0);
      if (got <= 0) return false;
      into += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  // -1 marks a descriptor that was never opened, which the destructor skips.
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(Transport, ABrokenOffHandshakeIsOfflineAndOnlyACertificateThatFailsIsUntrusted) {
  // Each stand-in has an authority of its own: a client that trusts the
  // first's meets a certificate of another authority at the second.
  standin::StandinProcess trusted(CLOUD_STANDIN_BIN);
  standin::StandinProcess other(CLOUD_STANDIN_BIN);
  ASSERT_TRUE(trusted.ok() && other.ok());
  struct Case {
    const char* name;
    std::optional<Breaks> breaks;  // none: the other authority's stand-in
    CloudError::Kind kind;
    std::string code;
    std::string sync;  // what the sync card is told
  };
  const Case cases[] = {
      {"accept and close", Breaks::AcceptAndClose, CloudError::Kind::Offline, "cloud_offline", "offline"},
      {"close after the ClientHello", Breaks::CloseAfterHello, CloudError::Kind::Offline, "cloud_offline", "offline"},
      {"reset", Breaks::Reset, CloudError::Kind::Offline, "cloud_offline", "offline"},
      {"plain HTTP", Breaks::PlainHttp, CloudError::Kind::Offline, "cloud_offline", "offline"},
      {"another authority", std::nullopt, CloudError::Kind::Untrusted, "cloud_certificate_untrusted",
       "cloud_certificate_untrusted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<BrokenHandshakeServer> server;
    if (c.breaks) {
      server.emplace(*c.breaks);
      ASSERT_TRUE(server->ok());
    }
    const std::string url = server ? server->url() : other.url();
    CloudClient client = cloud_client_new(CloudSettings{url, other.api_key()}, trusted.transport());
    auto answer = cloud_call(client, "diag-report", {}, "application/json", CallOptions{});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, c.kind) << answer.error().message;
    // Untrusted rows carry the same prefix as offline ones, so the kind must be read from the
    // error and not from its text.
    EXPECT_TRUE(answer.error().message.starts_with("connect (curl error ")) << answer.error().message;
    EXPECT_EQ(cloud_error_code_text(answer.error()), c.code);
    const vx::sync::SyncError told = relay_error_from_answer(answer.error());
    // An offline error is recognised by its kind, any other by its code text; both are turned into
    // one string to compare with the row.
    EXPECT_EQ(told.is(vx::sync::SyncErrorKind::Offline) ? "offline" : std::string(told.code_text()), c.sync);
  }
}

TEST(Transport, AnAuthorityNotTrustedFailsToConnectAndSendsNothing) {
  // Opened before the call, so that the warning checked at the end is captured.
  vx::diag::TestLog log;
  ASSERT_TRUE(log.open());
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.process.fault("diag-report", "status", {{"status", 418}, {"body", "{}"}}));
  auto system_store = vx::platform::open_http_session();
  ASSERT_TRUE(system_store);
  // Same settings as the fixture's client, with only the session changed, so trust is the one
  // difference.
  CloudClient untrusting = cloud_client_new(cloud.client.settings, *system_store);
  auto answer = cloud_call(untrusting, "diag-report", {}, "application/json", CallOptions{.signer = &cloud.signer});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, CloudError::Kind::Untrusted);
  // curl's own text beside its number, for the log.
  EXPECT_TRUE(answer.error().message.starts_with("connect (curl error 60: ")) << answer.error().message;
  // Longer than the message with nothing after the colon, which proves that curl's text is there
  // without fixing its wording.
  EXPECT_GT(answer.error().message.size(), std::string("connect (curl error 60: )").size());
  EXPECT_EQ(cloud_error_code_text(answer.error()), "cloud_certificate_untrusted");
  EXPECT_TRUE(log.contains(vx::diag::LogLevel::Warn, "cloud", "server certificate not trusted: " + answer.error().message));
  expect_untouched(cloud);
}

// A file of trusted authorities (QUILLORA_CLOUD_CA) this computer cannot read
// is its own fault, not the network's: told as a certificate that is not
// trusted, never as offline, so that nothing tries it again and again.
TEST(Transport, ATrustFileThatCannotBeReadIsUntrustedNeverOffline) {
  TestCloud cloud;
  ASSERT_TRUE(cloud.ok());
  ASSERT_TRUE(cloud.process.fault("diag-report", "status", {{"status", 418}, {"body", "{}"}}));
  char folder_template[] = "/tmp/vx-trust-XXXXXX";
  // mkdtemp writes the chosen name into the array, so the array must be writable and the path is
  // built from it afterwards.
  ASSERT_NE(::mkdtemp(folder_template), nullptr);
  const std::filesystem::path folder = folder_template;
  std::ofstream(folder / "empty.pem").flush();
  std::ofstream(folder / "words.pem") << "not a certificate\n";
  // A copy of the real authority file, so the permissions removed next are the only thing that can
  // make it fail.
  std::ofstream(folder / "locked.pem") << std::ifstream(cloud.process.ca_file()).rdbuf();
  std::filesystem::permissions(folder / "locked.pem", std::filesystem::perms::none);
  struct Case {
    const char* what;
    std::filesystem::path ca_file;
  };
  std::vector<Case> cases = {{"a missing file", folder / "none.pem"},
                             {"a folder", folder},
                             {"an empty file", folder / "empty.pem"},
                             {"a file of no certificates", folder / "words.pem"}};
  // Permissions hold nothing back from root, which the tests may run as.
  if (::geteuid() != 0) cases.push_back({"a file this user may not read", folder / "locked.pem"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto transport = vx::platform::open_http_session(vx::platform::HttpSessionOptions{c.ca_file});
    // Opening the session succeeds even with an unusable trust file; the failure appears at the
    // first call.
    ASSERT_TRUE(transport);
    CloudClient client = cloud_client_new(cloud.client.settings, *transport);
    auto answer = cloud_call(client, "diag-report", {}, "application/json", CallOptions{.signer = &cloud.signer});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, CloudError::Kind::Untrusted) << answer.error().message;
    EXPECT_TRUE(answer.error().message.starts_with("connect (curl error ")) << answer.error().message;
    EXPECT_EQ(cloud_error_code_text(answer.error()), "cloud_certificate_untrusted");
    const vx::sync::SyncError told = relay_error_from_answer(answer.error());
    EXPECT_FALSE(told.is(vx::sync::SyncErrorKind::Offline)) << answer.error().message;
    EXPECT_EQ(told.code_text(), "cloud_certificate_untrusted");
  }
  expect_untouched(cloud);
  // Deleting needs rights on the folder and not on the file, so locked.pem goes too.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vx::cloud
