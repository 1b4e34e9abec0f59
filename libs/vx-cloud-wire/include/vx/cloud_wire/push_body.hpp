#pragma once
// The reading of a batch push: a 4-byte big-endian length, that
// many bytes of meta JSON holding six typed keys, then the opaque batch
// bytes. Header-only so the fuzz target reads exactly what the service and
// the stand-in do.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx::cloud_wire {

inline constexpr std::size_t kMaxPushMetaBytes = 64 * 1024;

struct PushMeta {
  std::string id;
  std::string origin;
  std::int64_t from_seq = 0;
  std::int64_t to_seq = 0;
  std::int64_t created_at = 0;
  std::int64_t max_hlc_ms = 0;
};

struct PushBody {
  PushMeta meta;
  std::string_view bytes;  // a view into the request's body
};

// The push, or the name of the field that broke a rule ("meta" for the frame
// and the JSON itself).
struct PushRead {
  std::optional<PushBody> body;
  std::string field;
};

inline std::optional<std::int64_t> push_int(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

inline PushRead read_push_body(std::string_view body) {
  PushRead out;
  if (body.size() < 4) {
    out.field = "meta";
    return out;
  }
  const std::uint32_t length = static_cast<std::uint32_t>(static_cast<unsigned char>(body[0])) << 24 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(body[1])) << 16 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(body[2])) << 8 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(body[3]));
  if (length > kMaxPushMetaBytes || length > body.size() - 4) {
    out.field = "meta";
    return out;
  }
  const nlohmann::json meta = nlohmann::json::parse(body.substr(4, length), nullptr, /*allow_exceptions=*/false);
  if (!meta.is_object()) {
    out.field = "meta";
    return out;
  }
  PushBody push;
  for (const char* name : {"id", "origin"}) {
    auto it = meta.find(name);
    if (it == meta.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
      out.field = name;
      return out;
    }
  }
  push.meta.id = meta["id"].get<std::string>();
  push.meta.origin = meta["origin"].get<std::string>();
  const std::pair<const char*, std::int64_t*> numbers[] = {{"created_at", &push.meta.created_at},
                                                          {"from_seq", &push.meta.from_seq},
                                                          {"max_hlc_ms", &push.meta.max_hlc_ms},
                                                          {"to_seq", &push.meta.to_seq}};
  for (const auto& [name, target] : numbers) {
    auto it = meta.find(name);
    std::optional<std::int64_t> n = it == meta.end() ? std::nullopt : push_int(*it);
    if (!n) {
      out.field = name;
      return out;
    }
    *target = *n;
  }
  if (push.meta.to_seq < push.meta.from_seq) {
    out.field = "to_seq";
    return out;
  }
  push.bytes = body.substr(4 + length);
  out.body = std::move(push);
  return out;
}

}  // namespace vx::cloud_wire
