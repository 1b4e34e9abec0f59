#include "shell/server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "brotli_fixture.hpp"
#include "test_app.hpp"
#include "vx/diag/test_log.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::app {
namespace {

// Runs of the counting handlers, `search` and `fail_internally`; the other handlers leave it
// alone, so a zero says nothing about them. Atomic because a handler may run on another thread
// than the test that reads it.
std::atomic<int> g_runs{0};

// Counts a run only after the argument has been read, so a call refused for a missing or mistyped
// `query` leaves the counter as it was. On that path nothing more is done here, and the caller
// gets the argument reader's text.
void search(App& app, Invocation& call) {
  auto query = read_arg<std::string>(call, "query");
  if (!query) return;
  ++g_runs;
  // The closure owns its copy of the text, so it does not depend on the local `query` still being
  // there when it runs.
  answer_from_blocking(app, std::move(call.reply), [q = *query]() -> std::expected<nlohmann::json, AppError> {
    return nlohmann::json::array({q});
  });
}

void fail_internally(App& app, Invocation& call) {
  ++g_runs;
  answer_from_blocking(app, std::move(call.reply), []() -> std::expected<nlohmann::json, AppError> {
    // The words are markers: the test looks for them in the reply and in the log, and they must be
    // in neither.
    return std::unexpected(AppError::internal("secret failure text for patient Mona"));
  });
}

// The length is given because the bytes hold a NUL: built from the literal alone, the string would
// stop after four bytes instead of six.
void read_bytes(App&, Invocation& call) { call.reply.resolve_bytes(std::string("\x89PNG\0\1", 6)); }

// The event goes out before the reply, so a caller that has its 200 knows the emit has already
// been made.
void emit_event(App& app, Invocation& call) {
  app.emit("data-changed", nlohmann::json::array({"patients"}));
  call.reply.resolve(nullptr);
}

// Answers with the job the server tied to the caller, not the one named in the body, so the reply
// shows which job the cookie stood for.
void job_html(App&, Invocation& call) { call.reply.resolve("<html>" + call.caller.print_job + "</html>"); }

// Each test gets its own app, dispatcher and running server. The server is given references to the
// other two and the dispatcher one to the app, so the members are declared in the order they
// depend on each other and are destroyed in reverse.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is global and outlives a test, so each one has to start from zero.
    g_runs = 0;
    app_ = testing::make_app();
    ASSERT_NE(app_, nullptr);
    // The table is the whole set of commands these tests can reach; a name not in it is answered
    // as not found.
    dispatcher_ = std::make_unique<Dispatcher>(
        *app_, std::vector<CommandEntry>{{"patients_search", CommandMode::Async, search},
                                         {"test_force_internal", CommandMode::Async, fail_internally},
                                         {"attachment_read", CommandMode::Immediate, read_bytes},
                                         {"test_emit_event", CommandMode::Async, emit_event},
                                         {"print_job_html", CommandMode::Immediate, job_html}});
    server_ = std::make_unique<Server>(*app_, *dispatcher_, CarriedAssets::embedded(), 16);
    // Binding comes before the client is made because the port is read from the server. A failed
    // assertion here also keeps the test body from running.
    ASSERT_TRUE(server_->bind().has_value());
    server_->start();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  void TearDown() override {
    // Client and server go first, while the app and dispatcher the server refers to still exist.
    client_.reset();
    server_.reset();
  }

  // Opens the launch address; returns the session cookie ("name=value").
  std::string launch() {
    // The URL is absolute but the client wants a path, so everything before "/launch" is cut off.
    // An unexpected status or no answer gives an empty string; tests that would otherwise pass for
    // the wrong reason assert that it is not empty.
    const std::string url = server_->launch_url();
    auto res = client_->Get(url.substr(url.find("/launch")));
    if (!res || res->status != 303) return {};
    const std::string set_cookie = res->get_header_value("Set-Cookie");
    return set_cookie.substr(0, set_cookie.find(';'));
  }

  // The result is empty when no HTTP answer came at all, so callers assert it before reading a
  // status. The command goes into the path as written, which lets a test send an escaped name.
  httplib::Result post(const std::string& command, const std::string& body, httplib::Headers headers) {
    return client_->Post(("/ipc/" + command).c_str(), headers, body, "application/json");
  }

