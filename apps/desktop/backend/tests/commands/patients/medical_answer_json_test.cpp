// A patient's stored answers read back in the JSON the medical commands
// answer.

#include "commands/patients/medical_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "patients/medical_answers_fixture.hpp"

namespace vx::app {
namespace {

using namespace vx::db;
using namespace vx::db::testing;
using nlohmann::json;

// Checks how one patient's stored answers turn into JSON. Rows come from the normal save, from a
// remote update and from a direct insert, so that forms the save would not produce are read too.
// The result is compared as sorted text, leaving the order of the rows open.
TEST_F(MedicalAnswersTest, ReadGivesStoredAnswersWithSpacedValuesParsedAndEmptyDetailsAsNull) {
  ASSERT_EQ(outcome(save(p1_, {answer(text_, "Latex", "rash"), answer(multi_, json::array({"c", "a"}))})), "ok");
  apply_as_remote("UPDATE patient_medical_answers SET details = '' WHERE id = '" + row_id(p1_, multi_) + "'");
  const std::string spaced = row_id(p1_, single_);
  // The direct insert keeps the spaces around the JSON string in the column; reading must parse it
  // to a plain a.
  ASSERT_TRUE(as_owner([&](WriteTx& tx) {
    return insert_row(tx, "patient_medical_answers", spaced,
                      {{"patient_id", p1_}, {"question_id", single_}, {"value", std::string(" \"a\" ")}});
  }));
  // This answer belongs to another patient and must be missing from the three expected rows.
  ASSERT_EQ(outcome(save(patient_id(2), {answer(text_, "Other patient")})), "ok");

  auto c = db_->lock_reader();
  auto read = read_medical_answers(*c, p1_);
  ASSERT_TRUE(read) << db_error_display(read.error());
  std::vector<std::string> got;
  for (const auto& a : *read) got.push_back(answer_to_json(a).dump());
  std::sort(got.begin(), got.end());
  std::vector<std::string> expected = {
      R"({"questionId":")" + multi_ + R"(","value":["c","a"],"details":null})",
      R"({"questionId":")" + single_ + R"(","value":"a","details":null})",
      R"({"questionId":")" + text_ + R"(","value":"Latex","details":"rash"})",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vx::app
