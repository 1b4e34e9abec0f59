// The manual alert form's record decoded from JSON, without a store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/patients/alert_input.hpp"

namespace vx::app {
namespace {

using json = nlohmann::json;
using vx::db::AlertSeverity;
using vx::db::severity_json_value;

// Feeds JSON texts to the reader and checks only whether each is accepted, then reads one record
// in full. Members may come in any order and extra ones are ignored, but an array must have
// exactly three elements.
TEST(ManualAlertInputReader, TakesTheObjectOrTheThreeElementArray) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Nothing is converted: "Critical" with a capital, a number as text and 1 for true are all
  // refused.
  const std::vector<Case> cases = {
      {R"({"severity":"critical","text":"Latex","active":true})", true},
      {R"({"active":false,"text":"x","severity":"info","more":1})", true},
      {R"(["warning","x",true])", true},
      {R"({"severity":"Critical","text":"x","active":true})", false},
      {R"({"severity":"info","text":"x"})", false},
      {R"({"severity":"info","text":7,"active":true})", false},
      {R"({"severity":"info","text":"x","active":1})", false},
      {R"(["warning","x"])", false},
      {R"(["warning","x",true,1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(manual_alert_input_from_json(json::parse(c.text)).has_value(), c.accepted) << c.text;
  auto read = manual_alert_input_from_json(json::parse(R"(["critical"," Latex ",false])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->severity, AlertSeverity::Critical);
  // The blanks survive, so the reader leaves trimming to whoever saves the alert.
  EXPECT_EQ(read->text, " Latex ");
  EXPECT_FALSE(read->active);
  EXPECT_EQ(severity_json_value(AlertSeverity::Info).dump(), R"("info")");
}

}  // namespace
}  // namespace vx::app
