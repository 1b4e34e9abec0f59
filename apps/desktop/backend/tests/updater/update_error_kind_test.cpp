/*
 * Pins how the text of a failed check or install becomes a kind word and a log line.
 * classify_update_error looks for known words in a fixed order, and update_failure_line puts that
 * kind after a given prefix and adds the HTTP status and address when the text names them. The
 * cases are plain tables of input and expected output, so a change of word or order shows up as
 * one failing row.
 */
#include "updater/update_error_kind.hpp"

#include <gtest/gtest.h>

namespace vx::app {
namespace {

// Signature wins over network words, and a time-out wins over them too: "error sending request for
// url: operation timed out" is "timeout", not "network". Words match inside longer ones, so
// "disconnected" counts as "connect", but "time out" is no time-out.
TEST(UpdateErrorKind, FirstTestWordInOrderDecides) {
  const struct {
    const char* text;
    const char* kind;
  } cases[] = {
      {"", "other"},
      {"bad signature, could not connect", "signature"},
      {"error sending request for url: operation timed out", "timeout"},
      {"error sending request for url", "network"},
      {"DNS lookup failed", "network"},
      {"peer disconnected", "network"},
      {"failed to deserialize the answer", "manifest"},
      {"time out of range", "other"},
      {"invalid json at line 1", "manifest"},
      {"expected value at line 1 column 1", "other"},
      {"Request TIMEOUT", "timeout"},
      {"network error: connect (curl error 7)", "network"},
      {"network error: receive (curl error 28) timed out", "timeout"},
      {"manifest json: not an object", "manifest"},
      {"signature: the file does not verify", "signature"},
      // Full lower-casing: "İ" (U+0130) lowers to "i" and a combining dot,
      // which breaks the word; "SİGNATURE" therefore is not "signature".
      {"SIGNATURE", "signature"},
      {"S\xC4\xB0GNATURE", "other"},
      // A Cyrillic look-alike letter is no Latin one.
      {"\xD1\x81onnect", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_update_error(c.text), c.kind) << c.text;
}

TEST(UpdateErrorKind, LeavesTheGivenTextAlone) {
  const std::string text = "DNS Failure";
  EXPECT_EQ(classify_update_error(text), "network");
  EXPECT_EQ(text, "DNS Failure");
}

// The kind comes from the whole text, while the address ends at the next space, so a trailing
// "timed out" changes the first and not the second. Without a number after "status", neither
// status nor address is written.
TEST(UpdateErrorKind, TheLineNamesAnHttpAnswerAndItsAddress) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"network error: the server answered status 404 at https://updates.example/latest.json",
       "check failed kind=network status=404 address=https://updates.example/latest.json"},
      {"network error: the server answered status 503 at https://u.example/r/q.tar.zst timed out",
       "check failed kind=timeout status=503 address=https://u.example/r/q.tar.zst"},
      {"network error: the server answered status 502", "check failed kind=network status=502"},
      {"network error: connect (curl error 7: Could not connect to server)", "check failed kind=network"},
      {"network error: the server answered status at x", "check failed kind=network"},
      {"signature: the file does not verify", "check failed kind=signature"},
      {"", "check failed kind=other"},
  };
  for (const auto& c : cases) EXPECT_EQ(update_failure_line("check failed", c.text), c.line) << c.text;
  EXPECT_EQ(update_failure_line("install failed", "network error: the server answered status 410 at https://h/a"),
            "install failed kind=network status=410 address=https://h/a");
}

}  // namespace
}  // namespace vx::app
