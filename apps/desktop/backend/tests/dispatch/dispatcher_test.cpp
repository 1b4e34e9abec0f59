/*
 * Drives a Dispatcher built over five small test commands to check name matching, argument
 * decoding, concurrency and the answer given for a silent or throwing body. Each dispatch test
 * passes an Invocation whose reply feeds a CaughtReply, then inspects the outcome through it. The
 * bodies resolve the reply at once, drop it, or hand it to answer_from_blocking with a closure
 * that produces the JSON. Two globals, a run counter and a latch pointer, connect the bodies to
 * the tests, which set them before dispatching. The remaining tests cover the text form of reply
 * values and the real command table, including its agreement with the interface's TypeScript
 * table.
 */
#include "dispatch/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "commands/command_table.hpp"
#include "test_app.hpp"
#include "vx/platform/file_read.hpp"

namespace vx::app {
namespace {

using testing::CaughtReply;

// Counts the echo_query bodies that got past argument decoding. It is atomic because the handler
// may run on another thread than the test that reads it.
std::atomic<int> g_body_runs{0};

void echo_query(App& app, Invocation& call) {
  auto query = read_arg<std::string>(call, "query");
  if (!query) return;
  // Two levels of optional: an empty outer value means the argument was refused and the body must
  // stop, while an empty inner value means the key was absent, which is allowed and echoed as
  // null.
  auto limit = read_optional_arg<int>(call, "limitRows");
  if (!limit) return;
  ++g_body_runs;
  // The closure holds its own copies of the arguments, so it does not depend on this function's
  // locals or on the Invocation still existing when it runs.
  answer_from_blocking(app, std::move(call.reply), [q = *query, l = *limit]() -> std::expected<nlohmann::json, AppError> {
    return nlohmann::json{{"query", q}, {"limit", l ? nlohmann::json(*l) : nlohmann::json()}};
  });
}

void answer_now(App&, Invocation& call) { call.reply.resolve(true); }

// Both calls must be running at once for either to finish.
std::latch* g_rendezvous = nullptr;
void meet_then_answer(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), []() -> std::expected<nlohmann::json, AppError> {
    // Blocks until the other call arrives too. If calls of one command were run one after the
    // other, the first would wait here for good and the test would hang instead of failing an
    // expectation.
    g_rendezvous->arrive_and_wait();
    return nlohmann::json("met");
  });
}

// Returns with the reply unresolved, so any answer the caller gets must come from outside the
// body.
void forget_to_answer(App&, Invocation&) {}

void throw_in_blocking(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), []() -> std::expected<nlohmann::json, AppError> {
    throw std::runtime_error("worker exploded");
  });
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = testing::make_app();
    ASSERT_NE(app_, nullptr);
    dispatcher_ = std::make_unique<Dispatcher>(
        *app_, std::vector<CommandEntry>{{"patients_search", CommandMode::Async, echo_query},
                                         {"print_job_html", CommandMode::Immediate, answer_now},
                                         {"test_meet_both", CommandMode::Async, meet_then_answer},
                                         {"test_no_answer", CommandMode::Async, forget_to_answer},
                                         {"test_throwing", CommandMode::Async, throw_in_blocking}});
  }

  // Sends one call and blocks until its answer arrives. An unmatched name returns the marker text
  // without waiting, because the dispatcher then leaves the reply unanswered and get() would have
  // nothing to wait for.
  ReplyBody call(const std::string& name, nlohmann::json args) {
    CaughtReply caught;
    Invocation inv{name, std::move(args), Caller{}, caught.reply()};
    if (!dispatcher_->dispatch(inv)) return {ReplyBody::Kind::Bridge, "<not handled>"};
    return caught.get();
  }

  // Declared before dispatcher_, and so destroyed after it, because the dispatcher is built on
  // *app_.
  std::unique_ptr<App> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(DispatcherTest, MatchesNamesExactlyAndCaseSensitively) {
  // Near misses by case, by a trailing space and by one missing letter: a lookup that folded case,
  // trimmed or matched prefixes would accept one of them.
  for (const char* name : {"Patients_Search", "patients_search ", "patients_searc", "PATIENTS_SEARCH", "", "x"}) {
    CaughtReply caught;
    Invocation inv{name, nlohmann::json::object(), Caller{}, caught.reply()};
    EXPECT_FALSE(dispatcher_->dispatch(inv)) << name;
    // The call is left to the bridge, untouched.
    EXPECT_FALSE(inv.reply.answered()) << name;
    // The reply still belongs to the test after a refused dispatch, so it is answered here in the
    // bridge's place.
    inv.reply.reject_bridge(command_not_found_text(name));
  }
  EXPECT_EQ(command_not_found_text("Patients_Search"), "Command Patients_Search not found");
}

