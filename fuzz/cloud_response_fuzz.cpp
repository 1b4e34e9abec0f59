// Feeds arbitrary statuses and bodies to the reading of cloud answers: it
// must never crash, an empty body must read as {}, the success flag must
// follow the status, and a refused body must name its status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vx/cloud/answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  vx::platform::HttpResponse response(status, std::vector<std::uint8_t>(data + 2, data + size));
  auto answer = vx::cloud::parse_cloud_response(response);
  if (!answer) {
    if (answer.error().kind != vx::cloud::CloudError::Kind::Protocol) std::abort();
    if (answer.error().message != "status " + std::to_string(status) + " with a body that is not JSON") std::abort();
    if (response.body.empty()) std::abort();
    return 0;
  }
  if (answer->success != (status >= 200 && status <= 299)) std::abort();
  if (response.body.empty() && answer->value != nlohmann::json::object()) std::abort();
  if (answer->value.is_object() && answer->value.contains("server_ms")) {
    (void)vx::cloud::json_int64(answer->value["server_ms"]);
  }
  (void)answer->value.dump();
  vx::cloud::wipe_json(answer->value);
  return 0;
}
