#include "updater/update_error_kind.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

namespace vx::app {

namespace {

struct TestWord {
  std::string_view word;
  std::string_view kind;
};

// A time-out wins over the network words that surround it in a transport
// failure, and a signature failure over everything.
constexpr TestWord kTests[] = {
    {"signature", "signature"}, {"timed out", "timeout"}, {"timeout", "timeout"},
    {"dns", "network"},         {"connect", "network"},   {"network", "network"},
    {"error sending request", "network"}, {"json", "manifest"}, {"deserial", "manifest"},
};

}  // namespace

std::string_view classify_update_error(std::string_view text) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  for (const TestWord& t : kTests) {
    if (lower.find(t.word) != std::string::npos) return t.kind;
  }
  return "other";
}

}  // namespace vx::app
