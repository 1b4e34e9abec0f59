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

namespace {

// The Western digit of an Eastern Arabic (U+0660..U+0669, UTF-8 D9 A0..A9) or
// Persian (U+06F0..U+06F9, UTF-8 DB B0..B9) digit starting at `at`, else 0.
char western_digit_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  const auto next = static_cast<unsigned char>(text[at + 1]);
  if (lead == 0xD9 && next >= 0xA0 && next <= 0xA9) return static_cast<char>('0' + (next - 0xA0));
  if (lead == 0xDB && next >= 0xB0 && next <= 0xB9) return static_cast<char>('0' + (next - 0xB0));
  return 0;
}

}  // namespace

std::string normalize_recovery_code(std::string_view typed) {
  // Byte-wise is the same as per scalar value: UTF-8 never uses ASCII bytes
  // inside a multi-byte sequence. The only multi-byte sequences read are the
  // Arabic-script digits, which an Arabic or Persian keyboard types.
  std::string out;
  out.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (const char digit = western_digit_at(typed, i); digit != 0) {
      out.push_back(digit);
      ++i;
      continue;
    }
    const char ch = typed[i];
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
