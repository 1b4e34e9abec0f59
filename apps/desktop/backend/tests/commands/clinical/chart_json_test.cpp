// The dental chart's findings and history read from the store as reply JSON.

#include "commands/clinical/chart_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clinical/dental_chart_fixture.hpp"

namespace vx::db::testing {
namespace {

using vx::app::serialize_tooth_finding;
using vx::core::ToothCondition;

// Records findings at fixed instants, then reads them back as history events or as the current
// chart and turns them into reply JSON. One test follows an addition and a removal through the
// history, with calendar dates taken in Cairo time. The other writes odd values straight into a
// stored row and checks what the reader makes of them before the JSON is built.
class DentalChartTest : public DentalChartFixture {};

TEST_F(DentalChartTest, HistoryIsNewestFirstAndDatedInTheClinicZone) {
  const std::string first = add_at(cairo_march(1, 9, 0), 11);
  // 23:30 UTC on 1 March is already 2 March in Cairo.
  const std::string second = add_at(kMarch1Utc + 23 * kHour + 30 * kMinute, 36, ToothCondition::Caries);
  // The removal adds an event of its own and leaves the addition in place, so two findings give
  // three events.
  remove_at(cairo_march(3, 9, 0), first);

  auto c = db_->lock_reader();
  auto events = chart_history(*c, patient_);
  ASSERT_TRUE(events) << db_error_display(events.error());
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ((*events)[0].kind, ChartEventKind::Removed);
  EXPECT_EQ((*events)[0].finding.id, first);
  EXPECT_EQ((*events)[0].date, "2024-03-03");
  EXPECT_EQ((*events)[1].finding.id, second);
  EXPECT_EQ((*events)[1].date, "2024-03-02");
  EXPECT_EQ((*events)[2].kind, ChartEventKind::Added);
  // The removed finding appears twice, first in the list for its removal and last for its
  // addition, under two different dates.
  EXPECT_EQ((*events)[2].date, "2024-03-01");
  // Both events of the removed finding carry it whole, removal included.
  EXPECT_EQ((*events)[2].finding.deleted_at, cairo_march(3, 9, 0));
  EXPECT_EQ(serialize_tooth_finding((*events)[2].finding)["removedAt"], cairo_march(3, 9, 0));

  // An unknown patient is an empty history, not an error.
  auto none = chart_history(*c, "no-such-patient");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(DentalChartTest, FindingJsonReadsStoredOdditiesByTheReaderRules) {
  const std::string id = add_at(cairo_march(1, 9, 0), 36, ToothCondition::Caries);
  // Puts in values that the typed calls would not produce, to reach the reader's fallbacks: an
  // unknown condition reads as other, a null source as exam, and empty texts as null.
  store_unchecked("UPDATE tooth_findings SET condition = 'decay', source = NULL, material = '', surfaces = '' "
                  "WHERE id = '" + id + "'");
  auto r = chart(std::nullopt);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  const auto j = serialize_tooth_finding(r->front());
  // Both sides are compared as text from an ordered object, so a key that moved would fail as
  // surely as a wrong value.
  EXPECT_EQ(j.dump(), nlohmann::ordered_json({{"id", id},
                                              {"patientId", patient_},
                                              {"tooth", 36},
                                              {"surfaces", nullptr},
                                              {"condition", "other"},
                                              {"material", nullptr},
                                              {"notes", nullptr},
                                              {"visitId", nullptr},
                                              {"source", "exam"},
                                              {"performedProcedureId", nullptr},
                                              {"recordedAt", cairo_march(1, 9, 0)},
                                              {"removedAt", nullptr}})
                          .dump());
}

}  // namespace
}  // namespace vx::db::testing
