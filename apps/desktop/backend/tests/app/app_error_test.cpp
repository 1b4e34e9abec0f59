/*
 * Checks what an AppError turns into at the program's edge: the JSON reply for the caller and the
 * line written to the log. Tables of errors go through app_error_to_json with a fixed time, and a
 * TestLog made beforehand captures what is logged meanwhile. Refusals carry their own code and
 * text, whereas internal failures answer with a reference that also stands in the log, so the two
 * can be matched without showing the failure's text. The last tests pin how that reference is
 * computed from text and time.
 */
#include "app/app_error.hpp"

#include <gtest/gtest.h>

#include <set>

#include "vx/diag/test_log.hpp"

namespace vx::app {
namespace {

using vx::diag::LogLevel;
using vx::diag::TestLog;

bool any_line_contains(const TestLog& log, std::string_view text) {
  for (const std::string& line : log.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// One error with its expected reply and log line. The code is held apart from the log text because
// the two can differ in case, and the message because it may be a place or a longer sentence.
struct ReplyCase {
  const char* name;
  AppError error;
  std::string code;
  std::string message;
  std::optional<std::pair<LogLevel, std::string>> log_line;  // none: nothing logged
  nlohmann::ordered_json more = nlohmann::ordered_json::object();  // the reply's members after the message
};

// The first four kinds are expected to log nothing, the others one warning. That warning carries
// the code without the message, so a reason such as "key missing" shows in the reply but is not
// part of the expected log text.
TEST(AppErrorReply, EachKindGivesItsCodeTextAndLogLine) {
  const ReplyCase cases[] = {
      {"locked", AppError::locked(), "locked", "session locked", std::nullopt},
      {"not_authenticated", AppError::not_authenticated(), "not_authenticated", "not authenticated", std::nullopt},
      {"too_many_attempts", AppError::too_many_attempts(), "too_many_attempts", "too many failed attempts",
       std::nullopt},
      {"owner_only", AppError::owner_only(), "owner_only", "only the owner can do this", std::nullopt},
      {"setup_required", AppError::setup_required(), "setup_required", "setup is not complete",
       std::pair{LogLevel::Warn, std::string("code=setup_required")}},
      {"unavailable", AppError::unavailable("key missing"), "unavailable", "database unavailable: key missing",
       std::pair{LogLevel::Warn, std::string("code=unavailable")}},
      {"code", AppError::code("cloud_not_configured"), "cloud_not_configured", "cloud_not_configured",
       std::pair{LogLevel::Warn, std::string("code=cloud_not_configured")}},
      {"rule", AppError(vx::db::DbError::rule("visit is closed")), "rule", "visit is closed",
       std::pair{LogLevel::Warn, std::string("code=rule")}},
      {"validation", AppError(vx::db::DbError::validation("invalid_auto_lock")), "invalid_auto_lock",
       "validation failed: invalid_auto_lock", std::pair{LogLevel::Warn, std::string("code=invalid_auto_lock")}},
      // A refusal naming its place answers the place as its message; the log keeps the code alone.
      {"validation with a place",
       AppError(vx::db::DbError::validation_at("export_text_too_long", "المرضى / 3 / ملاحظات")),
       "export_text_too_long", "المرضى / 3 / ملاحظات",
       std::pair{LogLevel::Warn, std::string("code=export_text_too_long")}},
      // A text refused as too long keeps its code and names its limit beside
      // it; a refusal naming the member of the input names it too.
      {"text too long", AppError(vx::db::DbError::too_long("text_too_long", 80)), "text_too_long",
       "validation failed: text_too_long", std::pair{LogLevel::Warn, std::string("code=text_too_long")},
       {{"limit", 80}}},
      {"too long naming its member", AppError(vx::db::DbError::too_long("text_too_long", 200).with_member("nameAr")),
       "text_too_long", "validation failed: text_too_long",
       std::pair{LogLevel::Warn, std::string("code=text_too_long")}, {{"member", "nameAr"}, {"limit", 200}}},
      {"not one line naming its member",
       AppError(vx::db::DbError::validation("text_not_one_line").with_member("phones.1.label")), "text_not_one_line",
       "validation failed: text_not_one_line", std::pair{LogLevel::Warn, std::string("code=text_not_one_line")},
       {{"member", "phones.1.label"}}},
      {"not_found", AppError(vx::db::DbError::not_found()), "not_found", "not found",
       std::pair{LogLevel::Warn, std::string("code=not_found")}},
      {"forbidden", AppError(vx::db::DbError::forbidden("unknown table")), "forbidden", "forbidden: unknown table",
       std::pair{LogLevel::Warn, std::string("code=forbidden")}},
      // A carried code keeps its case in the reply; the log writes it in lower case.
      {"mixed case", AppError::code("Cloud_Down"), "Cloud_Down", "Cloud_Down",
       std::pair{LogLevel::Warn, std::string("code=cloud_down")}},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh log for each case keeps the line count below from including earlier cases.
    TestLog log;
    ASSERT_TRUE(log.open());
    const nlohmann::ordered_json reply = app_error_to_json(c.error, 1'700'000'000'000);
    nlohmann::ordered_json want = {{"code", c.code}, {"message", c.message}};
    for (const auto& [key, value] : c.more.items()) want[key] = value;
    // ordered_json keeps insertion order, so comparing the dumps checks the order of the members
    // as well as their values: code, message, then for the long name "member" before "limit". A
    // member too many fails here too.
    EXPECT_EQ(reply.dump(), want.dump());
    if (c.log_line) {
      EXPECT_TRUE(log.contains(c.log_line->first, "command", c.log_line->second));
      EXPECT_EQ(log.lines().size(), 1u);
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

// An internal failure may quote patient data or database details, so its text must appear neither
// in the reply nor in the log. Both get the code "internal" and the same reference instead.
TEST(AppErrorReply, InternalFailuresAnswerAReferenceAndKeepTheirTextInside) {
  const AppError internals[] = {
      AppError::internal("disk full while writing patient Mona Saleh"),
      AppError(vx::db::DbError(vx::db::SqliteError{vx::db::SqliteError::Kind::Failure, 1, 1,
                                                   std::string("no such table: secret_patients")})),
      AppError(vx::db::DbError::wrong_key()),
      AppError(vx::db::DbError::key_store("sealed key unreadable")),
  };
  // 1,700,000,000,000 ms gives references without a run of five digits, which
  // the log's redaction would blank out.
  for (const AppError& e : internals) {
    TestLog log;
    // The display text serves twice: it is the input the reference is computed from, and the
    // string that must not turn up in the log or the reply.
    const std::string text = app_error_display(e);
    const nlohmann::ordered_json reply = app_error_to_json(e, 1'700'000'000'000);
    EXPECT_EQ(reply["code"], "internal");
    const std::string reference = reply["message"];
    EXPECT_EQ(reference, app_error_reference(text, 1'700'000'000'000));
    std::string lower = reference;
    // The log writes the reference in lower case, the reply in upper case. The cast to unsigned
    // char is needed because std::tolower is undefined for negative values other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(log.contains(LogLevel::Error, "command", "code=internal ref=" + lower)) << reference;
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FALSE(any_line_contains(log, text));
    EXPECT_EQ(reply.dump().find(text), std::string::npos);
  }
}

// Text given through internal_logged does reach the log, after the reference, but still stays out
// of the reply. It therefore has to be fixed wording without data about a person.
TEST(AppErrorReply, AnInternalFailureInTheProgramsOwnWordsIsLoggedBesideItsReference) {
  TestLog log;
  const nlohmann::ordered_json reply =
      app_error_to_json(AppError::internal_logged("the document did not finish loading for printing"), 1'700'000'000'000);
  EXPECT_EQ(reply["code"], "internal");
  std::string lower = reply["message"];
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(log.contains(LogLevel::Error, "command",
                           "code=internal ref=" + lower + " the document did not finish loading for printing"));
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(reply.dump().find("printing"), std::string::npos);
}

// A failure that tells how far it got: its details follow code and message,
// cannot replace either, and never reach the log.
TEST(AppErrorReply, DetailsFollowTheCodeAndMessageAndStayOutOfTheLog) {
  struct Case {
    const char* name;
    AppError error;
    std::string reply;
  };
  // The "code" member collides on purpose: the expected reply keeps "unsupported_image" and drops
  // "other", while the two remaining details follow in their given order. The file name holds a
  // person's name, which makes a leak into the log easy to find.
  const nlohmann::ordered_json details = {{"imported", 2}, {"fileName", "Mona Saleh.bmp"}, {"code", "other"}};
  const Case cases[] = {
      {"a refusal", AppError(vx::db::DbError::validation("unsupported_image")).with_details(details),
       R"({"code":"unsupported_image","message":"validation failed: unsupported_image","imported":2,)"
       R"("fileName":"Mona Saleh.bmp"})"},
      {"not an object", AppError::code("file_unreadable").with_details(nlohmann::ordered_json::array({1})),
       R"({"code":"file_unreadable","message":"file_unreadable"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog log;
    ASSERT_TRUE(log.open());
    EXPECT_EQ(app_error_to_json(c.error, 1'700'000'000'000).dump(), c.reply);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_FALSE(any_line_contains(log, "Mona"));
  }
  // Internal failures take details as well. Their message is a computed reference, so the members
  // are checked singly instead of against a fixed reply text.
  TestLog log;
  const auto internal = app_error_to_json(AppError::internal("disk full").with_details(details), 1'700'000'000'000);
  EXPECT_EQ(internal["code"], "internal");
  EXPECT_EQ(internal["fileName"], "Mona Saleh.bmp");
  EXPECT_FALSE(any_line_contains(log, "Mona"));
}

// These values fix the algorithm itself. A change to the byte order, the width of the time or the
// number of bits kept would pass a mere format check but fail here.
TEST(AppErrorReference, IsSixUpperCaseHexDigitsOfFnv1aOverTextAndTime) {
  // Computed independently: FNV-1a 32 over the UTF-8 text and then the eight
  // little-endian bytes of the millisecond count, low 24 bits.
  EXPECT_EQ(app_error_reference("boom", 1'700'000'000'000), "191C9A");
  EXPECT_EQ(app_error_reference("", 0), "E17165");
  EXPECT_EQ(app_error_reference("database is locked", 1'734'250'000'123), "42CF52");
  // Leading zeros are kept.
  EXPECT_EQ(app_error_reference("x", 15), "00D988");
  // A clock before 1970 counts as 0.
  EXPECT_EQ(app_error_reference("", -5), "E17165");
}

// The same failure at another moment should get another reference, so that one reply leads to one
// log line.
TEST(AppErrorReference, DependsOnTheMillisecond) {
  std::set<std::string> seen;
  for (std::int64_t ms = 1'700'000'000'000; ms < 1'700'000'000'050; ++ms) {
    const std::string r = app_error_reference("same text", ms);
    EXPECT_EQ(r.size(), 6u);
    EXPECT_EQ(r.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    seen.insert(r);
  }
  // Six hex digits leave room for chance collisions, so of the 50 milliseconds tried 46 distinct
  // references are enough.
  EXPECT_GT(seen.size(), 45u);
  EXPECT_EQ(app_error_reference("same text", 42), app_error_reference("same text", 42));
}

}  // namespace
}  // namespace vx::app
