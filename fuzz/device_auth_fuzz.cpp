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
  // The input split into a path, an expiry and a signature.
  const std::size_t a = text.find('\n');
  const std::size_t b = a == std::string_view::npos ? a : text.find('\n', a + 1);
  if (b == std::string_view::npos) return 0;
  const std::uint8_t url_key[32] = {1};
  const std::string object = vx::cloud_wire::verified_object(url_key, "GET", text.substr(0, a), text.substr(a + 1, b - a - 1),
                                                             text.substr(b + 1), 0);
  if (!object.empty()) std::abort();  // a random signature never matches
  return 0;
}
