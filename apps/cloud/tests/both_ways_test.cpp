// The same calls against the service and against the test stand-in, which
// must answer alike: how a clinic's first computer is introduced by its
// owner's escrow call, and what is refused on the way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>

#include "service_fixture.hpp"
#include "vx/test_support/temp_dir.hpp"

namespace vx::cloudsvc::testing {
namespace {

// The stand-in, started with its state in a temporary folder; its ready line
// names its address, key, authority and control secret.
class Standin {
 public:
  // Starts the program with its standard output on a pipe and waits for the first line. Nothing is
  // thrown on failure: if the pipe, the fork or the exec fails, `ready_` is not an object and
  // `ok()` is false, so a test must ask `ok()` before it sends.
  Standin() {
    int out[2];
    // Both ends close at the exec; only the copy that `dup2` puts on descriptor 1 stays open in
    // the child.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    // Built before the fork, so the child allocates no memory between fork and exec, where a heap
    // lock held by another thread would never be released.
    const std::string state = (dir_.path() / "state").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::execl(CLOUD_STANDIN_BIN, CLOUD_STANDIN_BIN, "--state", state.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    // Each turn either waits up to 100 ms or takes one byte, so 600 turns bound both the wait, to
    // about 60 seconds, and the line, to 600 bytes. The parent has closed its write end, so a
    // child that dies ends the loop by end-of-file.
    for (int i = 0; i < 600; ++i) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(out[0], &c, 1) <= 0 || c == '\n') break;
      line += c;
    }
    ::close(out[0]);
    // A cut or empty line parses to a discarded value instead of throwing.
    ready_ = json::parse(line, nullptr, false);
  }
  ~Standin() {
    // With no child `pid_` is -1, and `kill` with -1 would signal every process it may. The wait
    // reaps the child and comes before `dir_` is destroyed, so the program has ended by the time
    // its folder's object goes.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  bool ok() const { return ready_.is_object(); }
  std::string api_key() const { return ready_.value("apiKey", ""); }

  Reply send(const Call& call) const {
    httplib::Client client(ready_.value("url", ""));
    client.set_ca_cert_path(ready_.value("caFile", "").c_str());
    httplib::Headers headers;
    for (const auto& [name, value] : call.headers) {
      if (name == "apikey" && value == kApiKey) {
        headers.emplace(name, api_key());
      } else if (name != "host") {
        headers.emplace(name, value);
      }
    }
    std::string path = call.path;
    char sep = '?';
    for (const auto& [name, value] : call.query) {
      // Names and values go in unescaped, so callers must pass text that needs no escaping, as
      // `grant_type=password` does.
      path += sep + name + "=" + value;
      sep = '&';
    }
    const std::string type = call.header("content-type").empty() ? "application/json" : call.header("content-type");
    auto result = call.method == "GET" ? client.Get(path, headers) : client.Post(path, headers, call.body, type);
    // No answer at all becomes an empty `Reply`, so the test's own check fails instead of a
    // dereference.
    if (!result) return Reply{};
    return Reply{result->status, result->body, json::parse(result->body, nullptr, false)};
  }
  bool control(const std::string& name, const json& body) const {
    httplib::Client client(ready_.value("url", ""));
    client.set_ca_cert_path(ready_.value("caFile", "").c_str());
    auto result = client.Post("/__standin/" + name, {{"x-standin-control", ready_.value("control", "")}}, body.dump(),
                              "application/json");
    return result && result->status == 200;
  }

 private:
  vx::test_support::TempDir dir_{"vx-cloud-both"};
  pid_t pid_ = -1;
  json ready_;
};

class BothWaysTest : public ServiceTest {
 protected:
  using Sender = std::function<Reply(Call)>;
  using AddAccount = std::function<bool(const std::string& email, const std::string& password)>;

