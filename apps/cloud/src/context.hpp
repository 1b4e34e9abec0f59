#pragma once
// What a handler works with: the request, its transaction, the time, the
// configuration and the notices it leaves to send after the commit; and the small helpers every handler shares
// to read JSON bodies and write answers.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "call.hpp"
#include "config.hpp"
#include "pg.hpp"
#include "vx/cloud_wire/json_body.hpp"

namespace vx::cloudsvc {

using json = nlohmann::json;

// A notice waits for its request's transaction to commit.
struct PendingNotice {
  std::string to, subject, text;
};

struct Ctx {
  const Call& call;
  PgTransaction& tx;
  std::int64_t now_ms;
  const Config& config;
  std::vector<PendingNotice>& outbox;
};

// A handler's result: an answer, or a database failure (answered "internal").
using Handled = std::expected<Answer, PgError>;

inline std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

inline Answer answer(int status, const json& body) { return Answer{status, dump(body), "application/json"}; }
inline Answer refusal(int status, const char* code) { return answer(status, json{{"error", code}}); }
inline Answer bad_request(const char* field) { return answer(400, json{{"error", "bad_request"}, {"field", field}}); }
// A refusal with its message: the service's "error" (what the function
// client reads) and the account client's "code", "error_code" and "msg"
// beside it. The account routes refuse in this form, and so does every route
// for a request refused before a handler read it, so one reader serves both
// clients (and a proxy in front answers its own refusals the same way).
inline Answer auth_refusal(int status, const char* code, const char* message) {
  return answer(status, json{{"error", code}, {"code", status}, {"error_code", code}, {"msg", message}});
}
inline constexpr const char* kTooLargeMessage = "The request's body is over its bound";
inline Answer too_large() { return auth_refusal(413, "too_large", kTooLargeMessage); }

inline std::optional<std::string> text_of(const json& body, const char* name) {
  return vx::cloud_wire::text_member(body, name);
}
inline std::string text_or_empty(const json& body, const char* name) { return text_of(body, name).value_or(""); }
inline std::optional<std::int64_t> int_of(const json& body, const char* name) {
  return vx::cloud_wire::int_member(body, name);
}
inline json parse_body(const std::string& text) { return vx::cloud_wire::parse_json_body(text); }

}  // namespace vx::cloudsvc
