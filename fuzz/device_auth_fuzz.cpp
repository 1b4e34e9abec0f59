// Feeds arbitrary "x-vx-auth" values and storage addresses to the service's
// readers of them: they must never crash, a parsed header must hold the
// parts its rules promise, and no address the service did not sign may open
// an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vx/cloud_wire/device_auth.hpp"
#include "vx/cloud_wire/storage_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto auth = vx::cloud_wire::parse_device_auth(text)) {
    if (auth->device.empty() || auth->signature.size() != 64 || auth->nonce.size() != 22) std::abort();
    if (!text.starts_with("VX1 device=")) std::abort();
    const std::uint8_t key[32] = {};
    (void)vx::cloud_wire::device_signature_valid(*auth, "POST", "sync-pull", text, key);
  }
  // The input split into a path, a clinic, a device, an expiry and a signature.
  std::string_view parts[5];
  std::string_view rest = text;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return 0;
    parts[i] = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  parts[4] = rest;
  const std::uint8_t url_key[32] = {1};
  const auto object =
      vx::cloud_wire::verified_object(url_key, "GET", parts[0], {parts[1], parts[2], parts[3], parts[4]}, 0);
  if (object) std::abort();  // a random signature never matches
  return 0;
}
