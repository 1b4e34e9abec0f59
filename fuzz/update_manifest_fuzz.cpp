// Feeds arbitrary texts to the update feed's manifest reader: it must never
// crash, and whatever it accepts must keep the manifest's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/core/semantic_version.hpp"
#include "vx/platform/update_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = vx::platform::read_update_manifest(text, "linux-x86_64");
  if (!manifest) {
    if (!manifest.error().starts_with("manifest json: ")) std::abort();
    return 0;
  }
  if (!vx::core::parse_semantic_version(manifest->version)) std::abort();
  if (manifest->version.find('/') != std::string::npos) std::abort();
  if (manifest->entry.size < 1 || manifest->entry.size > vx::platform::kMaxReleaseBytes) std::abort();
  if (!manifest->entry.url.starts_with("https://")) std::abort();
  return 0;
}