TEST_F(DispatcherTest, DecodesArgumentsByKeyBeforeTheBodyRuns) {
  g_body_runs = 0;
  ReplyBody missing = call("patients_search", nlohmann::json::object());
  EXPECT_EQ(missing.kind, ReplyBody::Kind::Bridge);
  EXPECT_EQ(missing.body, "command patients_search missing required key query");

  ReplyBody wrong_type = call("patients_search", {{"query", 5}});
  EXPECT_EQ(wrong_type.kind, ReplyBody::Kind::Bridge);
  EXPECT_THAT(wrong_type.body, ::testing::StartsWith("invalid args `query` for command `patients_search`: "));

  // An integer parameter takes only integers within its range: nothing is
  // truncated or wrapped on the way in.
  const nlohmann::json bad_limits[] = {"ten", 1.5, 3e9, 3'000'000'000LL, -3'000'000'000LL, true};
  // Both spellings of 3,000,000,000 exceed the 32-bit maximum of 2,147,483,647, 1.5 has a
  // fraction, and true must not pass as 1.
  for (const nlohmann::json& limit : bad_limits) {
    SCOPED_TRACE(limit.dump());
    ReplyBody bad_optional = call("patients_search", {{"query", "a"}, {"limitRows", limit}});
    EXPECT_EQ(bad_optional.kind, ReplyBody::Kind::Bridge);
    EXPECT_THAT(bad_optional.body, ::testing::StartsWith("invalid args `limitRows` for command `patients_search`: "));
  }
  // The eight refused calls above, one without the key, one of the wrong type and six bad limits,
  // all ended before the counter was raised.
  EXPECT_EQ(g_body_runs, 0);
  // A negative limit is within an int's range and passes. The keys come back sorted, limit before
  // query, because nlohmann::json orders object members by name.
  EXPECT_EQ(call("patients_search", {{"query", "a"}, {"limitRows", -3}}).body, R"({"limit":-3,"query":"a"})");

  ReplyBody ok = call("patients_search", {{"query", "mona"}});
  EXPECT_EQ(ok.kind, ReplyBody::Kind::Value);
  EXPECT_EQ(ok.body, R"({"limit":null,"query":"mona"})");
  ReplyBody with_limit = call("patients_search", {{"query", "mona"}, {"limitRows", 3}});
  EXPECT_EQ(with_limit.body, R"({"limit":3,"query":"mona"})");
}

