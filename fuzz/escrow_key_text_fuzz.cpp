// Feeds arbitrary key texts to the reader of the escrow form: it must never
// crash, it refuses only with backup_wrong_code, what it accepts is always a
// 32-byte key, and a key written in the form always reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vx/core/ids.hpp"
#include "vx/db/backup/restore_inspection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = vx::db::read_escrow_key_text(text);
  if (key) {
    if (key->size() != 32 || !vx::db::is_escrow_key_text(text)) std::abort();
  } else if (key.error().text() != "backup_wrong_code") {
    std::abort();
  }
  if (size >= 32) {
    const std::span<const std::uint8_t> odk(data, 32);
    const std::string written = std::string(vx::db::ESCROW_CODE_PREFIX) +
                                vx::core::base64_encode_with_alphabet(odk, vx::core::Base64Alphabet::Standard, true);
    auto back = vx::db::read_escrow_key_text(written);
    if (!back || !back->equals(odk)) std::abort();
  }
  return 0;
}
