#pragma once
// The program's account code for a refused account request, from the
// service's code ("error_code", else "code") and message ("msg", else
// "error_description"). Pure functions; thread-safe.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vx::cloud {

// The service's code of a refusal: "error_code" when present, else "code";
// a text as it is, an integer as decimal text, anything else none.
std::optional<std::string> service_code(const nlohmann::json& answer);

// The service's message, lower-cased: "msg" when present (empty unless a
// text), else "error_description" when a text, else empty.
std::string service_message(const nlohmann::json& answer);

// One of "bad_login", "account_exists", "weak_password",
// "email_not_confirmed", "too_many_requests", "bad_email" and "auth_error".
std::string account_code(const nlohmann::json& answer);

}  // namespace vx::cloud
