#pragma once
// The zone files of the time-zone database that the build copies into the
// program, looked up by IANA name. The table is generated at build time from
// the build machine's tzdata; it is immutable, so lookups are thread-safe.

#include <span>
#include <string_view>

namespace vx::core::detail {

struct EmbeddedZone {
  std::string_view name;       // IANA name, e.g. "Africa/Cairo"
  const unsigned char* begin;  // the zone's TZif file, as tzdata ships it
  const unsigned char* end;
};

// Every carried zone (defined by the generated source).
std::span<const EmbeddedZone> embedded_zones();

// The carried zone of that name, or null.
const EmbeddedZone* find_embedded_zone(std::string_view name);

}  // namespace vx::core::detail
