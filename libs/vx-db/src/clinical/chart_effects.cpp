/*
 * Updates a patient's tooth chart after a performed procedure. The catalogue entry names a
 * condition; findings on the same tooth that it replaces are marked with the performed id and
 * soft-deleted, then the condition is added as a new finding. All writes go into the caller's
 * transaction. A procedure with no usable effect or tooth ends in success with nothing written.
 */
#include "vx/db/clinical/chart_effects.hpp"

#include <algorithm>
#include <vector>

#include "vx/db/store/column_read.hpp"
#include "vx/core/dental.hpp"
#include "vx/db/clinical/tooth_findings.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;
using vx::core::ToothCondition;

// The conditions the new one takes off the tooth.
std::vector<ToothCondition> cleared_by(ToothCondition effect) {
  // A crown on a tooth with caries and a filling clears the caries and leaves the filling; a
  // missing tooth clears both. The conditions in the last group clear nothing.
  switch (effect) {
    case ToothCondition::Filling: return {ToothCondition::Caries};
    case ToothCondition::Crown:
    case ToothCondition::Rct:
    case ToothCondition::Implant:
    case ToothCondition::Bridge: return {ToothCondition::Caries, ToothCondition::ExtractionNeeded};
    case ToothCondition::Missing:
      return {ToothCondition::Caries, ToothCondition::ExtractionNeeded, ToothCondition::Filling,
              ToothCondition::Crown,  ToothCondition::Rct,              ToothCondition::Bridge};
    case ToothCondition::Caries:
    case ToothCondition::ExtractionNeeded:
    case ToothCondition::Other: break;
  }
  return {};
}

// The result borrows the text held by t, so t must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& t) {
  return t ? std::optional<std::string_view>(*t) : std::nullopt;
}

}  // namespace

DbResult<void> apply_chart_effect(WriteTx& tx, std::string_view patient_id, std::string_view visit_id,
                                  std::string_view procedure_id, std::optional<std::uint8_t> tooth,
                                  const std::optional<std::string>& surfaces, std::string_view performed_id) {
  std::optional<std::string> effect_text;
  {
    auto st = tx.conn.prepare("SELECT chart_effect FROM procedures_catalog WHERE id = ?1");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    if (auto b = st->bind_text(1, procedure_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    auto t = optional_text(*st, 0);
    if (!t) return std::unexpected(t.error());
    effect_text = std::move(*t);
  }
  if (!effect_text) return {};
  const auto effect = vx::core::tooth_condition_from_text(*effect_text);
  // Unknown condition text, no tooth, or a number that is not a valid FDI tooth means there is
  // nothing to chart.
  if (!effect || !tooth || !vx::core::is_valid_fdi(*tooth)) return {};

  // Surfaces the effect cannot use mean the whole tooth, never a refusal.
  std::optional<std::string> new_surfaces;
  if (!is_whole_tooth_condition(*effect))
    if (auto normal = vx::core::normalize_surfaces(surfaces.value_or("")); normal) new_surfaces = std::move(*normal);
  const auto clear = cleared_by(*effect);

  // The findings are collected in full before the loop, so the loop changes rows without a query
  // still reading them.
  auto findings = findings_for_patient(tx.conn, patient_id);
  if (!findings) return std::unexpected(findings.error());
  for (const auto& f : *findings) {
    if (f.tooth_fdi != *tooth || std::find(clear.begin(), clear.end(), f.condition) == clear.end()) continue;
    // A filling removes caries only where the surfaces overlap, so caries elsewhere on the tooth
    // stays charted.
    if (*effect == ToothCondition::Filling && !vx::core::surfaces_overlap(view(f.surfaces), view(new_surfaces)))
      continue;
    // The link is written before the soft delete, because update_row refuses a row that is already
    // soft-deleted.
    if (auto r = update_row(tx, "tooth_findings", f.id, {{"cleared_by_performed_id", std::string(performed_id)}}); !r)
      return std::unexpected(r.error());
    if (auto r = soft_delete_row(tx, "tooth_findings", f.id); !r) return std::unexpected(r.error());
  }

  auto added = insert_tooth_finding(tx, patient_id, *tooth, new_surfaces, *effect, std::nullopt, std::nullopt,
                                    std::string(visit_id), FindingSource::Procedure, std::string(performed_id));
  // A finding that is already there is the wanted outcome, so this one validation error counts as
  // success. Other errors are returned.
  if (!added && !(added.error().is(DbErrorKind::Validation) && added.error().text() == "finding_exists"))
    return std::unexpected(added.error());
  return {};
}

}  // namespace vx::db
