// The mapping reader on raw request text: it never fails but with a reason,
// and an accepted record written and read back is the same record and text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/dataio/mapping_input.hpp"
#include "commands/dataio/migrate_json.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/dataio/mapping.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto repeats = vx::core::repeated_members(text);
  const auto mapping = vx::app::mapping_from_json(value, repeats);
  if (!mapping) {
    if (mapping.error().empty()) std::abort();
    return 0;
  }
  const auto written = vx::app::mapping_to_json(*mapping);
  const auto back = vx::app::mapping_from_json(written);
  if (!back || *back != *mapping) std::abort();
  if (vx::app::mapping_to_json(*back).dump() != written.dump()) std::abort();
  return 0;
}
