// Feeds arbitrary JSON answers to the reader of key-escrow releases: it must
// never crash, and a release it accepts always holds a 32-byte key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vx/cloud/escrow_release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = nlohmann::json::parse(data, data + size, nullptr, false);
  if (answer.is_discarded()) return 0;
  auto release = vx::cloud::read_escrow_release(answer);
  if (!release) {
    if (release.error().message != "no key in the answer") std::abort();
    return 0;
  }
  if (release->odk.size() != 32) std::abort();
  return 0;
}
