/*
 * Pins down redact_log_text and is_uuid_at by example. The table tests print the input of a
 * failing row and carry on, so one run shows each mismatch. In the expected texts # stands for a
 * run of digits, <email> for an address and ? for a character outside ASCII. The tests share no
 * state.
 */
#include "vx/diag/redact.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx::diag {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(RedactLogText, WorkedExamples) {
  const std::string arabic_word = "\xD9\x85\xD9\x86\xD9\x89\xD8\xB9";  // four Arabic letters
  // Without its closing Z a timestamp is not kept whole: the date becomes #, T10:15: stays because
  // colons do not join digits, and 30.123 becomes #. A number just before a timestamp has the same
  // effect, since 12345, the space and the date merge into one #.
  const Case cases[] = {
      {"order 123456 paid", "order # paid"},
      {"tel +20 100 123 4567", "tel +#"},
      {"user42 saw 1234 items", "user42 saw 1234 items"},
      {"amount 1,250.50 EGP", "amount # EGP"},
      {"1,000 and 12,345", "1,000 and #"},
      {"12345. and -12345", "#. and -#"},
      {"date 2024-03-05", "date #"},
      {"at 10:15:30", "at 10:15:30"},
      {"at 2024-03-05T10:15:30.123Z ok", "at 2024-03-05T10:15:30.123Z ok"},
      {"2024-03-05T10:15:30.123", "#T10:15:#"},
      {"x 12345 2024-03-05T10:15:30.123Z", "x #T10:15:#Z"},
      {"os=Windows 10.0.26100.4061", "os=Windows 10.0.26100.4061"},
      {"ver 10.0.26100 and 1.10.12", "ver # and #"},
      {"10.0.0.1 and 192.168.1.20", "10.0.0.1 and #"},
      {"3.14159", "#"},
      {"id 0190a5b2-1c3d-7e4f-8a9b-0c1d2e3f4a5b done", "id 0190a5b2-1c3d-7e4f-8a9b-0c1d2e3f4a5b done"},
      {"id 0190A5B2-1C3D-7E4F-8A9B-0C1D2E3F4A5B done", "id 0190A5B2-1C3D-7E4F-8A9B-0C1D2E3F4A5B done"},
      {"crash-1700000000000.txt", "crash-#.txt"},
      {arabic_word + " 1", "???? 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_log_text(c.input), c.expected) << c.input;
}

TEST(RedactLogText, ErrorReferencesStayFindable) {
  // A value after ref= survives at six hex digits; five or seven digits are redacted, and so is a
  // number after xref without the equals sign.
  const Case cases[] = {
      {"code=internal ref=491447", "code=internal ref=491447"},
      {"code=internal ref=49144e", "code=internal ref=49144e"},
      {"ref=4914470 longer", "ref=# longer"},
      {"ref=12345", "ref=#"},
      {"xref 491447", "xref #"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_log_text(c.input), c.expected) << c.input;
}

TEST(RedactLogText, EmailAddresses) {
  // The mark replaces the whole word up to the spaces, so brackets and a comma around an address
  // go with it.
  const Case cases[] = {
      {"mail mona@example.com sent", "mail <email> sent"},
      {"to (mona@example.com), ok", "to <email> ok"},
      {"handle mona@example stays", "handle mona@example stays"},
      {"@example.com stays", "@example.com stays"},
      {"two  spaces a@b.c  kept", "two  spaces <email>  kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_log_text(c.input), c.expected) << c.input;
}

TEST(RedactLogText, UuidShapeInsideLongerHexRun) {
  // One more hex digit on either side ends the UUID exemption. This first input still survives
  // because letters split its digits into short runs; the all-digit ones below collapse to #.
  EXPECT_EQ(redact_log_text("0190a5b2-1c3d-7e4f-8a9b-0c1d2e3f4a5bc"), "0190a5b2-1c3d-7e4f-8a9b-0c1d2e3f4a5bc");
  EXPECT_EQ(redact_log_text("12345678-1234-1234-1234-123456789012a"), "#a");
  EXPECT_EQ(redact_log_text("12345678-1234-1234-1234-123456789012"), "12345678-1234-1234-1234-123456789012");
  EXPECT_EQ(redact_log_text("f12345678-1234-1234-1234-123456789012"), "f#");
}

TEST(RedactLogText, LengthBound) {
  // The dots come on top of the 400 characters kept, so a shortened result is 403 long.
  EXPECT_EQ(redact_log_text(std::string(401, 'a')), std::string(400, 'a') + "...");
  EXPECT_EQ(redact_log_text(std::string(400, 'a')), std::string(400, 'a'));
  EXPECT_EQ(redact_log_text(""), "");
  EXPECT_EQ(redact_log_text("a\tb\nc"), "a\tb\nc");
}

TEST(RedactLogText, NonAsciiAndMalformedBytesBecomeOneMarkEach) {
  EXPECT_EQ(redact_log_text("caf\xC3\xA9"), "caf?");                 // one two-byte character
  EXPECT_EQ(redact_log_text("\xF0\x9F\x98\x80!"), "?!");             // one four-byte character
  EXPECT_EQ(redact_log_text("a\xFF\xC3"), "a??");                    // stray and truncated bytes
  EXPECT_EQ(redact_log_text("\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5"), "?????");  // Arabic-Indic digits are no digits here
}

TEST(IsUuidAt, Positions) {
  const std::string id = "0190a5b2-1c3d-7e4f-8a9b-0c1d2e3f4a5b";
  EXPECT_TRUE(is_uuid_at(id, 0));
  EXPECT_TRUE(is_uuid_at("x " + id, 2));
  // The hex digit before the position makes the match part of a longer run.
  EXPECT_FALSE(is_uuid_at("a" + id, 1));
  EXPECT_FALSE(is_uuid_at(id.substr(0, 35), 0));
  // A position past the end is answered with false.
  EXPECT_FALSE(is_uuid_at(id, 40));
  std::string bad = id;
  bad[8] = '_';
  EXPECT_FALSE(is_uuid_at(bad, 0));
}

}  // namespace
}  // namespace vx::diag
