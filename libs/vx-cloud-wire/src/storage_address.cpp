/*
 * Makes and checks expiring storage addresses without keeping any record of them. storage_address
 * and verified_object both compute the signature through mac_hex, so the two must feed it
 * identical text: the same field order, the same decimal expiry and the same percent-encoding.
 */
#include "vx/cloud_wire/storage_address.hpp"

#include <sodium.h>

#include <cstdlib>

#include "vx/cloud_wire/device_auth.hpp"
#include "vx/core/hex.hpp"

namespace vx::cloud_wire {

namespace {

std::string mac_hex(std::span<const std::uint8_t> key, std::string_view method, std::string_view object,
                    std::string_view expires, std::string_view clinic, std::string_view device) {
  std::string text;
  text.append(method).append("\n").append(object).append("\n").append(expires);
  text.append("\n").append(clinic).append("\n").append(device);
  std::uint8_t mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return vx::core::to_hex(mac);
}

}  // namespace

// The line breaks keep neighbouring fields apart, so "ab" with "c" and "a" with "bc" hash
// differently.
std::string object_name(std::string_view org_id, std::string_view kind, std::string_view id) {
  std::string text;
  text.append(org_id).append("\n").append(kind).append("\n").append(id);
  return std::string(kind) + "-" + sha256_hex(text);
}

std::string storage_address(std::span<const std::uint8_t> key, std::string_view origin, std::string_view method,
                            std::string_view object, const StorageHolder& holder, std::int64_t now_ms) {
  const std::string expires = std::to_string(now_ms + kAddressLifeMs);
  // Encoded once and used in both the address and its signature, so the two cannot differ.
  const std::string clinic = vx::core::percent_encode(holder.clinic), device = vx::core::percent_encode(holder.device);
  return std::string(origin) + std::string(kStoragePrefix) + std::string(object) + "?clinic=" + clinic +
         "&device=" + device + "&expires=" + expires + "&sig=" + mac_hex(key, method, object, expires, clinic, device);
}

std::optional<SignedObject> verified_object(std::span<const std::uint8_t> key, std::string_view method,
                                            std::string_view path, const StorageQuery& query, std::int64_t now_ms) {
  if (!path.starts_with(kStoragePrefix)) return std::nullopt;
  const std::string_view object = path.substr(kStoragePrefix.size());
  // Leaves no slash, dot or line break in the name, so it is a single path segment and one line of
  // the signed text.
  const bool plain =
      !object.empty() && object.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
  if (!plain) return std::nullopt;
  // The query arrives decoded, so its holder is encoded again to match what was signed.
  const std::string expected =
      mac_hex(key, method, object, query.expires, vx::core::percent_encode(query.clinic), vx::core::percent_encode(query.device));
  // The sizes are compared first because sodium_memcmp reads the full expected length from both
  // sides; it takes the same time wherever they differ.
  if (query.signature.size() != expected.size() ||
      sodium_memcmp(query.signature.data(), expected.data(), expected.size()) != 0) {
    return std::nullopt;
  }
  const std::string_view expires = query.expires;
  // At most 18 digits fit a signed 64-bit number, so the conversion below cannot overflow.
  if (expires.empty() || expires.size() > 18 || expires.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // The last millisecond still counts: an address made at 1000000 expires at 1900000, passes then
  // and is refused at 1900001. The copy gives strtoll the terminating zero a view lacks.
  if (now_ms > std::strtoll(std::string(expires).c_str(), nullptr, 10)) return std::nullopt;
  return SignedObject{std::string(object), StorageHolder{std::string(query.clinic), std::string(query.device)}};
}

}  // namespace vx::cloud_wire
