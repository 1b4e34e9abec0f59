// Feeds arbitrary bodies to the service's reading of function and account
// bodies: parsing under the size bound and the typed members every handler
// reads. None may throw or crash; a version vector read holds integers only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/cloud_wire/json_body.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json body = vx::cloud_wire::parse_json_body(text);
  for (const char* name : {"action", "email", "password", "refresh_token", "challenge_id", "code", "odk", "wrapped_odk",
                           "purpose", "org_id", "id", "key", "payload", "user_id"}) {
    (void)vx::cloud_wire::text_member(body, name);
  }
  for (const char* name : {"size", "cutoff_ms", "epoch", "ver"}) {
    if (auto n = vx::cloud_wire::int_member(body, name); n && !body.is_object()) std::abort();
  }
  for (const char* name : {"since", "vv"}) {
    if (!body.is_object() || !body.contains(name)) continue;
    if (auto vv = vx::cloud_wire::version_vector(body[name])) {
      for (const auto& [device, seq] : vv->items()) {
        (void)device;
        if (!seq.is_number_integer()) std::abort();
      }
    }
  }
  return 0;
}
