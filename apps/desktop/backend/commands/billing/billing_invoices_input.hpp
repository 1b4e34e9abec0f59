#pragma once
// The argument records of the invoice commands: a draft's bucket and work, a
// line, a discount and a bucket kind. Each reader answers the call with the
// bridge's text and gives nothing when its argument does not decode, so a
// handler returns at once. Records take an object (keys they do not declare
// ignored, and free to repeat) or an array of their values in declaration
// order; a declared member given twice in the request text is refused.

#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "vx/core/billing.hpp"
#include "vx/db/billing/billing_buckets.hpp"
#include "vx/db/billing/invoice_drafts.hpp"
#include "vx/db/billing/invoice_lines.hpp"

namespace vx::app {

// The required `input` as a DraftInput: appliesTo, visitId, planId,
// performedIds, notes.
std::optional<vx::db::DraftInput> read_draft_input(Invocation& call);

// The required `input` as a line: descriptionAr, descriptionEn, qty (unsigned
// 32-bit), unitPricePt (signed 64-bit), vatExempt, discount, discountReason.
std::optional<vx::db::LineInput> read_line_input(Invocation& call);

// The optional discount under `key`: absent and null are none.
std::optional<std::optional<vx::core::Discount>> read_discount_arg(Invocation& call, const char* key);

// The required bucket kind under `key`: exactly "visit" or "plan".
std::optional<vx::db::AppliesTo> read_applies_to_arg(Invocation& call, const char* key);

}  // namespace vx::app
