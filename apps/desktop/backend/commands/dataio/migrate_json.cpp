/*
 * Turns migration records into reply JSON by plain copying, with no state and no failure result of
 * its own. ordered_json keeps members in the order written here, so that order is part of the
 * reply. Enumerations go out as their words, and lists are built first and then moved into the
 * object. An absent optional is mostly sent as null, but an issue's sum and limit are left out
 * altogether. Larger records nest the smaller ones: a sheet preview holds a mapping, and a page
 * holds row views.
 */
#include "commands/dataio/migrate_json.hpp"
#include "commands/shared/patient_brief_json.hpp"

#include "app/optional_json.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/patients/patient_loading.hpp"
#include "vx/dataio/dates.hpp"

namespace vx::app {

using Json = nlohmann::ordered_json;
using optional_json::or_null;

// Counterpart of mapping_from_json: the keys and words written here are the ones it accepts, so a
// mapping sent to the screen can come back unchanged. A key renamed on one side only would be
// refused as missing or silently ignored on the other.
Json mapping_to_json(const vx::dataio::Mapping& m) {
  Json fields = Json::array();
  for (const auto& f : m.fields)
    fields.push_back(Json{{"field", vx::dataio::import_field_word(f.field)}, {"column", f.column}});
  return Json{{"headerRow", m.header_row},
              {"fields", std::move(fields)},
              {"dateOrder", vx::dataio::date_order_word(m.date_order)},
              {"keepOldNumbers", m.keep_old_numbers},
              {"defaultAction", vx::dataio::import_action_word(m.default_action)},
              {"doctorId", or_null(m.doctor_id)},
              {"chairId", or_null(m.chair_id)},
              {"apptMinutes", m.appt_minutes}};
}

Json sheet_preview_to_json(const vx::dataio::SheetPreview& p) {
  return Json{{"sheet", p.sheet},
              {"headers", p.headers},
              {"sample", p.sample},
              {"rows", p.rows},
              {"mapping", mapping_to_json(p.mapping)}};
}

Json migration_summary_to_json(const vx::dataio::MigrationSummary& s) {
  // Starts as an array so that a summary without outliers sends [] and not null.
  Json outliers = Json::array();
  for (const auto& o : s.number_outliers)
    outliers.push_back(Json{{"row", o.row}, {"number", o.number}, {"nextHighest", o.next_highest}});
  return Json{{"rows", s.rows},
              {"create", s.create},
              {"merge", s.merge},
              {"skip", s.skip},
              {"errors", s.errors},
              {"warnings", s.warnings},
              {"duplicates", s.duplicates},
              {"softDuplicates", s.soft_duplicates},
              {"appointments", s.appointments},
              {"balances", s.balances},
              {"balanceTotalPt", s.balance_total_pt},
              {"keptNumbers", s.kept_numbers},
              {"renumbered", s.renumbered},
              {"nextNumber", s.next_number},
              {"numberOutliers", std::move(outliers)},
              {"numbersConfirmed", s.numbers_confirmed},
              {"blocked", or_null(s.blocked)},
              {"unmappedNames", s.unmapped_names}};
}

Json row_view_to_json(const vx::dataio::RowView& v) {
  Json issues = Json::array();
  for (const auto& i : v.issues) {
    // `field` is null when the issue belongs to no single field; otherwise transform turns the
    // enumerator into its word.
    Json issue{{"code", i.code},
               {"field", or_null(i.field.transform([](auto f) { return vx::dataio::import_field_word(f); }))},
               {"error", i.error}};
    // Only a warning that names a sum carries it.
    if (i.amount_pt) issue["amountPt"] = *i.amount_pt;
    // Only a text refused as too long names its limit.
    if (i.limit) issue["limit"] = *i.limit;
    issues.push_back(std::move(issue));
  }
  // Stays null for a row without a duplicate hint. Within a hint, `existing` is null when no
  // stored patient is named, and `inFileRow` is null when no row of the file is.
  Json dup = nullptr;
  if (v.dup) {
    dup = Json{{"existing", v.dup->existing ? patient_brief_to_json(*v.dup->existing) : Json(nullptr)},
               {"inFileRow", or_null(v.dup->in_file_row)},
               {"strong", v.dup->strong},
               {"reasons", vx::db::duplicate_reasons_to_json(v.dup->reasons)}};
  }
  return Json{{"row", v.row},
              {"name", v.name},
              {"issues", std::move(issues)},
              {"dup", std::move(dup)},
              {"action", vx::dataio::import_action_word(v.action)},
              {"phone", or_null(v.phone)},
              {"oldNumber", or_null(v.old_number)}};
}

// `total` is passed on as the page gives it, separately from the number of rows sent.
Json rows_page_to_json(const vx::dataio::RowsPage& page) {
  Json rows = Json::array();
  for (const auto& v : page.rows) rows.push_back(row_view_to_json(v));
  return Json{{"rows", std::move(rows)}, {"total", page.total}};
}

// The order of these assignments is the order of the members in the reply.
Json import_result_to_json(const vx::dataio::ImportResult& r) {
  Json o = Json::object();
  o["created"] = r.created;
  o["merged"] = r.merged;
  o["skipped"] = r.skipped;
  o["appointments"] = r.appointments;
  o["balances"] = r.balances;
  o["renumbered"] = r.renumbered;
  o["flagged"] = r.flagged;
  return o;
}

}  // namespace vx::app
