#pragma once
// Reading the service's answers: the body as JSON, integers as the signed
// 64-bit values the service's members carry, and the wiping of answers that
// held a token or a key. Pure functions; thread-safe.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "vx/cloud/error.hpp"
#include "vx/platform/http_message.hpp"

namespace vx::cloud {

struct CloudAnswer {
  bool success = false;  // 200 to 299
  nlohmann::json value;
};

// The answer's success flag and JSON value: an empty body reads as {}; any
// other body must be one JSON value with nothing but white space after it,
// else Protocol "status <status> with a body that is not JSON".
CloudResult<CloudAnswer> parse_cloud_response(const vx::platform::HttpResponse& response);

// The value when it is an integer in the signed 64-bit range; none for a
// fraction, a larger integer or anything else.
std::optional<std::int64_t> json_int64(const nlohmann::json& value);

// Overwrites every text value inside `value` with zeros, so no copy of a
// token or key outlives the answer. Member names are left: they are not secret.
void wipe_json(nlohmann::json& value);

}  // namespace vx::cloud
