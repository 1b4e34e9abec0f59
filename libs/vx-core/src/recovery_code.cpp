#include "vx/core/recovery_code.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "vx/core/secret_bytes.hpp"

namespace vx::core {

std::expected<std::string, CryptoError> new_recovery_code() {
  if (sodium_init() < 0) return std::unexpected(CryptoError::Rng);
  std::array<std::uint8_t, RECOVERY_CODE_CHARS> random{};
  randombytes_buf(random.data(), random.size());
  std::string code;
  code.reserve(RECOVERY_CODE_GROUPED_CHARS);
  for (std::size_t i = 0; i < random.size(); ++i) {
    if (i != 0 && i % 4 == 0) code.push_back('-');
    // 256 is a multiple of 32, so the low five bits are uniform.
    code.push_back(RECOVERY_CODE_ALPHABET[random[i] & 31]);
  }
  secure_zero(random.data(), random.size());
  return code;
}

std::string normalize_recovery_code(std::string_view typed) {
  // Byte-wise is the same as per scalar value: UTF-8 never uses ASCII bytes
  // inside a multi-byte sequence, and only ASCII characters are changed here.
  std::string out;
  out.reserve(typed.size());
  for (const char ch : typed) {
    if (ch == '\t' || ch == ' ' || ch == '-') continue;
    char c = ch;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    out.push_back(c);
  }
  return out;
}

}  // namespace vx::core
