#pragma once
// The dental chart's records as reply JSON: the tooth table, a finding and an
// event of the chart's history.

#include <vector>

#include <nlohmann/json.hpp>

#include "vx/core/dental.hpp"
#include "vx/db/clinical/dental_chart.hpp"
#include "vx/db/clinical/tooth_findings.hpp"

namespace vx::app {

// {numbering, teeth: [{fdi, label, text, quadrant, position, upper, primary, anterior}]}.
nlohmann::ordered_json chart_meta_to_json(vx::core::ToothNumbering numbering,
                                          const std::vector<vx::db::ChartTooth>& teeth);

// The one JSON form of a finding: {id, patientId, tooth, surfaces, condition,
// material, notes, visitId, source, performedProcedureId, recordedAt, removedAt}.
nlohmann::ordered_json serialize_tooth_finding(const vx::db::Finding& finding);

// {date, kind, at, finding}.
nlohmann::ordered_json chart_event_to_json(const vx::db::ChartEvent& event);

}  // namespace vx::app
