// A visit read from the store as the visit screens' reply JSON.

#include "commands/clinical/visit_json.hpp"

#include <gtest/gtest.h>

#include "clinical/visit_queries_fixture.hpp"

namespace vx::db::testing {
namespace {

using vx::app::visit_to_json;

// Reads one stored visit back through a reader and checks its reply JSON, both the sequence of
// keys and the exact text of the nested objects. The empty derived class gives the shared fixture
// a suite name of its own here.
class VisitQueriesTest : public VisitQueriesFixture {};

TEST_F(VisitQueriesTest, JsonHasEveryKeyInOrder) {
  const std::string id = visit_on("2024-03-01", cairo_march(1, 9, 0));
  auto c = db_->lock_reader();
  auto v = visit_get_row(*c, id);
  ASSERT_TRUE(v);
  const auto j = visit_to_json(*v);
  std::vector<std::string> keys;
  // Keys are compared in iteration order, so the JSON type has to keep insertion order; sorted
  // keys would put "appointmentId" ahead of "id".
  for (const auto& [k, _] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "patient", "appointmentId", "doctorId", "chairId", "visitDate",
                                            "startedAt", "endedAt", "chiefComplaint", "status", "inChair", "patientTrashed",
                                            "counts"}));
  EXPECT_EQ(j["patientTrashed"], false);
  // Comparing dumped text also pins the nested key order and fileNumber as a number, not a string.
  EXPECT_EQ(j["patient"].dump(), R"({"id":")" + patient_ + R"(","fileNumber":41,"nameAr":"مريم","nameEn":"Mariam"})");
  EXPECT_EQ(j["counts"].dump(), R"({"notes":0,"procedures":0,"images":0})");
  EXPECT_EQ(j["status"], "open");
  EXPECT_EQ(j["startedAt"], cairo_march(1, 9, 0));
  EXPECT_TRUE(j["endedAt"].is_null());
}

}  // namespace
}  // namespace vx::db::testing