  // The first computer's introduction, through `send`; the stand-in's time is
  // the wall clock, so the service's is too for this walk.
  void walk(const Sender& send_call, const AddAccount& add_account) {
    // Signatures below carry the running wall clock while `now_ms_` stays at this value, so the
    // service sees them slightly ahead of its own time.
    now_ms_ = wall_clock_ms();
    const auto signed_call = [&](const Signer& s, const std::string& function, const json& body,
                                 const std::optional<std::string>& token) {
      // Dumped once, because the signature covers these very bytes and the body must be the same
      // text.
      const std::string text = body.dump();
      Call call{"POST", "/functions/v1/" + function, {}, {{"content-type", "application/json"}}, text, "127.0.0.1"};
      call.headers["x-vx-auth"] = auth_value(s, function, wall_clock_ms(), new_nonce(), text);
      if (token) call.headers["authorization"] = "Bearer " + *token;
      return send_call(call);
    };
    const auto token_of = [&](const std::string& email) {
      Call call{"POST", "/auth/v1/token", {{"grant_type", "password"}}, {{"apikey", kApiKey}},
                json{{"email", email}, {"password", "owner-password"}}.dump(), "127.0.0.1"};
      return send_call(call).body.value("access_token", "");
    };
    ASSERT_TRUE(add_account("first@clinic.test", "owner-password"));
    ASSERT_TRUE(add_account("other@clinic.test", "owner-password"));
    const std::string first = token_of("first@clinic.test"), other = token_of("other@clinic.test");
    ASSERT_FALSE(first.empty());
    const Signer computer = new_signer(), stranger = new_signer();
    const std::string odk = b64(std::vector<std::uint8_t>(32, 5));
    // What makes this an introduction is the org and the device's description beside the deposit
    // itself.
    const json introduced = {{"action", "deposit"}, {"odk", odk}, {"org_id", "org-new"}, {"device", device_object(computer)}};

    // First the owner's session without the introduction, then the introduction without the
    // session: neither is enough. These refusals must also leave the computer unknown, which the
    // `sync-pull` after them confirms.
    EXPECT_EQ(signed_call(computer, "key-escrow", {{"action", "deposit"}, {"odk", odk}}, first).error(), "unknown_device");
    EXPECT_EQ(signed_call(computer, "key-escrow", introduced, std::nullopt).error(), "unknown_device");
    EXPECT_EQ(signed_call(computer, "sync-pull", {{"action", "list"}, {"since", json::object()}}, std::nullopt).error(),
              "unknown_device");
    const Reply deposited = signed_call(computer, "key-escrow", introduced, first);
    EXPECT_EQ(deposited.status, 200) << deposited.raw;
    // From here the signature alone is enough, with neither session nor device description. The
    // same call that introduced the computer also stored its deposit.
    EXPECT_EQ(signed_call(computer, "key-escrow", {{"action", "status"}}, std::nullopt).body.value("present", false), true);
    EXPECT_EQ(signed_call(computer, "sync-pull", {{"action", "list"}, {"since", json::object()}}, std::nullopt).status, 200);
    // Another owner's session cannot bring a computer into a clinic that is already taken, even
    // with a complete introduction.
    const Reply taken = signed_call(stranger, "key-escrow",
                                    {{"action", "log"}, {"org_id", "org-new"}, {"device", device_object(stranger)}}, other);
    EXPECT_EQ(taken.error(), "org_not_yours") << taken.raw;
    const Reply no_org = signed_call(stranger, "key-escrow", {{"action", "log"}, {"device", device_object(stranger)}}, other);
    EXPECT_EQ(no_org.error(), "no_org") << no_org.raw;
  }
};

TEST_F(BothWaysTest, TheFirstComputerIsIntroducedByItsOwnersEscrowCall) {
  // Both tests run the same `walk`, so the trace tells which side a failure came from.
  SCOPED_TRACE("the service");
  walk([this](Call call) { return send(std::move(call)); },
       [this](const std::string& email, const std::string& password) {
         return auth("POST", "signup", {{"email", email}, {"password", password}}).status == 200;
       });
}

TEST_F(BothWaysTest, TheStandinIntroducesTheFirstComputerAlike) {
  SCOPED_TRACE("the stand-in");
  Standin standin;
  ASSERT_TRUE(standin.ok());
  walk([&](Call call) { return standin.send(call); },
       [&](const std::string& email, const std::string& password) {
         return standin.control("account", {{"email", email}, {"password", password}, {"orgId", ""}});
       });
}

}  // namespace
}  // namespace vx::cloudsvc::testing
