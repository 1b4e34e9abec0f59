#pragma once
// What the device-local settings hold about batches held back: the batches of
// other devices whose clocks ran more than a day ahead ("sync.quarantine"),
// and the record that this device's own batches were held back by the relay
// ("sync.own_quarantine"). Read here on the reading connection; a missing or
// unreadable value reads as none, never as an error. Thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/db.hpp"
#include "vx/db/error.hpp"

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

vx::db::DbResult<std::vector<QuarantinedBatch>> load_batch_quarantine(vx::db::Db& db);
vx::db::DbResult<std::optional<OwnQuarantine>> load_own_clock_quarantine(vx::db::Db& db);

}  // namespace vx::sync
