// Reads the fuzzer's text as the stored lists of held-back batches and of
// this device's own lead. Never a crash; whatever reads back is written and
// read again to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vx/sync/quarantine.hpp"
#include "vx/sync/quarantine_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto list = vx::sync::parse_batch_quarantine(text);
  if (!list.empty()) {
    const auto again = vx::sync::parse_batch_quarantine(vx::sync::batch_quarantine_text(list));
    // Ids that are not UTF-8 are written with replacements; the numbers stay.
    if (again.size() != list.size()) std::abort();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (again[i].from_seq != list[i].from_seq || again[i].to_seq != list[i].to_seq ||
          again[i].ahead_ms != list[i].ahead_ms || again[i].first_seen != list[i].first_seen)
        std::abort();
    }
  }
  if (const auto own = vx::sync::parse_own_quarantine(text)) {
    if (vx::sync::parse_own_quarantine(vx::sync::own_quarantine_text(*own)) != own) std::abort();
  }
  return 0;
}
