/*
 * Turns the JSON error answer of a sign-in service into one of a few fixed account codes. A code
 * named in the answer is looked up in a table first; when there is none, or the table lacks it,
 * the lower-cased message is searched for two known phrases. If neither step matches the result is
 * "auth_error", so a caller gets a non-empty code even for an answer that is not an object.
 */
#include "vx/cloud/account_code.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vx::cloud {

namespace {

// Integers become their decimal text, 422 giving "422"; a fraction, boolean, null or container
// gives none.
std::optional<std::string> code_text(const nlohmann::json& member) {
  if (member.is_string()) return member.get<std::string>();
  if (member.is_number_unsigned()) {
    // Above the signed 64-bit range the service's code is not read.
    const auto u = member.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return std::to_string(u);
  }
  if (member.is_number_integer()) return std::to_string(member.get<std::int64_t>());
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kCodes = {{
    {"invalid_credentials", "bad_login"},
    {"user_already_exists", "account_exists"},
    {"email_exists", "account_exists"},
    {"weak_password", "weak_password"},
    {"email_not_confirmed", "email_not_confirmed"},
    {"over_email_send_rate_limit", "too_many_requests"},
    {"over_request_rate_limit", "too_many_requests"},
    {"validation_failed", "bad_email"},
    {"email_address_invalid", "bad_email"},
}};

}  // namespace

std::optional<std::string> service_code(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  // A present "error_code" decides, even when it yields no code.
  if (auto it = answer.find("error_code"); it != answer.end()) return code_text(*it);
  if (auto it = answer.find("code"); it != answer.end()) return code_text(*it);
  return std::nullopt;
}

// A "msg" that is present but not a text leaves the message empty, and "error_description" is then
// not tried.
std::string service_message(const nlohmann::json& answer) {
  std::string message;
  if (answer.is_object()) {
    if (auto it = answer.find("msg"); it != answer.end()) {
      if (it->is_string()) message = it->get<std::string>();
    } else if (auto d = answer.find("error_description"); d != answer.end() && d->is_string()) {
      message = d->get<std::string>();
    }
  }
  // Only ASCII letters change; account_code searches for lower-case phrases and would miss
  // "Invalid login" without this step.
  for (char& c : message) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return message;
}

// With {"code": 400, "msg": "Invalid login credentials"} the code "400" is not in the table, so
// the message decides and the result is "bad_login".
std::string account_code(const nlohmann::json& answer) {
  if (const auto code = service_code(answer)) {
    for (const auto& [service, ours] : kCodes) {
      if (*code == service) return std::string(ours);
    }
  }
  const std::string message = service_message(answer);
  if (message.find("invalid login") != std::string::npos) return "bad_login";
  if (message.find("already registered") != std::string::npos) return "account_exists";
  return "auth_error";
}

}  // namespace vx::cloud
