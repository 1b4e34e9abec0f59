#pragma once
// SecretBytes owns key material (keys, seeds, their hex forms) and overwrites it
// with zeros when replaced or dropped, so no copy outlives its use.
// Not thread-safe: one owner at a time, like std::vector.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// A test may define this to see each buffer as it is released, after the
// wipe and before the memory goes back; the program leaves it undefined.
extern "C" void vx_secret_bytes_released(const std::uint8_t* data, std::size_t size) __attribute__((weak));

namespace vx::core {

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  SecretBytes(const SecretBytes& other);
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> span() const { return bytes_; }
  // The bytes read as text, for secrets kept in textual form (hex keys, PINs).
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

  // Wipes and empties.
  void clear();
  // Wipes and resizes to `size` zero bytes.
  void assign_zero(std::size_t size);
  // Constant-time equality of contents (sizes compared first, in the clear).
  bool equals(std::span<const std::uint8_t> other) const;

 private:
  std::vector<std::uint8_t> bytes_;
};

// Overwrites memory with zeros in a way the optimiser may not remove.
void secure_zero(void* data, std::size_t size);

}  // namespace vx::core
