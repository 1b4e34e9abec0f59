#include "updater/update_error_kind.hpp"

#include <gtest/gtest.h>

namespace vx::app {
namespace {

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

}  // namespace
}  // namespace vx::app
