// The medical questionnaire's answers decoded from JSON, without a store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/patients/answer_input.hpp"
#include "commands/patients/medical_json.hpp"

namespace vx::app {
namespace {

using json = nlohmann::json;

// Decodes each text and writes the result back as JSON, so one string shows every field that was
// read, with "none" for a refusal. The value may be of any JSON type, while the question id must
// be a string and the details a string or null.
TEST(MedicalAnswerInput, ReaderTakesTheObjectOrTheThreeElementArray) {
  struct Case {
    std::string text;
    std::string expected;  // the answer's JSON, or "none"
  };
  // A null value is an answer, but a missing value is refused. Missing details read as null,
  // though in the array form all three places must be filled.
  const std::vector<Case> cases = {
      {R"({"questionId":"q1","value":"yes","details":"since 2010"})",
       R"({"questionId":"q1","value":"yes","details":"since 2010"})"},
      {R"({"value":["a","b"],"questionId":"q1","extra":1})", R"({"questionId":"q1","value":["a","b"],"details":null})"},
      {R"({"questionId":"q1","value":null,"details":null})", R"({"questionId":"q1","value":null,"details":null})"},
      {R"(["q1","no",null])", R"({"questionId":"q1","value":"no","details":null})"},
      {R"(["q1",7,"d"])", R"({"questionId":"q1","value":7,"details":"d"})"},
      {R"({"questionId":"q1"})", "none"},
      {R"({"value":"yes"})", "none"},
      {R"({"questionId":3,"value":"yes"})", "none"},
      {R"({"questionId":"q1","value":"yes","details":5})", "none"},
      {R"(["q1","no"])", "none"},
      {R"(["q1","no",null,1])", "none"},
      {R"("q1")", "none"},
  };
  for (const auto& c : cases) {
    auto a = answer_from_json(json::parse(c.text));
    EXPECT_EQ(a ? answer_to_json(*a).dump() : "none", c.expected) << c.text;
  }
  // One bad element refuses the whole list, while an empty list is accepted.
  EXPECT_FALSE(answers_from_json(json::parse(R"([{"questionId":"q1","value":null},{"value":1}])")));
  EXPECT_EQ(answers_from_json(json::parse("[]"))->size(), 0u);
}

}  // namespace
}  // namespace vx::app