TEST_F(DispatcherTest, ImmediateCommandsAnswerBeforeDispatchReturns) {
  CaughtReply caught;
  Invocation inv{"print_job_html", nlohmann::json::object(), Caller{}, caught.reply()};
  ASSERT_TRUE(dispatcher_->dispatch(inv));
  // A wait of zero seconds finds the future ready only if the handler answered inside dispatch
  // itself.
  EXPECT_EQ(caught.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST_F(DispatcherTest, CallsOfOneCommandRunAtTheSameTime) {
  // The count is 2, one for each call. The latch is local to this test, and the two get() calls
  // below hold the test here until both bodies have passed it.
  std::latch rendezvous(2);
  g_rendezvous = &rendezvous;
  CaughtReply first, second;
  Invocation a{"test_meet_both", nlohmann::json::object(), Caller{}, first.reply()};
  Invocation b{"test_meet_both", nlohmann::json::object(), Caller{}, second.reply()};
  ASSERT_TRUE(dispatcher_->dispatch(a));
  ASSERT_TRUE(dispatcher_->dispatch(b));
  EXPECT_EQ(first.get().body, "\"met\"");
  EXPECT_EQ(second.get().body, "\"met\"");
}

TEST_F(DispatcherTest, AnEndedOrFailedCommandStillAnswersAsInternal) {
  for (const char* name : {"test_no_answer", "test_throwing"}) {
    ReplyBody body = call(name, nlohmann::json::object());
    EXPECT_EQ(body.kind, ReplyBody::Kind::Failure) << name;
    const auto reply = nlohmann::json::parse(body.body);
    EXPECT_EQ(reply["code"], "internal");
    // Only the length of the message is checked. Six characters cannot hold the exception's text
    // "worker exploded", so what a body throws is not passed on to the caller.
    EXPECT_EQ(reply["message"].get<std::string>().size(), 6u);
  }
}

// The reply's text is the library's own compact dump, whatever the room
// reserved for it: escapes, numbers at their widest and invalid UTF-8 too.
TEST(ReplyValueText, IsTheCompactDumpWithInvalidTextReplaced) {
  using nlohmann::ordered_json;
  ordered_json nested = ordered_json::object();
  nested["z"] = ordered_json::array({1, -2, 18446744073709551615ull, 0.1, -1e300, true, false, nullptr});
  nested["a"] = {{"quote\"back\\slash", "line\nfeed\ttab\x01"}, {"empty", ordered_json::object()}};
  // The 64-bit minimum is written as a subtraction because its magnitude does not fit a signed
  // literal. Each invalid byte is replaced by U+FFFD, three bytes for one, so the text can outgrow
  // its input.
  const ordered_json values[] = {
      nullptr, true, 0, -9223372036854775807LL - 1, 3.5, "", "\xC3\xA9\xD8\xB9", std::string("bad \xFF\xFE byte"),
      ordered_json::array(), ordered_json::object(), nested,
      ordered_json::array({std::string(5000, 'x'), ordered_json::array({ordered_json::array()})}),
  };
  // The replace handler is needed on the expected side too: with the default strict handler, dump
  // would throw on the invalid bytes.
  for (const ordered_json& v : values)
    EXPECT_EQ(reply_value_text(v), v.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

TEST(CommandTable, HoldsEachNameOnceWithinTheLengthBounds) {
  const auto names = known_command_names();
  EXPECT_EQ(names.size(), kCommandCount);
  std::set<std::string_view> unique(names.begin(), names.end());
  // A set drops repeats, so equal sizes mean no name occurs twice.
  EXPECT_EQ(unique.size(), names.size());
  for (std::string_view n : names) {
    EXPECT_GE(n.size(), kMinCommandName) << n;
    EXPECT_LE(n.size(), kMaxCommandName) << n;
    // The pattern that reads the interface's table below accepts these same characters; a name
    // using others would be missed there.
    EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string_view::npos) << n;
  }
  for (const CommandEntry& e : program_commands()) {
    EXPECT_TRUE(unique.contains(e.name)) << e.name;
    EXPECT_NE(e.handler, nullptr) << e.name;
  }
}

// The interface's command table (a TypeScript object, one `name: [keys]` line
// each) names the same commands as the program, less the print page's own.
TEST(CommandTable, TheInterfaceTableNamesTheSameCommands) {
  // Without the variable, the path is taken three levels above the working directory, so the test
  // then depends on where it is started.
  const char* root = std::getenv("VX_SOURCE_DIR");
  const std::filesystem::path table =
      std::filesystem::path(root != nullptr ? root : "../../..") / "apps/desktop/ui/src/lib/client/command_table.ts";
  auto text = vx::platform::read_file_text(table, "command table", std::size_t{1} << 20);
  ASSERT_TRUE(text) << table;
  const std::size_t begin = text->find("export const COMMANDS = {");
  // If the opening line was not found, begin is npos and this search finds nothing either; both
  // are asserted before substr uses them.
  const std::size_t end = text->find("} as const", begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::set<std::string> interface_names;
  // Takes only indented lines with a key followed by an opening bracket, so "  sync_status: ["
  // yields sync_status while the unindented opening line yields nothing.
  const std::regex entry(R"(^\s+([a-z0-9_]+): \[)");
  std::istringstream lines(text->substr(begin, end - begin));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, entry)) { EXPECT_TRUE(interface_names.insert(m[1]).second) << "twice: " << m[1]; }
  }
  std::set<std::string> native_names;
  for (std::string_view n : known_command_names()) {
    if (n != "print_job_html" && n != "print_job_ready") native_names.emplace(n);
  }
  // Compared in both directions, so that a failure says which side lacks the name.
  for (const std::string& n : native_names) EXPECT_TRUE(interface_names.contains(n)) << "not in the interface: " << n;
  for (const std::string& n : interface_names) EXPECT_TRUE(native_names.contains(n)) << "not in the program: " << n;
}

// join_cancel must be served while a join holds another request.
TEST(CommandTable, OnlyThePrintPageRestartAndJoinCancelCommandsAreImmediate) {
  for (const CommandEntry& e : program_commands()) {
    // The rule runs one way: these four may be immediate but need not be, while every other
    // command must be Async.
    const bool may_be_immediate = e.name == "print_job_html" || e.name == "print_job_ready" || e.name == "app_restart" ||
                                  e.name == "join_cancel";
    if (!may_be_immediate) {
      EXPECT_EQ(e.mode, CommandMode::Async) << e.name;
    }
  }
}

}  // namespace
}  // namespace vx::app
