/*
 * Parses an HTTP response into JSON plus a success flag for the 2xx range; a failing status is no
 * error here, only a body that is not JSON is. Two helpers serve the readers of such answers: one
 * gets a signed 64-bit integer out, the other overwrites the texts in a whole JSON tree.
 */
#include "vx/cloud/answer.hpp"

#include <limits>
#include <string_view>
#include <vector>

#include "vx/core/secret_bytes.hpp"

namespace vx::cloud {

CloudResult<CloudAnswer> parse_cloud_response(const vx::platform::HttpResponse& response) {
  CloudAnswer answer;
  answer.success = response.status >= 200 && response.status <= 299;
  // An empty body counts as an empty object, so later member lookups simply find nothing.
  if (response.body.empty()) {
    answer.value = nlohmann::json::object();
    return answer;
  }
  const std::string_view text(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  answer.value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (answer.value.is_discarded()) {
    return std::unexpected(
        CloudError::protocol("status " + std::to_string(response.status) + " with a body that is not JSON"));
  }
  return answer;
}

// The library also calls unsigned numbers integers, hence the double test; 9223372036854775808
// gives none instead of wrapping to a negative.
std::optional<std::int64_t> json_int64(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

// Only string values are overwritten, not object keys or numbers. The tree keeps its shape, so the
// pointers still pending stay valid.
void wipe_json(nlohmann::json& value) {
  // A loop, not recursion: an answer may nest as deep as its size allows.
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json* current = pending.back();
    pending.pop_back();
    if (current->is_string()) {
      auto& text = current->get_ref<std::string&>();
      vx::core::secure_zero(text.data(), text.size());
    } else if (current->is_structured()) {
      for (auto& element : *current) pending.push_back(&element);
    }
  }
}

}  // namespace vx::cloud
