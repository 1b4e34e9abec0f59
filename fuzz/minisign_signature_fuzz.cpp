// Feeds arbitrary texts to the minisign signature readers and verifies what
// they accept against a fixed key: nothing may crash, and no text verifies a
// file it was not made for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/core/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const vx::core::MinisignPublicKey key = [] {
    vx::core::MinisignPublicKey k;
    for (std::size_t i = 0; i < k.key.size(); ++i) k.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return k;
  }();
  for (auto sig : {vx::core::read_minisign_signature(text), vx::core::decode_minisign_signature(text)}) {
    if (!sig) continue;
    const std::uint8_t file[] = {1, 2, 3};
    if (vx::core::verify_minisign_file(key, *sig, file)) std::abort();
  }
  return 0;
}
