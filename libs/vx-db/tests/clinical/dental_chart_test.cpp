/*
 * Reads the tooth chart back as of the end of a clinic day, checks the history of added and
 * removed findings, and checks the table of tooth labels. Findings are made and removed at
 * hand-set Cairo times, and the chart is compared by finding ids. A finding's place on a past day
 * follows from when it was added and removed, which is why restoring one from the trash also
 * changes what earlier days show.
 */
#include "vx/db/clinical/dental_chart.hpp"

#include <gtest/gtest.h>

#include "dental_chart_fixture.hpp"
#include "vx/db/admin/trash.hpp"

namespace vx::db::testing {
namespace {

class DentalChartTest : public DentalChartFixture {};

TEST_F(DentalChartTest, AsOfIsTheEndOfTheClinicDay) {
  // One minute before the clinic's midnight, which is 21:59 UTC; it still belongs to 1 March.
  const std::string late = add_at(cairo_march(1, 23, 59), 11);
  remove_at(cairo_march(2, 8, 0), late);
  // Made at 10:00 and gone by 12:00 the same day, so no end of day finds it on the chart.
  const std::string brief = add_at(cairo_march(3, 10, 0), 21);
  remove_at(cairo_march(3, 12, 0), brief);
  const std::string kept = add_at(cairo_march(3, 13, 0), 12);
  set_now(cairo_march(4, 9, 0));

  // The first finding shows on 1 March, as its removal came at 08:00 the next morning, and is gone
  // by the end of 2 March. A day still to come gives the same chart as no date at all, the present
  // one.
  struct Case {
    std::optional<std::string> as_of;
    std::vector<std::string> ids;
  } cases[] = {
      {"2024-02-29", {}},
      {"2024-03-01", {late}},
      {"2024-03-02", {}},
      {"2024-03-03", {kept}},
      {"2030-01-01", {kept}},
      {std::nullopt, {kept}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.as_of), c.ids) << c.as_of.value_or("null");
}

TEST_F(DentalChartTest, AsOfThatIsNoDateIsRefused) {
  add_at(cairo_march(1, 9, 0), 11);
  // 2024-02-30 has the right shape but is no day of the calendar, and 2024-3-01 lacks the leading
  // zero. Both are refused instead of being moved to a nearby date.
  for (const char* text : {"", "2024-02-30", "2024-3-01", "yesterday"}) {
    auto r = chart(std::string(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), "invalid_date") << text;
  }
}

TEST_F(DentalChartTest, EventsAtOneInstantKeepAddedBeforeRemoved) {
  const std::string id = add_at(cairo_march(1, 9, 0), 11);
  // Gives both events the same instant, so time cannot order them and the kind has to: a finding
  // must not be removed before it was added.
  apply_as_remote("UPDATE tooth_findings SET deleted_at = created_at WHERE id = '" + id + "'");
  auto c = db_->lock_reader();
  auto events = chart_history(*c, patient_);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].kind, ChartEventKind::Added);
  EXPECT_EQ((*events)[1].kind, ChartEventKind::Removed);
}

TEST_F(DentalChartTest, AFindingPutBackByTheTrashIsAsIfNeverRemoved) {
  const std::string id = add_at(cairo_march(1, 9, 0), 11);
  remove_at(cairo_march(2, 9, 0), id);
  set_now(cairo_march(3, 9, 0));
  auto restored = as(owner(), [&](WriteTx& tx) { return restore_from_trash(tx, "tooth_findings", id); });
  ASSERT_TRUE(restored) << db_error_display(restored.error());

  // 2 March is the telling day: the finding was in the trash when that day ended, yet after the
  // restore it shows there as well. The history agrees, with one Added event and no Removed.
  for (const char* day : {"2024-03-01", "2024-03-02", "2024-03-03", "2024-03-10"})
    EXPECT_EQ(ids(std::string(day)), std::vector<std::string>{id}) << day;
  EXPECT_EQ(ids("2024-02-29"), std::vector<std::string>{});
  auto c = db_->lock_reader();
  auto events = chart_history(*c, patient_);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0].kind, ChartEventKind::Added);
}

TEST_F(DentalChartTest, ToothTableFollowsTheNumbering) {
  using vx::core::ToothNumbering;
  const auto fdi = build_chart_meta(ToothNumbering::Fdi);
  // 32 permanent teeth come first, then 20 milk teeth, so index 32 is where primary turns true.
  ASSERT_EQ(fdi.size(), 52u);
  EXPECT_EQ(fdi.front().fdi, 18);
  EXPECT_EQ(fdi.back().fdi, 75);
  for (std::size_t i = 0; i < fdi.size(); ++i) EXPECT_EQ(fdi[i].primary, i >= 32) << int(fdi[i].fdi);
  // The label is the tooth's mark alone, the text is what stands without a chart around it. In
  // Palmer tooth 11 has label 1 and text UR1, since 1 occurs in all four quadrants; in the other
  // two numberings label and text are the same.
  struct Case {
    ToothNumbering numbering;
    std::uint8_t fdi;
    const char* label;
    const char* text;
  } cases[] = {
      {ToothNumbering::Palmer, 11, "1", "UR1"},    {ToothNumbering::Palmer, 75, "E", "LLE"},
      {ToothNumbering::Universal, 18, "1", "1"},   {ToothNumbering::Universal, 21, "9", "9"},
      {ToothNumbering::Universal, 38, "17", "17"}, {ToothNumbering::Universal, 48, "32", "32"},
      {ToothNumbering::Universal, 55, "A", "A"},   {ToothNumbering::Universal, 75, "K", "K"},
      {ToothNumbering::Universal, 85, "T", "T"},   {ToothNumbering::Fdi, 85, "85", "85"},
  };
  for (const auto& c : cases) {
    for (const auto& t : build_chart_meta(c.numbering)) {
      if (t.fdi != c.fdi) continue;
      // The cast makes a failure print the tooth as a number; a std::uint8_t would be printed as a
      // character.
      EXPECT_EQ(t.label, c.label) << int(c.fdi);
      EXPECT_EQ(t.text, c.text) << int(c.fdi);
    }
  }
}

}  // namespace
}  // namespace vx::db::testing
