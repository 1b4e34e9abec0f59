#pragma once
// The batch apply: one decoded batch from another device of the clinic,
// applied in one write transaction of its own (the clock not ticked, origin
// sequence 0, the triggers in remote mode): its transactions recorded, every
// change's clock checked, append-only rows inserted whole, other rows merged
// column by column, the clock and the version vector brought up to date and
// the reconciliation run. All or nothing. Thread-safe: it holds the writing
// connection's mutex from the begin to the commit or rollback; the change
// listener is told after the mutex is released.

#include <cstdint>
#include <functional>
#include <optional>

#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/sync/apply_state.hpp"
#include "vx/sync/merge.hpp"
#include "vx/sync/stream.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

// A change stamped further ahead of this computer's time is refused.
inline constexpr std::int64_t kClockAheadRefuseMs = 86'400'000;
// ... and one further ahead than this is reported as a warning.
inline constexpr std::int64_t kClockAheadWarnMs = 600'000;

// Yields the next body chunk, none at the end of the body, or a failure.
using BodySource = std::function<SyncResult<std::optional<BatchPayload>>()>;

struct ApplyRequest {
  const BatchHeader& header;
  std::int64_t now_ms = 0;    // the computer's Unix milliseconds, taken once
  std::int64_t ahead_ms = 0;  // header created_at minus now_ms
  vx::core::Uuid org_namespace;
  BodySource next_body;
  // The detailed failure of the row work, set when the frame answers "sync apply aborted".
  std::optional<SyncError>* detail = nullptr;
  // Hears each step of the work past the last body as it starts
  // (kApplyStep*, vx::db::kHookStep*), so that a long one is seen for what it is.
  StepReport step = {};
};

// The steps past the last body: the clocks and version vector, the apply
// hooks' own steps (vx::db::kHookStep*), and the commit.
inline constexpr std::string_view kApplyStepClocks = "clocks";
inline constexpr std::string_view kApplyStepCommit = "commit";

// The frame: the report, or a DbError ("sync apply aborted" with the detail
// in `request.detail` when the row work failed).
vx::db::DbResult<ApplyReport> apply_batch_tx(vx::db::Db& db, ApplyRequest& request);

// The row work inside the frame's transaction.
SyncResult<ApplyReport> apply_batch_rows(ApplyTx& atx, ApplyRequest& request);

}  // namespace vx::sync
