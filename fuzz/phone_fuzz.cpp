// Feeds arbitrary bytes to the phone normaliser: it must never crash, and
// what it accepts must be a canonical E.164 number that normalises to itself
// and that a click-to-chat link accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/core/phone.hpp"
#include "vx/core/templates.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto number = vx::core::normalize_phone(text);
  if (!number) return 0;

  const std::string& e164 = number->e164;
  if (e164.size() < 9 || e164.size() > 16 || e164[0] != '+' || e164[1] == '0') std::abort();
  for (std::size_t i = 1; i < e164.size(); ++i) {
    if (e164[i] < '0' || e164[i] > '9') std::abort();
  }
  const bool egyptian = number->kind != vx::core::PhoneKind::International;
  if (egyptian != (e164.rfind("+20", 0) == 0)) std::abort();
  if (egyptian ? number->national != "0" + e164.substr(3) : number->national != e164) std::abort();
  if (vx::core::normalize_phone(e164) != number) std::abort();
  if (vx::core::normalize_phone(number->national) != number) std::abort();
  if (!vx::core::chat_link(e164, "x")) std::abort();
  return 0;
}
