#pragma once
// Editing treatment plans: the plan's header, adding an item from the
// catalogue under its procedure's scope (a tooth, a tooth and surfaces, an
// arch, or nothing), and editing an item's phase, surfaces, quantity, price
// and description. Runs on the caller's write transaction; a refused change
// leaves the caller to roll everything back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Item limits: the quantity a chair-side plan sensibly holds, and the price
// cap of the catalogue (100,000,000.00 in the clinic's currency).
inline constexpr std::uint32_t PLAN_ITEM_MAX_QTY = 999;
inline constexpr std::uint64_t PLAN_ITEM_MAX_PRICE_PT = 10'000'000'000ULL;

struct PlanInput {
  std::optional<std::string> title{};
  std::optional<std::string> notes{};
  std::optional<std::string> doctor_id{};
};

struct ItemInput {
  std::string plan_id{};
  std::string procedure_id{};
  std::optional<std::string> phase_id{};
  std::optional<std::int64_t> unit_price_pt{};  // absent takes the catalogue's price
  std::optional<std::string> arch{};
  std::optional<std::string> surfaces{};
  std::optional<std::uint32_t> qty{};  // absent is 1
  std::optional<std::uint8_t> tooth{};
  std::optional<std::string> description{};
};

struct ItemUpdate {
  std::optional<std::string> phase_id{};
  std::int64_t unit_price_pt = 0;
  std::optional<std::string> surfaces{};
  std::uint32_t qty = 1;
  std::optional<std::string> description{};
};

// Exactly "upper" or "lower", else none.
std::optional<PlanArch> parse_arch(std::string_view text);

// Rewrites the title, notes and doctor of a live plan of any status; a field left out clears its column.
DbResult<void> update_plan(WriteTx& tx, std::string_view plan_id, const PlanInput& input);

// A new planned item; a completed plan is reopened first. "plan_closed",
// "invalid_phase", "invalid_procedure", "invalid_quantity", "invalid_price",
// "invalid_tooth", "invalid_surfaces", "surfaces_required", "arch_required".
DbResult<std::string> add_plan_item(WriteTx& tx, std::string_view plan_id, const ItemInput& input);

// Rewrites an item that is not done, of a plan that is not closed.
DbResult<void> update_plan_item(WriteTx& tx, std::string_view item_id, const ItemUpdate& input);

// Passes for no phase or a live phase of the plan, else "invalid_phase".
DbResult<void> ensure_phase_in_plan(Connection& conn, std::string_view plan_id,
                                    const std::optional<std::string>& phase_id);

// One more than the largest item sort the plan ever had, deleted items included.
DbResult<std::int64_t> next_plan_item_sort(Connection& conn, std::string_view plan_id);

}  // namespace vx::db
