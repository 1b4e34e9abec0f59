/*
 * Runs SyncErrors of different kinds through two converters, sync_error_code and
 * sync_error_to_app_error, and compares the JSON that app_error_to_json makes of the result. The
 * tables and loops send the same error down both routes, which may differ in the message but not
 * in the code. Where the log matters too, a TestLog is set up before the conversion and read after
 * it, so text an error carried can be looked for in the reply and in the log.
 */
#include "sync/sync_error_code.hpp"

#include <gtest/gtest.h>

#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using vx::diag::LogLevel;
using vx::diag::TestLog;
using vx::sync::SyncError;

// Looks through the lines of every level and source, where log.contains asks for one of each. An
// empty text would be found in any line, so callers pass a text that is not empty.
bool logged_anywhere(const TestLog& log, std::string_view text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Fixed, because the reference of an internal error is worked out from a message and this time,
// and a test below computes it a second time to compare.
constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(SyncErrorCode, EachKindRepliesWithItsCodeAndNothingItCarried) {
  struct Case {
    SyncError error;
    std::string code;
    std::string carried;  // must reach neither reply nor log; empty: nothing carried
  };
  const std::vector<Case> cases = {
      {SyncError::update_app(21, 20), "sync_update_app", ""},
      {SyncError::other_org(), "sync_other_org", ""},
      {SyncError::corrupt(), "sync_corrupt", ""},
      {SyncError::not_file(), "sync_not_file", ""},
      {SyncError::clock_ahead(90'000'000), "sync_clock_ahead", "90000000"},
      {SyncError::offline("could not reach the server: connect to relay.example.test (curl error 7)"),
       "sync_offline", "relay.example.test"},
      {SyncError::refused("bad_request:size"), "sync_refused", "bad_request:size"},
      {SyncError::io(std::make_error_code(std::errc::no_space_on_device)), "sync_io",
       std::make_error_code(std::errc::no_space_on_device).message()},
      {SyncError::cancelled(), "sync_cancelled", ""},
  };
  // The validation carrier and the code carrier differ in the message only.
  struct Conversion {
    const char* name;
    AppError (*convert)(SyncError);
    std::string prefix;
  };
  const Conversion conversions[] = {{"as validation", sync_error_code, "validation failed: "},
                                    {"as its own code", sync_error_to_app_error, ""}};
  for (const Conversion& conversion : conversions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(conversion.name) + " " + c.code);
      // A new log for each pair, so a line from an earlier case cannot satisfy the check for this
      // one.
      TestLog log;
      ASSERT_TRUE(log.open());
      const nlohmann::ordered_json reply = app_error_to_json(conversion.convert(c.error), kNow);
      // Comparing the dumped text also fails on an added field or another key order. For other_org
      // as validation it is {"code":"sync_other_org","message":"validation failed:
      // sync_other_org"}.
      EXPECT_EQ(reply.dump(),
                nlohmann::ordered_json({{"code", c.code}, {"message", conversion.prefix + c.code}}).dump());
      EXPECT_TRUE(log.contains(LogLevel::Warn, "command", "code=" + c.code));
      // Searching for an empty string succeeds at position 0, so a case that carried nothing would
      // fail here without this guard.
      if (!c.carried.empty()) {
        EXPECT_EQ(reply.dump().find(c.carried), std::string::npos);
        EXPECT_FALSE(logged_anywhere(log, c.carried));
      }
    }
  }
}

TEST(SyncErrorCode, ANamedCodeIsItsOwnCodeAndMessage) {
  for (auto convert : {sync_error_code, sync_error_to_app_error}) {
    const nlohmann::ordered_json reply = app_error_to_json(convert(SyncError::code("relay_gone")), kNow);
    EXPECT_EQ(reply["code"], "relay_gone");
  }
  EXPECT_EQ(app_error_to_json(sync_error_to_app_error(SyncError::code("relay_gone")), kNow).dump(),
            R"({"code":"relay_gone","message":"relay_gone"})");
}

TEST(SyncErrorCode, InternalAnswersAReferenceAndLogsNoneOfItsText) {
  const std::string text = "row of patient Mona Saleh too large";
  for (auto convert : {sync_error_code, sync_error_to_app_error}) {
    TestLog log;
    ASSERT_TRUE(log.open());
    const nlohmann::ordered_json reply = app_error_to_json(convert(SyncError::internal(text)), kNow);
    EXPECT_EQ(reply["code"], "internal");
    const std::string reference = reply["message"];
    EXPECT_EQ(reference.size(), 6u);
    std::string lowered = reference;
    // The log line is expected to hold the reference in lower case. The cast keeps a negative char
    // out of std::tolower, where it would be undefined.
    for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(log.contains(LogLevel::Error, "command", "code=internal ref=" + lowered));
    EXPECT_EQ(reply.dump().find("Mona"), std::string::npos);
    EXPECT_FALSE(logged_anywhere(log, "Mona"));
  }
  // The expected reference is built from the fixed words and the time alone, so the text the error
  // carried has no part in it.
  EXPECT_EQ(app_error_to_json(sync_error_code(SyncError::internal(text)), kNow)["message"],
            app_error_reference("validation failed: internal", kNow));
}

TEST(SyncErrorCode, DatabaseErrorsKeepTheirOwnCode) {
  for (auto convert : {sync_error_code, sync_error_to_app_error}) {
    const nlohmann::ordered_json reply =
        app_error_to_json(convert(SyncError(vx::db::DbError::rule("visit is closed"))), kNow);
    EXPECT_EQ(reply.dump(), nlohmann::ordered_json({{"code", "rule"}, {"message", "visit is closed"}}).dump());
  }
  {
    TestLog log;
    const vx::db::SqliteError no_row{vx::db::SqliteError::Kind::Failure, 1, 1, std::string("no row: sync_peers")};
    const nlohmann::ordered_json reply = app_error_to_json(sync_error_code(SyncError(vx::db::DbError(no_row))), kNow);
    EXPECT_EQ(reply["code"], "internal");
    EXPECT_EQ(std::string(reply["message"]).size(), 6u);
    EXPECT_FALSE(logged_anywhere(log, "sync_peers"));
  }
}

}  // namespace
}  // namespace vx::app
