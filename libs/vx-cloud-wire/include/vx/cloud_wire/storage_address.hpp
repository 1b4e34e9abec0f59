#pragma once
// The pre-signed storage addresses the relay hands out:
// "<origin>/__storage/<object>?expires=<ms>&sig=<hex>", the signature an
// HMAC-SHA-256 under the service's key over "<method>\n<object>\n<expires>".
// An object name is a digest of the organisation, the kind and the id, so no
// id a device sends can name an object of its own choosing.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vx::cloud_wire {

inline constexpr std::int64_t kAddressLifeMs = 15 * 60 * 1000;
inline constexpr std::string_view kStoragePrefix = "/__storage/";

// "<kind>-<sha256 hex of org, kind and id>".
std::string object_name(std::string_view org_id, std::string_view kind, std::string_view id);

// The address of `object` for `method`, valid for kAddressLifeMs from `now_ms`.
std::string storage_address(std::span<const std::uint8_t> key, std::string_view origin, std::string_view method,
                            std::string_view object, std::int64_t now_ms);

// The object a storage path names when the signature is the key's for this
// method and the address has not expired; empty otherwise.
std::string verified_object(std::span<const std::uint8_t> key, std::string_view method, std::string_view path,
                            std::string_view expires, std::string_view signature, std::int64_t now_ms);

}  // namespace vx::cloud_wire
