#pragma once
// The stored forms of the device-local clock-ahead records: the batches of
// other devices held back ("sync.quarantine") and this device's own lead
// ("sync.own_quarantine"). A text that does not read exactly is taken as
// nothing, never an error. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::sync {

inline constexpr const char* kBatchQuarantineKey = "sync.quarantine";
inline constexpr const char* kOwnQuarantineKey = "sync.own_quarantine";

// One held batch; stored with the keys batchId, origin, fromSeq, toSeq,
// aheadMs, firstSeen in this order.
struct QuarantinedBatch {
  std::string batch_id;
  std::string origin;
  std::int64_t from_seq = 0;
  std::int64_t to_seq = 0;
  std::int64_t ahead_ms = 0;    // lead of the latest refusal (or of the origin's first held batch)
  std::int64_t first_seen = 0;  // run time of the pull that first held it
  bool operator==(const QuarantinedBatch&) const = default;
};

// The compact JSON array, "[]" when empty.
std::string batch_quarantine_text(const std::vector<QuarantinedBatch>& list);
// The list of a stored text; empty for anything but an array of objects each
// with the six keys once and of their types (other keys ignored).
std::vector<QuarantinedBatch> parse_batch_quarantine(std::string_view text);

struct OwnQuarantine {
  std::int64_t at = 0;        // run time of the run that measured it
  std::int64_t ahead_ms = 0;  // by how much this device's clocks ran ahead
  bool operator==(const OwnQuarantine&) const = default;
};

// {"at":…,"aheadMs":…} in this order.
std::string own_quarantine_text(const OwnQuarantine& record);
// None unless an object with both keys once, integers (other keys ignored).
std::optional<OwnQuarantine> parse_own_quarantine(std::string_view text);

}  // namespace vx::sync