  std::unique_ptr<App> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServerTest, TheLaunchTokenGivesOneSessionCookieOnce) {
  const std::string url = server_->launch_url();
  EXPECT_THAT(url, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/launch\\?token=[0-9a-f]{64}"));
  // A token of the right shape but the wrong value. It is tried before the real one, so the 303
  // below also shows that a failed attempt does not use up the launch address.
  auto wrong = client_->Get("/launch?token=" + std::string(64, '0'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);

  auto first = client_->Get(url.substr(url.find("/launch")));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_THAT(cookie, ::testing::HasSubstr("HttpOnly"));
  EXPECT_THAT(cookie, ::testing::HasSubstr("SameSite=Strict"));
  EXPECT_THAT(cookie, ::testing::StartsWith(server_->session_cookie_name() + "="));

  // The very address that worked a moment ago is refused, and no second cookie is handed out.
  auto again = client_->Get(url.substr(url.find("/launch")));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
  EXPECT_FALSE(again->has_header("Set-Cookie"));
}

// While the store opens the page loads: files and the launch address go out,
// refusals come at once, and a command waits for the opening (or is turned
// away when the server stops first).
TEST_F(ServerTest, HeldCommandsWaitForTheOpeningWhileTheFilesGoOut) {
  // Held before the launch address is opened, so the launch itself is part of what must work
  // during the hold.
  server_->hold_commands();
  const std::string cookie = launch();
  ASSERT_FALSE(cookie.empty());
  auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // This call has no cookie and is answered although commands are held, so the session check has
  // to come before the wait. In the other order this post would hang.
  auto stranger = post("patients_search", R"({"query":"x"})", {});
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 403);

  // A held call blocks its caller, so it runs on a thread with its own client; the port and cookie
  // are copied in. No answer at all is reported as status 0, which can match neither the 200 nor
  // the 503 expected below.
  const auto call_in_background = [&] {
    return std::async(std::launch::async, [port = server_->port(), cookie] {
      httplib::Client client("127.0.0.1", port);
      auto res = client.Post("/ipc/patients_search", {{"Cookie", cookie}}, R"({"query":"x"})", "application/json");
      return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
    });
  };
  auto held = call_in_background();
  // A timeout is the wanted result: the call is still pending. The counter then shows that it
  // waits ahead of the handler, not inside it.
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(g_runs, 0);
  server_->open_commands();
  EXPECT_EQ(held.get(), std::make_pair(200, std::string(R"(["x"])")));
  EXPECT_EQ(g_runs, 1);

  server_->hold_commands();
  auto stopped = call_in_background();
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // Stopping must release the waiting call with an answer; otherwise the `get` below would wait on
  // a request nobody finishes.
  server_->stop();
  EXPECT_EQ(stopped.get().first, 503);
  // Still the one run from the first call: the turned-away command was not run on the way out.
  EXPECT_EQ(g_runs, 1);
}

TEST_F(ServerTest, CallersWithoutTheSessionOrFromElsewhereAreRefusedAndNothingRuns) {
  const std::string cookie = launch();
  ASSERT_FALSE(cookie.empty());
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  const std::string origin = server_->origin();
  // Apart from the first two rows, each case carries the valid cookie and changes one other
  // header, so a 403 can only come from that header. The wrong cookie has the right name and
  // plausible hex digits.
  const struct {
    const char* name;
    httplib::Headers headers;
  } cases[] = {
      {"no cookie", {}},
      {"wrong cookie", {{"Cookie", server_->session_cookie_name() + "=" + std::string(64, 'a')}}},
      {"foreign host", {{"Cookie", cookie}, {"Host", "quillora.example:" + std::to_string(server_->port())}}},
      {"localhost name", {{"Cookie", cookie}, {"Host", "localhost:" + std::to_string(server_->port())}}},
      {"foreign origin", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}},
      {"other port origin", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}}},
      {"null origin", {{"Cookie", cookie}, {"Origin", "null"}}},
  };
  for (const auto& c : cases) {
    auto res = post("patients_search", R"({"query":"x"})", c.headers);
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, 403) << c.name;
    // The event stream is reached by another route and method, so the same headers are tried there
    // too.
    auto events = client_->Get("/events", c.headers);
    ASSERT_TRUE(events) << c.name;
    EXPECT_EQ(events->status, 403) << c.name;
  }
  EXPECT_EQ(g_runs, 0);

  // A foreign Host is refused for the carried files too.
  auto page = client_->Get("/", {{"Host", "evil.example"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);

  // The right Host given explicitly passes, so the refusals above are about its value.
  auto ok = post("patients_search", R"({"query":"x"})", {{"Cookie", cookie}, {"Origin", origin}, {"Host", host}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"(["x"])");
  EXPECT_EQ(ok->get_header_value("Cache-Control"), "no-store");
  // One run after the accepted call shows that the counter works, which gives the zero above its
  // meaning.
  EXPECT_EQ(g_runs, 1);
}

TEST_F(ServerTest, BridgeFailuresArePlainTextWith400) {
  const std::string cookie = launch();
  // Names are matched exactly, including case. The escaped space is decoded and stays part of the
  // name, hence two spaces before "not found". An empty body is treated like "{}": the complaint
  // is about the missing key, not about the JSON.
  const struct {
    const char* command;
    const char* body;
    const char* text;
  } cases[] = {
      {"Patients_Search", R"({"query":"x"})", "Command Patients_Search not found"},
      {"patients_search%20", R"({"query":"x"})", "Command patients_search  not found"},
      {"patients_search", "{}", "command patients_search missing required key query"},
      {"patients_search", "", "command patients_search missing required key query"},
  };
  for (const auto& c : cases) {
    auto res = post(c.command, c.body, {{"Cookie", cookie}});
    ASSERT_TRUE(res) << c.command;
    EXPECT_EQ(res->status, 400) << c.command;
    EXPECT_EQ(res->body, c.text);
    EXPECT_THAT(res->get_header_value("Content-Type"), ::testing::StartsWith("text/plain"));
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
  }
  auto not_json = post("patients_search", "{oops", {{"Cookie", cookie}});
  ASSERT_TRUE(not_json);
  EXPECT_EQ(not_json->status, 400);
  // Only the start is compared, so the test does not depend on how the rest of the parse error is
  // worded.
  EXPECT_THAT(not_json->body, ::testing::StartsWith("invalid args"));
  EXPECT_EQ(g_runs, 0);
}

// The depth is measured on the bytes: a body nested past the bound is never
// parsed (nor are its values later written into error texts).
TEST_F(ServerTest, ABodyNestedPastTheBoundIsRefusedWithTheBridgesText) {
  const std::string cookie = launch();
  // The object around the brackets is a level of its own: nested(255) is 256 levels deep and just
  // allowed, nested(256) is 257 and refused.
  auto nested = [](std::size_t levels) {
    return R"({"query":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  const struct {
    const char* name;
    std::string body;
    const char* text;
  } cases[] = {
      {"far past the bound", nested(100'000),
       "invalid args for command `patients_search`: the body is nested deeper than 256 levels"},
      {"one past the bound", nested(256), "invalid args for command `patients_search`: the body is nested deeper "
                                          "than 256 levels"},
      {"brackets inside a text", R"({"query":")" + std::string(100'000, '[') + R"("})", nullptr},
  };
  for (const auto& c : cases) {
    auto res = post("patients_search", c.body, {{"Cookie", cookie}});
    ASSERT_TRUE(res) << c.name;
    if (c.text == nullptr) {
      EXPECT_EQ(res->status, 200) << c.name;
      // An accepted row has no refusal text, and comparing the body with a null pointer would be
      // invalid.
      continue;
    }
    EXPECT_EQ(res->status, 400) << c.name;
    EXPECT_EQ(res->body, c.text) << c.name;
  }
  // At the bound the body is read, and the argument reader's own refusal shows
  // only the start of the value.
  auto deepest = post("patients_search", nested(255), {{"Cookie", cookie}});
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->status, 400);
  EXPECT_THAT(deepest->body, ::testing::StartsWith("invalid args `query` for command `patients_search`: "));
  EXPECT_EQ(deepest->body.find("deeper"), std::string::npos);
  // The value alone is 510 characters, so a reply that repeated it in full would break this limit.
  EXPECT_LT(deepest->body.size(), 400u);
  // The single run belongs to the row with brackets inside a string.
  EXPECT_EQ(g_runs, 1);
}

// Sends a POST head announcing a body it never sends, and gives what comes
// back within `wait` (nothing when the server waits for the body).
std::string answer_to_head_only(int port, const std::string& headers, std::chrono::seconds wait) {
  // A raw socket is used because an HTTP client would go on to send the body it had announced.
  vx::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Failures come back as words, so the caller's comparison fails with the reason in its message
  // and is not mistaken for the empty "still waiting" result.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return "no connection";
  // `headers` must be whole lines, each with its own line ending, or be empty; the last "\r\n" is
  // the blank line that closes the head.
  const std::string head = "POST /ipc/patients_search HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: 16000000\r\n" + headers + "\r\n";
  if (::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return "unsent";
  // Limits how long the receive below may block; without it the case where the server rightly
  // waits would never return.
  timeval timeout{static_cast<time_t>(wait.count()), 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Twelve bytes hold exactly "HTTP/1.1 403": eight for the version, one space, three digits.
  // MSG_WAITALL keeps a split reply from giving a shorter text. There is no terminating NUL, so
  // the string is built with its length.
  char status[12] = {};
  const ssize_t n = ::recv(fd.get(), status, sizeof status, MSG_WAITALL);
  return n > 0 ? std::string(status, static_cast<std::size_t>(n)) : std::string();
}

TEST_F(ServerTest, ACallerWithoutTheSessionIsRefusedBeforeItsBodyIsRead) {
  const std::string cookie = launch();
  // Ten seconds is only an upper limit for the refusals, which return as soon as the status line
  // is in. The last call below expects silence and so spends its whole wait, which is why it is
  // kept to one second.
  EXPECT_EQ(answer_to_head_only(server_->port(), "", std::chrono::seconds(10)), "HTTP/1.1 403");
  EXPECT_EQ(answer_to_head_only(server_->port(), "Origin: http://evil.example\r\nCookie: " + cookie + "\r\n",
                                std::chrono::seconds(10)),
            "HTTP/1.1 403");
  // With the session the server waits for the body it was promised.
  EXPECT_EQ(answer_to_head_only(server_->port(), "Cookie: " + cookie + "\r\n", std::chrono::seconds(1)), "");
  EXPECT_EQ(g_runs, 0);
}

TEST_F(ServerTest, AnInternalFailureAnswersAReferenceAndLogsNoText) {
  // Set up before the request so that the lines logged while it is answered are captured.
  vx::diag::TestLog log;
  const std::string cookie = launch();
  auto res = post("test_force_internal", "{}", {{"Cookie", cookie}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 422);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  // The ordered type keeps keys as they were sent. The plain one sorts them, and "code" would then
  // come first whatever the server wrote.
  const auto reply = nlohmann::ordered_json::parse(res->body);
  EXPECT_EQ(reply.begin().key(), "code");
  EXPECT_EQ(reply["code"], "internal");
  // The message is a six-digit hex reference in place of the failure's own text; the log line
  // looked for below carries a `ref=` as well.
  EXPECT_THAT(reply["message"].get<std::string>(), ::testing::MatchesRegex("[0-9A-F]{6}"));
  bool logged = false;
  // Every line is checked for the marker words, while one matching line is enough to show that the
  // failure was logged.
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find("secret failure"), std::string::npos);
    EXPECT_EQ(line.find("Mona"), std::string::npos);
    logged = logged || line.find("ERROR command code=internal ref=") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  EXPECT_EQ(res->body.find("secret"), std::string::npos);
}

TEST_F(ServerTest, ByteResultsAreOctetStreams) {
  const std::string cookie = launch();
  auto res = post("attachment_read", "{}", {{"Cookie", cookie}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(res->body, std::string("\x89PNG\0\1", 6));
}

TEST_F(ServerTest, RefusesArgumentsThatAreNotJson) {
  const std::string cookie = launch();
  // Posted directly because the `post` helper fixes the content type to JSON. The body is valid
  // JSON, so the 415 is about the declared type alone.
  auto res = client_->Post("/ipc/patients_search", {{"Cookie", cookie}}, R"({"query":"x"})", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 415);
  EXPECT_EQ(g_runs, 0);
}

TEST_F(ServerTest, ServesTheCarriedFiles) {
  const CarriedAssets& carried = CarriedAssets::embedded();
  const std::string index = *carried.read("/index.html");
  // "/patients" gets the index page as well, so a page path inside the app can be loaded directly.
  for (const char* path : {"/", "/patients", "/index.html"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, index) << path;
    const std::string policy = res->get_header_value("Content-Security-Policy");
    EXPECT_THAT(policy, ::testing::StartsWith("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'"));
    // The origin includes the port chosen at bind time, so this part of the policy differs from
    // run to run and is built from the server.
    EXPECT_THAT(policy, ::testing::HasSubstr("connect-src 'self' ipc: " + server_->origin() + ";"));
    EXPECT_THAT(policy, ::testing::EndsWith("frame-ancestors 'none'"));
    // Each hash the assets list for the index page has to reach the policy; a script that relies
    // on a missing one would be blocked by the browser.
    for (const std::string& h : carried.hashes_for_page("/index.html")) EXPECT_THAT(policy, ::testing::HasSubstr(h));
  }
  // The query belongs to the page, not to the file name: the lookup must still find "/print.html".
  auto print = client_->Get("/print.html?job=abc");
  ASSERT_TRUE(print);
  EXPECT_EQ(print->body, *carried.read("/print.html"));
  EXPECT_TRUE(print->has_header("Content-Security-Policy"));

  for (const CarriedFile& f : carried.files()) {
    const std::string_view p = f.path;
    // Pages were checked above and do carry a policy; the loop is about the other files, which
    // must go out without one.
    if (p.ends_with(".html")) continue;
    auto res = client_->Get(std::string(p));
    ASSERT_TRUE(res) << p;
    EXPECT_EQ(res->status, 200) << p;
    EXPECT_FALSE(res->has_header("Content-Security-Policy")) << p;
    if (p.ends_with(".js") || p.ends_with(".mjs")) {
      EXPECT_THAT(res->get_header_value("Content-Type"), ::testing::StartsWith("text/javascript")) << p;
    }
    if (p.ends_with(".woff2")) {
      EXPECT_EQ(res->get_header_value("Content-Type"), "font/woff2") << p;
    }
  }
}

// Chromium asks for brotli: the carried stream goes out as built, with its
// coding named; a client that does not take brotli gets the plain file.
TEST_F(ServerTest, BrowsersThatTakeBrotliGetTheCarriedStream) {
  const CarriedAssets& carried = CarriedAssets::embedded();
  // By default the client would undo the coding, and the comparison below would then see the plain
  // file instead of the bytes sent.
  client_->set_decompress(false);
  for (const char* path : {"/", "/print.html"}) {
    const std::string file = std::string(path) == "/" ? "/index.html" : path;
    const std::span<const std::uint8_t> stream = carried.stream(file);
    auto br = client_->Get(path, {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
    ASSERT_TRUE(br) << path;
    EXPECT_EQ(br->status, 200);
    EXPECT_EQ(br->get_header_value("Content-Encoding"), "br") << path;
    // Tells caches that the answer depends on the request's Accept-Encoding, so a stored brotli
    // copy is not given to a client that did not ask for it.
    EXPECT_EQ(br->get_header_value("Vary"), "Accept-Encoding") << path;
    EXPECT_EQ(br->body, std::string(stream.begin(), stream.end())) << path;
    EXPECT_TRUE(br->has_header("Content-Security-Policy")) << path;

    // "br;q=0" names brotli only to rule it out, so looking for "br" in the header is not enough.
    // The empty value accepts no named coding.
    for (const char* accept : {"gzip", "br;q=0", ""}) {
      auto plain = client_->Get(path, {{"Accept-Encoding", accept}});
      ASSERT_TRUE(plain) << path << accept;
      EXPECT_FALSE(plain->has_header("Content-Encoding")) << path << accept;
      EXPECT_EQ(plain->body, *carried.read(file)) << path << accept;
    }
  }
}

// A command's answer goes out as made, also to a browser that takes brotli
// or gzip: compressing a small answer costs more than sending it here. Bridge
// failures (plain text) likewise.
TEST_F(ServerTest, CommandAnswersAreNeverCompressed) {
  const std::string cookie = launch();
  // Decoding is turned off so that the body compared is what was really sent.
  client_->set_decompress(false);
  const std::string query(600, 'a');  // long enough for the library to compress
  for (const char* accept : {"gzip, deflate, br, zstd", "gzip"}) {
    auto res = post("patients_search", nlohmann::json{{"query", query}}.dump(),
                    {{"Cookie", cookie}, {"Accept-Encoding", accept}});
    ASSERT_TRUE(res) << accept;
    EXPECT_EQ(res->status, 200) << accept;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << accept;
    EXPECT_EQ(res->body, nlohmann::json::array({query}).dump()) << accept;

    // An unknown command takes the failure path, whose plain text is produced separately from a
    // handler's answer.
    auto bridge = post("no_such_command", "{}", {{"Cookie", cookie}, {"Accept-Encoding", accept}});
    ASSERT_TRUE(bridge) << accept;
    EXPECT_EQ(bridge->status, 400) << accept;
    EXPECT_FALSE(bridge->has_header("Content-Encoding")) << accept;
  }
}

TEST_F(ServerTest, EventStreamsCarryNativeEvents) {
  const std::string cookie = launch();
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  bool opened = false;
  // The stream occupies its client for as long as it is open, so the triggering post goes through
  // the fixture's client.
  httplib::Client stream_client("127.0.0.1", server_->port());
  bool given_up = false;
  std::thread reader([&] {
    stream_client.Get("/events", {{"Cookie", cookie}}, [&](const char* data, std::size_t n) {
      std::lock_guard lock(mutex);
      received.append(data, n);
      opened = true;
      changed.notify_all();
      // Returning false ends the request. The search covers all text so far because an event may
      // arrive split over several chunks, and it includes the blank line that ends an event.
      return !given_up && received.find("data: [\"patients\"]\n\n") == std::string::npos;
    });
  });
  // However the test leaves, the stream ends and its reader with it before
  // the locals it writes go.
  struct EndStream {
    std::thread& reader;
    std::mutex& mutex;
    bool& given_up;
    httplib::Client& client;
    // Does nothing after the normal join at the end. On an early return it raises the flag, stops
    // the client to wake a blocked read, then joins; destroying a thread that is still joinable
    // would end the whole test program.
    ~EndStream() {
      if (!reader.joinable()) return;
      {
        // The lock is released before the join: the reader's callback takes the same mutex and
        // could otherwise never finish.
        std::lock_guard lock(mutex);
        given_up = true;
      }
      client.stop();
      reader.join();
    }
  } end_stream{reader, mutex, given_up, stream_client};
  {
    // The stream's first comment shows it is subscribed; the wait is a hang guard only.
    std::unique_lock lock(mutex);
    // The event must not be emitted before the stream is subscribed, or it would be missed and the
    // join below would wait for it. The inner scope frees the mutex before the post, so the reader
    // can take the event in.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return opened; }));
  }
  auto res = post("test_emit_event", "{}", {{"Cookie", cookie}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The reader ends by itself once the event has arrived. After the join nothing else writes
  // `received`, so it is read without the lock.
  reader.join();
  EXPECT_THAT(received, ::testing::StartsWith(": open\n\n"));
  EXPECT_THAT(received, ::testing::HasSubstr("event: data-changed\ndata: [\"patients\"]\n\n"));
}

TEST_F(ServerTest, APrintPageMayCallOnlyItsOwnJob) {
  // Admitting a job gives the cookie's value, which is joined here with the print cookie's name.
  // The launch address is never opened, so this cookie is the caller's only credential.
  const std::string print_cookie = server_->print_cookie_name() + "=" + server_->admit_print_job("job-1");
  auto own = post("print_job_html", R"({"job":"job-1"})", {{"Cookie", print_cookie}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
  EXPECT_EQ(own->body, R"("<html>job-1</html>")");

  // The rows name another job, no job at all, and another command together with the right job. The
  // last shows that naming the admitted job does not open the remaining commands.
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"print_job_html", R"({"job":"job-2"})"},
           {"print_job_html", "{}"},
           {"patients_search", R"({"query":"x","job":"job-1"})"}}) {
    auto res = post(command, body, {{"Cookie", print_cookie}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << command << body;
  }
  auto events = client_->Get("/events", {{"Cookie", print_cookie}});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);

  // The same cookie and body that passed at the start must fail once the job is revoked.
  server_->revoke_print_job("job-1");
  auto revoked = post("print_job_html", R"({"job":"job-1"})", {{"Cookie", print_cookie}});
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->status, 403);
  // Speaks for the `patients_search` row only, since the print handler does not count its runs.
  EXPECT_EQ(g_runs, 0);
}

// Uses a fixed set of files, so worker, font and policy hash are present whatever the embedded
// assets hold. The fixture is declared first and therefore outlives the app and server that use
// its assets.
TEST(ServerAssets, ModuleWorkersAndFontsGoOutWithTheirTypesAndNoPolicy) {
  const testing::AssetFixture fixture({{"/index.html", "<!doctype html>"},
                                       {"/assets/pdf.worker.min-Dswkl-cV.mjs", "export {}"},
                                       {"/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff2", "wOF2"}},
                                      {"'sha256-AAAA'"});
  auto app = testing::make_app(fixture.assets());
  ASSERT_NE(app, nullptr);
  // No commands are needed; only files are asked for.
  Dispatcher dispatcher(*app, {});
  Server server(*app, dispatcher, fixture.assets(), 4);
  ASSERT_TRUE(server.bind().has_value());
  server.start();
  httplib::Client client("127.0.0.1", server.port());

  auto worker = client.Get("/assets/pdf.worker.min-Dswkl-cV.mjs");
  ASSERT_TRUE(worker);
  EXPECT_EQ(worker->status, 200);
  EXPECT_EQ(worker->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(worker->body, "export {}");
  EXPECT_FALSE(worker->has_header("Content-Security-Policy"));

  auto font = client.Get("/assets/ibm-plex-sans-latin-400-normal-CDDApCn2.woff2");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->get_header_value("Content-Type"), "font/woff2");
  EXPECT_FALSE(font->has_header("Content-Security-Policy"));

  // No file has this path, so the fixture's index page answers, and its hash must appear in the
  // script rule.
  auto page = client.Get("/patients");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<!doctype html>");
  EXPECT_THAT(page->get_header_value("Content-Security-Policy"),
              ::testing::HasSubstr("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA';"));
}

// A page opens many requests at once. Before the server answers, the kernel
// must complete and hold them all: a small queue drops the extra handshakes,
// which the browser sees as stalls or reset connections.
TEST(ServerBacklog, ConnectionsOpenedTogetherAreAllHeldUntilAnswered) {
  auto app = testing::make_app();
  ASSERT_NE(app, nullptr);
  Dispatcher dispatcher(*app, {});
  Server server(*app, dispatcher, CarriedAssets::embedded(), 4);
  // Bound but deliberately not started: the kernel can already complete handshakes while nothing
  // accepts them.
  ASSERT_TRUE(server.bind().has_value());

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  constexpr int kConnections = 40;
  std::vector<vx::platform::UniqueFd> sockets;
  std::vector<pollfd> waits;
  for (int i = 0; i < kConnections; ++i) {
    // Non-blocking sockets let all the connections be started at once; a blocking connect could
    // stall on the first one that finds no room.
    vx::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ASSERT_GE(fd.get(), 0);
    const int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // EINPROGRESS is the usual answer for a connect still under way; any other error is a real
    // failure.
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
    // Only the bare number is kept for polling. It stays valid because the owning descriptor moves
    // into `sockets` and is not closed until the test ends.
    waits.push_back(pollfd{fd.get(), POLLOUT, 0});
    sockets.push_back(std::move(fd));
  }
  // Nothing accepts yet: a handshake the queue has no room for never
  // completes, however long it is given.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int connected = 0;
  for (pollfd& w : waits) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is held at zero or above: a negative timeout would make poll wait without
    // limit. With zero it still reports a connection that is already complete.
    if (::poll(&w, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) != 1) continue;
    // A socket also becomes ready when its connect has failed, so the pending error decides
    // whether it counts.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(w.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    connected += error == 0;
  }
  EXPECT_EQ(connected, kConnections);

  server.start();
  // A GET on a command path is answered with 405 without a cookie, which makes it a cheap proof
  // that the connection reached the server. "Connection: close" keeps answered connections from
  // being held open while the others wait.
  const std::string request = "GET /ipc/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                              "\r\nConnection: close\r\n\r\n";
  int answered = 0;
  for (vx::platform::UniqueFd& fd : sockets) {
    // Back to blocking mode, since a non-blocking receive would return at once when the reply is
    // not there yet. The receive timeout then limits each wait to ten seconds.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    timeval timeout{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) continue;
    char head[12] = {};
    // Counts only a complete status line of twelve bytes; a reset, a timeout or another status
    // leaves the total short of the number of connections.
    answered += ::recv(fd.get(), head, sizeof head, MSG_WAITALL) == sizeof head &&
                std::string_view(head, sizeof head) == "HTTP/1.1 405";
  }
  EXPECT_EQ(answered, kConnections);
}

}  // namespace
}  // namespace vx::app
