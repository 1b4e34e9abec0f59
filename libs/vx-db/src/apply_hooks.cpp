#include "vx/db/apply_hooks.hpp"

namespace vx::db {

DbResult<HookCounts> run_apply_hooks(Db& /*db*/, WriteTx& /*tx*/, const TouchedRowsByTable& /*touched*/) {
  return HookCounts{};
}

}  // namespace vx::db
