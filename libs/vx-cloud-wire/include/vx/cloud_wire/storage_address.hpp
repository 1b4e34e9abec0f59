#pragma once
// The pre-signed storage addresses the relay hands out:
// "<origin>/__storage/<object>?clinic=<c>&device=<d>&expires=<ms>&sig=<hex>",
// the signature an HMAC-SHA-256 under the service's key over
// "<method>\n<object>\n<expires>\n<c>\n<d>", where <c> and <d> are the
// clinic and the computer the address was handed to, percent-encoded as
// they stand in the address (so no "\n" is in them). An upload to it is
// counted against them as their own calls are. An object name is a digest
// of the organisation, the kind and the id, so no id a device sends can
// name an object of its own choosing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx::cloud_wire {

inline constexpr std::int64_t kAddressLifeMs = 15 * 60 * 1000;
inline constexpr std::string_view kStoragePrefix = "/__storage/";

// Whom an address was handed to: the clinic and the computer whose signed
// call asked for it.
struct StorageHolder {
  std::string clinic;
  std::string device;
};

// The query values of a storage address, as the server decoded them.
struct StorageQuery {
  std::string_view clinic, device, expires, signature;
};

struct SignedObject {
  std::string object;
  StorageHolder holder;
};

// "<kind>-<sha256 hex of org, kind and id>".
std::string object_name(std::string_view org_id, std::string_view kind, std::string_view id);

// The address of `object` for `method`, handed to `holder`, valid for
// kAddressLifeMs from `now_ms`.
std::string storage_address(std::span<const std::uint8_t> key, std::string_view origin, std::string_view method,
                            std::string_view object, const StorageHolder& holder, std::int64_t now_ms);

// The object a storage path names, and whom its address was handed to,
// when the signature is the key's for this method and holder and the
// address has not expired; nothing otherwise.
std::optional<SignedObject> verified_object(std::span<const std::uint8_t> key, std::string_view method,
                                            std::string_view path, const StorageQuery& query, std::int64_t now_ms);

}  // namespace vx::cloud_wire
