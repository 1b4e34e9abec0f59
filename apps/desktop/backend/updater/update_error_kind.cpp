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

// The HTTP answer a failure text names ("... answered status <n> at
// <address>", the feed's form), as the log shows it: "status=<n>
// address=<address>"; empty when the text names no answer.
std::string update_error_answer(std::string_view text) {
  constexpr std::string_view kAnswered = "answered status ";
  constexpr std::string_view kAt = " at ";
  const std::size_t answered = text.find(kAnswered);
  if (answered == std::string_view::npos) return {};
  const std::string_view rest = text.substr(answered + kAnswered.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return {};
  std::string line = "status=" + std::string(rest.substr(0, digits));
  if (rest.substr(digits).starts_with(kAt)) {
    // The address runs to the end of the text or to the first space.
    const std::string_view address = rest.substr(digits + kAt.size());
    line += " address=" + std::string(address.substr(0, address.find(' ')));
  }
  return line;
}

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

std::string update_failure_line(std::string_view what, std::string_view text) {
  std::string line = std::string(what) + " kind=" + std::string(classify_update_error(text));
  if (std::string answer = update_error_answer(text); !answer.empty()) line += " " + answer;
  return line;
}

}  // namespace vx::app
