#pragma once
// The stored forms of the device-local clock-ahead records: the batches of
// other devices held back ("sync.quarantine") and this device's own lead
// ("sync.own_quarantine"), read strictly and written compactly. Pure
// functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::sync {

inline constexpr const char* kBatchQuarantineKey = "sync.quarantine";
inline constexpr const char* kOwnQuarantineKey = "sync.own_quarantine";

struct QuarantinedBatch {
  std::string batch_id;
  std::string origin;
  std::int64_t from_seq = 0;
  std::int64_t to_seq = 0;
  std::int64_t ahead_ms = 0;
  std::int64_t first_seen = 0;
  bool operator==(const QuarantinedBatch&) const = default;
};

struct OwnQuarantine {
  std::int64_t at = 0;
  std::int64_t ahead_ms = 0;
  bool operator==(const OwnQuarantine&) const = default;
};

// The list of a stored text: an array of objects each holding batchId,
// origin, fromSeq, toSeq, aheadMs and firstSeen (other keys ignored); empty
// when the text is anything else (a key twice, a wrong type, trailing text).
std::vector<QuarantinedBatch> parse_batch_quarantine(std::string_view text);

// The record of a stored text: an object with the integers "at" and
// "aheadMs" (other keys ignored); none when the text is anything else.
std::optional<OwnQuarantine> parse_own_quarantine(std::string_view text);

// The compact JSON array, each entry's keys batchId, origin, fromSeq, toSeq,
// aheadMs, firstSeen in this order; "[]" when empty.
std::string batch_quarantine_text(const std::vector<QuarantinedBatch>& list);
// {"at":…,"aheadMs":…} in this order.
std::string own_quarantine_text(const OwnQuarantine& record);

}  // namespace vx::sync
