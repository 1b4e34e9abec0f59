#include "vx/cloud_wire/storage_address.hpp"

#include <sodium.h>

#include <cstdlib>

#include "vx/cloud_wire/device_auth.hpp"
#include "vx/core/hex.hpp"

namespace vx::cloud_wire {

namespace {

std::string mac_hex(std::span<const std::uint8_t> key, std::string_view method, std::string_view object,
                    std::string_view expires) {
  std::string text;
  text.append(method).append("\n").append(object).append("\n").append(expires);
  std::uint8_t mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return vx::core::to_hex(mac);
}

}  // namespace

std::string object_name(std::string_view org_id, std::string_view kind, std::string_view id) {
  std::string text;
  text.append(org_id).append("\n").append(kind).append("\n").append(id);
  return std::string(kind) + "-" + sha256_hex(text);
}

std::string storage_address(std::span<const std::uint8_t> key, std::string_view origin, std::string_view method,
                            std::string_view object, std::int64_t now_ms) {
  const std::string expires = std::to_string(now_ms + kAddressLifeMs);
  return std::string(origin) + std::string(kStoragePrefix) + std::string(object) + "?expires=" + expires +
         "&sig=" + mac_hex(key, method, object, expires);
}

std::string verified_object(std::span<const std::uint8_t> key, std::string_view method, std::string_view path,
                            std::string_view expires, std::string_view signature, std::int64_t now_ms) {
  if (!path.starts_with(kStoragePrefix)) return {};
  const std::string_view object = path.substr(kStoragePrefix.size());
  const bool plain =
      !object.empty() && object.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string_view::npos;
  if (!plain) return {};
  const std::string expected = mac_hex(key, method, object, expires);
  if (signature.size() != expected.size() || sodium_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    return {};
  }
  if (expires.empty() || expires.size() > 18 || expires.find_first_not_of("0123456789") != std::string_view::npos) {
    return {};
  }
  if (now_ms > std::strtoll(std::string(expires).c_str(), nullptr, 10)) return {};
  return std::string(object);
}

}  // namespace vx::cloud_wire
