// The fuzz builds carry no time-zone files of their own (the build folder
// generates them): the zones come from the system's database alone.
#include "embedded_zones.hpp"

namespace vx::core::detail {

std::span<const EmbeddedZone> embedded_zones() { return {}; }

}  // namespace vx::core::detail
