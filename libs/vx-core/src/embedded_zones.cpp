#include "embedded_zones.hpp"

#include <cctz/zone_info_source.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace vx::core::detail {

const EmbeddedZone* find_embedded_zone(std::string_view name) {
  for (const EmbeddedZone& zone : embedded_zones()) {
    if (zone.name == name) return &zone;
  }
  return nullptr;
}

}  // namespace vx::core::detail

namespace {

// Serves one carried zone file to cctz's TZif reader, like a read-only file.
class EmbeddedZoneSource final : public cctz::ZoneInfoSource {
 public:
  EmbeddedZoneSource(const unsigned char* begin, const unsigned char* end)
      : pos_(begin), end_(end) {}

  std::size_t Read(void* ptr, std::size_t size) override {
    size = std::min(size, remaining());
    if (size != 0) std::memcpy(ptr, pos_, size);
    pos_ += size;
    return size;
  }

  int Skip(std::size_t offset) override {
    if (offset > remaining()) {
      pos_ = end_;
      return -1;
    }
    pos_ += offset;
    return 0;
  }

 private:
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }

  const unsigned char* pos_;
  const unsigned char* end_;
};

// Answers only from the carried zones and never calls the fallback, which would
// read the computer's own zone files: clinic dates must not change with them.
std::unique_ptr<cctz::ZoneInfoSource> carried_zone_factory(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>&) {
  const vx::core::detail::EmbeddedZone* zone = vx::core::detail::find_embedded_zone(name);
  if (zone == nullptr) return nullptr;
  return std::make_unique<EmbeddedZoneSource>(zone->begin, zone->end);
}

}  // namespace

namespace cctz_extension {
// Replaces cctz's weak default: every zone cctz loads in this program comes from here.
ZoneInfoSourceFactory zone_info_source_factory = carried_zone_factory;
}  // namespace cctz_extension
